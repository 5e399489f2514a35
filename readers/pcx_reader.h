// ZSoft PCX reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// 256 colours with a palette at the end, or true colour in three planes.
class PcxReader : public ImageReader {
 public:
  int LoadPcx(Image& image, const char* path) noexcept;
  int DecodePcx(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParsePcx(Image& image) noexcept;
};
