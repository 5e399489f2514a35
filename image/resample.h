// Putting a picture into a bitmap of another size: the stretching copy, and
// the area-averaging shrink used for thumbnails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/surface.h"

// The whole source stretched onto the whole target (nearest pixel; an exact
// copy at equal size). Nothing when either is null.
void StretchCopy(const Surface* source, Surface* target) noexcept;

// Largest picture the resampler handles with its compact working sizes: a
// row of 3 x width + 3 bytes fits in 16 bits and the height in a signed
// 16-bit value. Larger pictures go through a widened path (wider counters,
// double-precision sums, results clamped to 0..255).
inline constexpr std::uint32_t kResampleCompactMaxWidth = 21844;
inline constexpr std::uint32_t kResampleCompactMaxHeight = 32767;

// The resampler's working buffer: rows top row first, B, G, R per pixel,
// each row padded to a multiple of 4 bytes.
struct PixelBuffer24 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // (3 x width + 3) rounded down to a multiple of 4
  ByteBuffer data;         // stride x height bytes, zero-filled; null when allocation failed
};

// Sets the sizes and allocates zeroed data (null for a size of 0 or no memory).
void AllocPixelBuffer24(std::uint32_t width, std::uint32_t height, PixelBuffer24& buffer) noexcept;

// Sizes the buffer from the bitmap and copies its picture in, top row first.
// Leaves the buffer empty for a null bitmap.
void ReadBitmapBits(const Surface* bitmap, PixelBuffer24& buffer) noexcept;

// Copies the buffer's picture into a 24-bit bitmap (the part both cover).
// Nothing when the data or the bitmap is null.
void WriteBitmapBits(const PixelBuffer24& buffer, Surface* bitmap) noexcept;

// Fills target (allocated here at width x height) with source shrunk by area
// averaging: each target pixel is the area-weighted mean of the source pixels
// it covers, rounded half up. The target must not exceed the source in either
// direction; otherwise, or when memory runs out, target stays black.
// threads: 0 uses every core for large pictures; the result does not depend on it.
void ResampleBuffer(const PixelBuffer24& source, PixelBuffer24& target, std::uint32_t width,
                    std::uint32_t height, int threads = 0) noexcept;

// A new 24-bit surface of width x height (low 16 bits of each) holding source
// shrunk by ResampleBuffer. Null for a null source or when the surface cannot
// be made; if a working buffer cannot be had the surface comes back black.
Bitmap ResampleBitmap(const Surface* source, int width, int height, int threads = 0) noexcept;
