// Windows bitmap reader, through the BMP loader (readers/bmp_loader.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/surface.h"
#include "readers/image_reader.h"

// The reader runs a frame of its own, not Begin/Finish: the loader reads the
// file, so the file buffer is not used, and the pixels handed over are the
// loader's surface as 32-bit R, G, B, 255 (ExtractPixels), not 24-bit ones,
// and none when the image asks for the bitmap alone (Image::bitmapOnly).
class BmpReader : public ImageReader {
 public:
  int LoadBmp(Image& image, const char* path) noexcept;
  int DecodeBmp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  // header: the file's first bytes (up to 70), for the alpha mask of a
  // 32-bit picture whose header has one, kept when the file's samples are
  // asked for (Image::keepSamples).
  int FinishBmp(Image& image, Bitmap loaded, const std::uint8_t* header, std::size_t headerBytes) noexcept;
};
