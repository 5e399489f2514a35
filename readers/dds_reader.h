// DirectDraw surface reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// The main surface: uncompressed, DXT1, DXT3 and DXT5.
class DdsReader : public ImageReader {
 public:
  int LoadDds(Image& image, const char* path) noexcept;
  int DecodeDds(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParseDds(Image& image) noexcept;
};
