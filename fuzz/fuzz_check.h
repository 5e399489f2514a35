// What every fuzz target checks after a load, whatever the input: a failure
// leaves the image empty and says why; a success leaves a consistent picture
// within the readers' limits. Any breach aborts, so the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/formats.h"
#include "image/image.h"

// One decode of the bytes by the format's reader, with every check; 1 when
// the picture loaded.
int FuzzLoad(const PictureFormat& format, const std::uint8_t* data, std::size_t size);

inline void FuzzRequire(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

inline void CheckLoadOutcome(int ok, const Image& image, const char* reason) {
  if (!ok) {
    FuzzRequire(!image.pixels && !image.bitmap, "a failed load left pixels or a bitmap");
    FuzzRequire(image.width == 0 && image.height == 0 && image.byteCount == 0, "a failed load left its sizes");
    FuzzRequire(reason && reason[0] != '\0', "a failed load gave no reason");
    return;
  }
  FuzzRequire(reason && reason[0] == '\0', "a successful load kept a reason");
  FuzzRequire(image.pixels && image.bitmap, "a successful load has no pixels or no bitmap");
  FuzzRequire(image.bitmap->bitsPerPixel == 24, "the bitmap is not 24 bits");
  FuzzRequire(image.bitmap->width == image.width && image.bitmap->height == image.height,
              "the bitmap's size differs from the record's");
  FuzzRequire(image.width > 0 && image.height > 0, "a picture without pixels loaded");
  const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  FuzzRequire(pixels <= (std::uint64_t{1} << 28), "a picture beyond the pixel limit loaded");
  const std::uint64_t bytes = pixels * static_cast<std::uint64_t>(image.bitsPerPixel / 8);
  FuzzRequire(static_cast<std::uint64_t>(image.byteCount) == bytes, "byteCount does not match the picture");
  FuzzRequire(image.isBottomUp == 0 && image.isBgr == 0 && image.rowPadding == 0, "the pixel layout flags are wrong");
}
