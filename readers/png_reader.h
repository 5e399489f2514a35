// PNG reader, on libpng and libdeflate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// Every colour type and bit depth, interlaced or not, with the CRC and
// Adler-32 checks on. The result is the 24-bit Image every reader gives, from
// the samples as stored: no gamma, sRGB or ICC profile is applied. Grey and
// palette pictures are expanded to RGB (1, 2 and 4-bit grey scaled to 0..255
// as PNG defines); 16-bit samples are reduced as the PNM reader reduces them,
// (v * 255 + 32767) / 65535. Alpha is dropped, as every reader drops it: the
// colour stored under a transparent pixel is what shows. Asked for the file's
// samples (Image::keepSamples), libpng alone reads them as stored: grey stays
// grey, 16 bits stay 16, alpha and tRNS give an alpha channel, palettes and
// grey below 8 bits are expanded to 8; the bitmap is then the same as unasked.
// An 8-bit RGB or palette file without tRNS keeps no samples (it holds no
// more than the bitmap) and is read as unasked.
class PngReader : public ImageReader {
 public:
  int LoadPng(Image& image, const char* path) noexcept;
  int DecodePng(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParsePng(Image& image) noexcept;
  // here: the pixels of a plain picture decoded by our own code; retry set
  // when libpng alone must read the file again from the start.
  int ParsePng(Image& image, bool here, bool& retry) noexcept;
};
