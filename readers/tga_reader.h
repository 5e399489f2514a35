// Truevision TGA reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// True colour, uncompressed or run-length, 16, 24 or 32 bits per pixel.
class TgaReader : public ImageReader {
 public:
  int LoadTga(Image& image, const char* path) noexcept;
  int DecodeTga(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParseTga(Image& image) noexcept;
};
