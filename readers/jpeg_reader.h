// JPEG reader, on libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// Baseline and progressive; grey, YCbCr, RGB, CMYK and YCCK (Adobe's inverted
// CMYK included, brought to RGB as C x K / 255). Decoded with the library's
// accurate integer DCT and fancy upsampling, the samples as stored: no ICC
// profile is applied. The EXIF orientation (1 to 8) is applied, so a phone
// photo comes out upright. A file cut short or with corrupt data is refused,
// never shown in part, also when an end marker follows the cut: "JPEG: file
// cut short" when a scan or a band of coefficients never came, or an
// arithmetic-coded scan's data end before its last rows of blocks and what
// the decoder makes of the rest is not one flat colour (an arithmetic encoder
// drops the zero bytes that end a scan, so a whole file whose last rows are
// flat reaches its end marker early too). A cut within the last row or two
// of blocks of an arithmetic-coded scan goes unseen.
class JpegReader : public ImageReader {
 public:
  int LoadJpeg(Image& image, const char* path) noexcept;
  int DecodeJpeg(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParseJpeg(Image& image) noexcept;
};

// The orientation (1 to 8) an EXIF APP1 payload carries ("Exif\0\0" and a
// TIFF structure, as the marker's data after its length); 1 when it carries
// none or it cannot be read. Every offset is checked against size.
int ExifOrientation(const std::uint8_t* data, std::size_t size) noexcept;
