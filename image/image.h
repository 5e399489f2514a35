// The Image record: one picture, with the pixel buffer a reader produced and
// the 24-bit bitmap made from it. The record owns both; Reset empties it.
#pragma once

#include <cstdint>

#include "base/surface.h"
#include "image/samples.h"

struct Image {
  ByteBuffer pixels;         // 24 bits (from a reader) or 32 bits (ExtractPixels)
  Bitmap bitmap;             // 24-bit surface of width x height
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  std::int32_t byteCount = 0;   // size of pixels; BuildBitmap never reads at or past it
  std::int32_t stride = 0;
  std::int32_t rowPadding = 0;  // bytes skipped after each 24-bit row
  std::int32_t isBgr = 0;       // 24-bit pixels stored B, G, R rather than R, G, B
  std::int32_t isBottomUp = 0;  // first row of pixels is the bottom of the picture
  // Set by a caller that reads only the bitmap (and frees the pixels once
  // loaded): the readers then decode straight into the bitmap's rows (BMP
  // leaves out its 32-bit copy), and pixels stay empty, so that the picture
  // is held once. The bitmap is the same, byte for byte. A request of the
  // holder: Reset and a move leave it as it is.
  bool bitmapOnly = false;
  // Set by a caller that wants the file's own samples as well: a reader that
  // keeps depth and alpha then fills samples with them (16-bit, float, grey,
  // alpha as stored; alpha straight) and builds the bitmap from samples,
  // leaving pixels empty. Unset, samples stay empty and every reader gives
  // what it gives today. A request of the holder, as bitmapOnly.
  bool keepSamples = false;
  SamplePicture samples;

  Image() = default;
  Image(Image&& other) noexcept { *this = std::move(other); }
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Makes bitmap from pixels (24 bits only). 1 on success; on a failure after
  // the bitmap was made it stays set with the rows written so far.
  int BuildBitmap() noexcept;
  // Picture rows [first, last) of pixels into target, a surface of this
  // picture's size, where BuildBitmap puts them; for a reader that builds the
  // bitmap while it decodes. pixels must hold every row (no short buffer).
  void CopyRowsToBitmap(Surface& target, std::uint64_t first, std::uint64_t last) const noexcept;
  // Fills pixels with a 32-bit R, G, B, 255 copy of bitmap, top row first.
  int ExtractPixels() noexcept;
  void DeleteBitmap() noexcept { bitmap.reset(); }
  void FreePixels() noexcept { pixels.reset(); }
  void Reset() noexcept;
};
