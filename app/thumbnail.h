// The thumbnails: their size, made once from the source, and where the frame
// draws them. One function decides the scale for both.
#pragma once

// The box a thumbnail fits in, aspect kept.
inline constexpr int kThumbnailBoxWidth = 178;
inline constexpr int kThumbnailBoxHeight = 144;

// Where a bw x bh picture is drawn in a W x H frame: as large as fits with
// its aspect kept, centred. The height factor is a 32-bit float, often a
// little under the quotient, so a picture whose height decides gives 143 rows
// in the 144-row box, not 144; a tie takes the height factor.
struct ThumbnailPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ThumbnailPlacement&, const ThumbnailPlacement&) = default;
};
ThumbnailPlacement PlaceThumbnail(int frameWidth, int frameHeight, int bitmapWidth, int bitmapHeight);

// Makes thumbnailSource and thumbnailOutput from source at the size
// PlaceThumbnail gives in the box: shrunk by the resampler, or stretched when
// the picture fits the box. Both stay null when the picture scales to no rows
// or no columns. 0 when there is no source.
int BuildThumbnails();
