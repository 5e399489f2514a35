// Photoshop PSD reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// The merged picture, raw or run-length.
class PsdReader : public ImageReader {
 public:
  int LoadPsd(Image& image, const char* path) noexcept;
  int DecodePsd(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParsePsd(Image& image) noexcept;
};
