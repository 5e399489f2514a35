// TIFF, through libtiff: the first picture of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

class TiffReader : public ImageReader {
 public:
  int LoadTiff(Image& image, const char* path) noexcept;
  int DecodeTiff(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParseTiff(Image& image) noexcept;
  int ParseTiffOrThrow(Image& image);  // std::bad_alloc when memory runs out
};
