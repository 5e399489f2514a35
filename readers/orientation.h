// Turning a stored picture as the orientation values 1 to 8 of EXIF (JPEG)
// and of TIFF's Orientation tag say: where stored pixel (x, y) shows.
#pragma once

#include <cstdint>

inline bool OrientationSwapsSides(int o) { return o >= 5 && o <= 8; }

// Where stored row y of a w x h picture goes under orientation o, as a start
// for x = 0 and a step per x, in pixels of the turned picture. A value
// outside 1 to 8 leaves the picture as stored.
struct Placement {
  std::int64_t start, step;
};

inline Placement Place(int o, std::int64_t w, std::int64_t h, std::int64_t y) {
  const std::int64_t outWidth = OrientationSwapsSides(o) ? h : w;
  switch (o) {
    case 2: return {y * outWidth + (w - 1), -1};              // mirrored left to right
    case 3: return {(h - 1 - y) * outWidth + (w - 1), -1};    // turned half round
    case 4: return {(h - 1 - y) * outWidth, 1};               // mirrored top to bottom
    case 5: return {y, outWidth};                             // transposed
    case 6: return {h - 1 - y, outWidth};                     // turned a quarter clockwise
    case 7: return {(w - 1) * outWidth + (h - 1 - y), -outWidth};  // transversed
    case 8: return {(w - 1) * outWidth + y, -outWidth};      // turned a quarter anticlockwise
    default: return {y * outWidth, 1};
  }
}
