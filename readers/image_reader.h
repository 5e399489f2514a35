// The reader objects: one lives for one load and carries the file's bytes.
//
// Every load takes the target Image and a path and returns 1 when the image
// holds the picture's pixels and built bitmap, 0 when it holds neither. A
// failed load keeps a short reason (Reason()); readers never show messages.
// The Decode* operations run the same parsers on bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "readers/file_buffer.h"

class ImageReader {
 public:
  ImageReader() = default;
  virtual ~ImageReader() { buffer.Release(); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Windows bitmap, through the BMP loader: 32-bit pixels from ExtractPixels.
  int LoadBmp(Image& image, const char* path) noexcept;
  int DecodeBmp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

  // Truevision TGA: true colour, uncompressed or run-length, 16/24/32 bits.
  int LoadTga(Image& image, const char* path) noexcept;
  int DecodeTga(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

  // ZSoft PCX: 256 colours with a palette at the end, or true colour in planes.
  int LoadPcx(Image& image, const char* path) noexcept;
  int DecodePcx(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

  // Photoshop PSD: the merged picture, raw or run-length.
  int LoadPsd(Image& image, const char* path) noexcept;
  int DecodePsd(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

  // DirectDraw surface: uncompressed, DXT1, DXT3 and DXT5.
  int LoadDds(Image& image, const char* path) noexcept;
  int DecodeDds(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

  // Why the last load failed; empty after a success.
  const char* Reason() const noexcept { return reason; }

 protected:
  // The frame every parsing reader runs: Begin* resets the image and loads
  // the bytes; Finish releases them and builds the bitmap from the parse.
  int BeginLoad(Image& image, const char* path) noexcept;
  int BeginDecode(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;
  int Finish(Image& image, int parsed) noexcept;

  // Records the reason and returns 0, so a parser can `return Fail(...)`.
  int Fail(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  // The checks every reader makes before it allocates. Each returns 1 when
  // the check holds, else fails with a reason that names the format.
  // width x height within the limits: "TGA: picture too large (65535 x 65535)".
  int CheckPictureSize(const char* format, std::uint64_t width, std::uint64_t height) noexcept;
  // need bytes present, else shortText and the counts: "TGA: pixel data too
  // short (12 bytes, 48 needed)"; atLeast says "at least 48 needed".
  int CheckBytes(const char* shortText, std::uint64_t have, std::uint64_t need, bool atLeast = false) noexcept;
  // The same for the bytes after the buffer's cursor.
  int NeedBytes(const char* shortText, std::uint64_t need, bool atLeast = false) noexcept {
    return CheckBytes(shortText, buffer.Remaining(), need, atLeast);
  }

  // Allocates image.pixels for a 24-bit width x height picture, top row first,
  // and sets its fields. The caller has checked the size against the limits.
  int AllocatePixels(Image& image, std::uint32_t width, std::uint32_t height) noexcept;
  // The fields alone, for a reader that hands over a buffer it already has.
  void SetPixelFields(Image& image, std::uint32_t width, std::uint32_t height) noexcept;

  FileBuffer buffer;

 private:
  int ParseTga(Image& image) noexcept;
  int ParsePcx(Image& image) noexcept;
  int ParsePsd(Image& image) noexcept;
  int ParseDds(Image& image) noexcept;
  int FinishBmp(Image& image, Bitmap loaded) noexcept;

  char reason[128] = {};
};

// Portable anymaps: P1 to P6, bitmaps, greymaps and pixmaps, text and binary.
// The format is chosen by the magic, not by the file's extension.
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

  std::int32_t format = 0;       // 1 to 6, the digit of the magic
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t maxValue = 0;     // the header's maximum sample value; 1 for bitmaps
  std::uint32_t sampleCount = 0; // width x height, three times that for pixmaps
  ByteBuffer samples;            // sampleCount bytes, already brought to 0..255
};
