// WebP, through libwebp: lossy and lossless stills, an animation's first frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

class WebpReader : public ImageReader {
 public:
  int LoadWebp(Image& image, const char* path) noexcept;
  int DecodeWebp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParseWebp(Image& image) noexcept;
};
