// Portable anymap reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

// P1 to P6: bitmaps, greymaps and pixmaps, text and binary. The format is
// chosen by the magic, not by the file's extension.
class PnmReader : public ImageReader {
 public:
  PnmReader() = default;
  ~PnmReader() override { ReleasePnmSamples(); }

  int LoadPnm(Image& image, const char* path) noexcept;
  int DecodePnm(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  int ParsePnm(Image& image) noexcept;
  int ReadPnmHeader() noexcept;
  int ReadHeaderNumber(std::int64_t& value, const char* what) noexcept;
  int ReadPbmText() noexcept;
  int ReadPbmBinary() noexcept;
  int ReadTextSamples() noexcept;
  int ReadBinarySamples() noexcept;
  int BuildPnmPixels(Image& image) noexcept;
  void ReleasePnmSamples() noexcept;
  std::uint8_t ScaleSample(std::int64_t sample) const noexcept;
  // Asked for the file's samples: a sample of a maximum above 255 at 16 bits
  // (v x 65535 / maximum, rounded), and the 8-bit grey ones copied from the
  // pixels (an 8-bit pixmap keeps none: the bitmap holds it all).
  std::uint16_t ScaleSample16(std::int64_t sample) const noexcept;
  int KeepPnmSamples(Image& image) noexcept;
  // P6 of maximum 255 for the bitmap alone: the rows read straight into it.
  int ReadPixmapIntoRows(Image& image) noexcept;

  std::int32_t format = 0;       // 1 to 6, the digit of the magic
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t maxValue = 0;     // the header's maximum sample value; 1 for bitmaps
  std::uint32_t sampleCount = 0; // width x height, three times that for pixmaps
  ByteBuffer samples;            // sampleCount bytes, already brought to 0..255
  std::uint16_t* deep = nullptr; // image.samples' while a load keeps 16-bit samples
  bool intoRows = false;         // the pixmap is read into the bitmap: no samples made
};
