// Pictures at the depth a file holds: 8 or 16-bit integers, 32 or 64-bit
// floats, 1 to 4 interleaved channels (grey, grey + alpha, RGB, RGBA; alpha
// is straight, never premultiplied), rows top first. Integers span their
// whole range (0 to 255, 0 to 65535); floats are 0 to 1 by convention but
// may hold anything, NaN included.
//
// Nothing here reduces a picture unasked: the writers take what they hold and
// refuse the rest, and ConvertSamples makes the explicit reductions a format
// needs (16 bits to 8, float to 8 or 16 bits, alpha dropped, grey widened).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/surface.h"

enum class SampleType { U8, U16, F32, F64 };

// Bytes of one sample: 1, 2, 4 or 8.
std::size_t BytesPerSample(SampleType type) noexcept;
// The name NumPy and the messages use: "uint8", "uint16", "float32", "float64".
const char* SampleTypeName(SampleType type) noexcept;
inline constexpr bool IsFloatType(SampleType type) noexcept { return type == SampleType::F32 || type == SampleType::F64; }
inline constexpr bool ChannelsHaveAlpha(int channels) noexcept { return channels == 2 || channels == 4; }

// Samples where they lie, not owned: top row first, rowBytes apart (negative
// for rows stored bottom-up, or more than the pixels for padded rows).
struct SampleRows {
  SampleType type = SampleType::U8;
  int channels = 3;
  int width = 0, height = 0;
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t rowBytes = 0;

  const std::uint8_t* Row(int y) const noexcept { return data + static_cast<std::ptrdiff_t>(y) * rowBytes; }
  // The bytes of a row's samples, without padding.
  std::size_t PixelBytes() const noexcept {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * BytesPerSample(type);
  }
};

// Empty when rows describe a picture (channels 1 to 4, sizes above 0, data
// set, rows far enough apart), else why not.
std::string CheckSampleRows(const SampleRows& rows);

// A picture that owns its samples, rows packed and top first.
class SamplePicture {
 public:
  SamplePicture() = default;
  SamplePicture(SamplePicture&&) noexcept = default;
  SamplePicture& operator=(SamplePicture&&) noexcept = default;
  SamplePicture(const SamplePicture&) = delete;
  SamplePicture& operator=(const SamplePicture&) = delete;

  // Makes room for the picture, its samples zero. false (and the picture
  // empty) when the layout is not one of the above or memory runs out.
  bool Allocate(SampleType type, int channels, int width, int height) noexcept;
  void Reset() noexcept { *this = SamplePicture(); }

  bool Empty() const noexcept { return !data_; }
  SampleType Type() const noexcept { return type_; }
  int Channels() const noexcept { return channels_; }
  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  std::size_t RowBytes() const noexcept { return rowBytes_; }
  std::size_t ByteCount() const noexcept { return rowBytes_ * static_cast<std::size_t>(height_); }

  std::uint8_t* Data() noexcept { return data_.get(); }
  const std::uint8_t* Data() const noexcept { return data_.get(); }
  std::uint8_t* Row(int y) noexcept { return data_.get() + static_cast<std::size_t>(y) * rowBytes_; }
  const std::uint8_t* Row(int y) const noexcept { return data_.get() + static_cast<std::size_t>(y) * rowBytes_; }
  SampleRows Rows() const noexcept {
    return {type_, channels_, width_, height_, data_.get(), static_cast<std::ptrdiff_t>(rowBytes_)};
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  SampleType type_ = SampleType::U8;
  int channels_ = 0, width_ = 0, height_ = 0;
  std::size_t rowBytes_ = 0;
};

// The reductions, one sample at a time.
// 16 bits to 8, rounded: (v * 255 + 32767) / 65535, as the readers reduce.
inline constexpr std::uint8_t Reduce16To8(std::uint16_t v) noexcept {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
}
// A float to 8 or 16 bits: clamped to [0, 1], scaled, rounded half up. NaN is 0.
std::uint8_t FloatTo8(double v) noexcept;
std::uint16_t FloatTo16(double v) noexcept;

// source in the layout (type, channels) into target (made anew). The types
// it goes between: any to itself, 16 bits to 8, a float to 8 or 16 bits (the
// rules above), float64 to float32 (to the nearest float32; beyond its range
// infinite). The channels: kept, alpha dropped (2 to 1, 4 to 3), grey widened
// to RGB (1 to 3, 2 to 4, 2 to 3 dropping alpha). Everything else (8 bits to
// 16, integers to floats, colour to grey, alpha added) is refused: empty when
// done, else why not (target then empty).
std::string ConvertSamples(const SampleRows& source, SampleType type, int channels, SamplePicture& target);

// Whether ConvertSamples goes from one layout to the other.
bool CanConvertSamples(SampleType fromType, int fromChannels, SampleType toType, int toChannels) noexcept;

// 8-bit RGB rows as a 24-bit surface, for what takes only those (the exact
// engine, the BMP and JPEG writers, the window); null when the rows are not
// 8-bit RGB or memory runs out.
Bitmap SurfaceOfRgb8(const SampleRows& rows) noexcept;
// A 24-bit surface's pixels as 8-bit RGB rows; false when it is not a 24-bit
// picture or memory runs out.
bool Rgb8OfSurface(const Surface& surface, SamplePicture& picture) noexcept;
