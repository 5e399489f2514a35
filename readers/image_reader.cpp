// The frame shared by every reader that parses the file itself.
#include "readers/image_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/split_over_threads.h"
#include "image/dib.h"

#include "base/split_over_threads.h"
#include "readers/reader_limits.h"

// Text beyond 127 characters is cut off, since vsnprintf bounds the write to the reason array and
// ends it with a zero.
int ImageReader::Fail(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  return 0;
}

int ImageReader::CheckPictureSize(const char* format, std::uint64_t width, std::uint64_t height) noexcept {
  if (PictureSizeAllowed(width, height)) return 1;
  return Fail("%s: %s (%llu x %llu)", format, kTooLarge, static_cast<unsigned long long>(width),
              static_cast<unsigned long long>(height));
}

int ImageReader::CheckBytes(const char* shortText, std::uint64_t have, std::uint64_t need, bool atLeast) noexcept {
  if (have >= need) return 1;
  return Fail("%s (%llu bytes, %s%llu needed)", shortText, static_cast<unsigned long long>(have),
              atLeast ? "at least " : "", static_cast<unsigned long long>(need));
}

int ImageReader::BeginLoadOnDemand(Image& image, const char* path) noexcept {
  // The old reason and picture go before the first check, so even a null path leaves an empty
  // image and no stale text.
  reason[0] = '\0';
  image.Reset();
  if (!path) return Fail("no file name");
  // A text set beforehand gives Fail something to print if OpenFile returns 0 without setting one.
  const char* why = "cannot open the file";
  if (!buffer.OpenFile(path, &why)) return Fail("%s", why);
  return 1;
}

int ImageReader::BeginDecode(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  reason[0] = '\0';
  image.Reset();
  // A null pointer with size 0 passes: LoadBytes then copies nothing and the parse meets an empty
  // buffer, failing on its reads.
  if (!bytes && size) return Fail("no data");
  if (!buffer.LoadBytes(bytes, size)) return Fail("%s", kOutOfMemory);
  return 1;
}

int ImageReader::Finish(Image& image, int parsed) noexcept {
  buffer.Release();  // the file's bytes are gone before the bitmap is built
  // Whatever a stopped parse ended with (bands skipped, a loop left early),
  // it is thrown away and said to be stopped.
  if (StopRequested()) {
    image.Reset();
    return Fail("%s", kStopped);
  }
  // The parse has already recorded its reason through Fail, so it is left as it stands.
  if (!parsed) {
    image.Reset();
    return 0;
  }
  // The order of the test matters: after AllocateRows into the bitmap, or BitmapOfSamples,
  // image.pixels is empty and BuildBitmap must not be reached.
  if (image.bitmap || image.BuildBitmap()) {  // a reader may have built it while decoding
    // Kept samples and the bitmap are the two copies a caller asked for.
    if (!image.samples.Empty()) image.FreePixels();
    return 1;
  }
  image.Reset();
  return Fail("%s", kOutOfMemory);
}

void ImageReader::SetPixelFields(Image& image, std::uint32_t width, std::uint32_t height) noexcept {
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);
  image.bitsPerPixel = 24;
  // Rows are packed without padding: 5 x 2 pixels give a stride of 15 and 30 bytes. The products
  // are formed in 64 bits but stored in 32, so the size must have passed CheckPictureSize first.
  image.stride = static_cast<std::int32_t>(3ull * width);
  image.byteCount = static_cast<std::int32_t>(3ull * width * height);
  image.rowPadding = 0;
  image.isBottomUp = 0;
}

int ImageReader::AllocatePixels(Image& image, std::uint32_t width, std::uint32_t height) noexcept {
  SetPixelFields(image, width, height);
  image.pixels = AllocZeroed(3ull * width * height);
  if (!image.pixels) return Fail("%s", kOutOfMemory);
  return 1;
}

int ImageReader::AllocateRows(Image& image, std::uint32_t width, std::uint32_t height, PictureRows& rows,
                              bool everyPixelWritten) noexcept {
  // Clears what an earlier use left, above all intoBitmap_, which the pixels branch below never
  // sets.
  rows = PictureRows();
  rows.width_ = width;
  rows.height_ = height;
  if (!PictureRows::IntoBitmapFor(image)) {
    if (everyPixelWritten) {
      SetPixelFields(image, width, height);
      image.pixels = AllocUnfilled(3ull * width * height);
      if (!image.pixels) return Fail("%s", kOutOfMemory);
    } else if (!AllocatePixels(image, width, height)) {
      return 0;
    }
    rows.origin_ = image.pixels.get();
    rows.rowStep_ = static_cast<std::int64_t>(3ull * width);
    return 1;
  }
  SetPixelFields(image, width, height);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  image.bitmap = everyPixelWritten ? CreateDib24Unfilled(w, h) : CreateDib24(w, h);
  if (!image.bitmap) return Fail("%s", kOutOfMemory);
  Surface& bitmap = *image.bitmap;
  rows.origin_ = bitmap.PictureRow(0);
  // The bitmap stores its bottom row first, so the next picture row lies one stride lower in
  // memory. With a stride of 16, Row(2) is 32 bytes before origin_.
  rows.rowStep_ = -static_cast<std::int64_t>(bitmap.stride);
  rows.intoBitmap_ = true;
  return 1;
}

void SwapRedBlueInPlace(std::uint8_t* row, std::uint64_t pixels) noexcept {
  // Four pixels as three words: R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
  // become B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3 (bytes low first).
  std::uint64_t x = 0;
  for (; x + 4 <= pixels; x += 4, row += 12) {
    std::uint32_t a, b, c;
    std::memcpy(&a, row, 4);
    std::memcpy(&b, row + 4, 4);
    std::memcpy(&c, row + 8, 4);
    // All three words are loaded before any is stored, because pixels 1 and 2 straddle word
    // borders and each needs bytes from a neighbour. Bytes 1 2 3 4 | 5 6 7 8 | 9 10 11 12 come out
    // as 3 2 1 6 | 5 4 9 8 | 7 12 11 10.
    const std::uint32_t na = ((a >> 16) & 0xFFu) | (a & 0xFF00u) | ((a & 0xFFu) << 16) | (((b >> 8) & 0xFFu) << 24);
    const std::uint32_t nb = (b & 0xFF0000FFu) | (((a >> 24) & 0xFFu) << 8) | ((c & 0xFFu) << 16);
    const std::uint32_t nc = ((b >> 16) & 0xFFu) | (((c >> 24) & 0xFFu) << 8) | (c & 0xFF0000u) | (((c >> 8) & 0xFFu) << 24);
    std::memcpy(row, &na, 4);
    std::memcpy(row + 4, &nb, 4);
    std::memcpy(row + 8, &nc, 4);
  }
  // The up to three pixels left over are swapped singly, so nothing past the row's last pixel is
  // touched.
  for (; x < pixels; ++x, row += 3) std::swap(row[0], row[2]);
}

void PictureRows::ToBitmapOrder(std::uint64_t first, std::uint64_t last) const noexcept {
  // The swap is its own inverse, so each bitmap row must be passed exactly once; a second call
  // would put it back to R, G, B.
  if (!intoBitmap_) return;
  for (std::uint64_t y = first; y < last; ++y) SwapRedBlueInPlace(Row(y), width_);
}

int ImageReader::AllocateSamples(Image& image, SampleType type, int channels, std::uint32_t width,
                                 std::uint32_t height) noexcept {
  // The fields describe the 24-bit picture, not the samples: bitsPerPixel is 24 even for F32
  // samples.
  SetPixelFields(image, width, height);
  if (!image.samples.Allocate(type, channels, static_cast<int>(width), static_cast<int>(height))) {
    return Fail("%s", kOutOfMemory);
  }
  return 1;
}

namespace {

template <typename T>
std::uint8_t To8(T v) noexcept {
  if constexpr (sizeof(T) == 1) {
    return v;
  } else if constexpr (sizeof(T) == 2) {
    // By the rounding rule in the header, 32767 gives 127 and 32768 gives 128.
    return Reduce16To8(v);
  } else {
    return FloatTo8(v);
  }
}

// One row of samples as B, G, R.
template <typename T>
void RowToBgr(const std::uint8_t* row, int width, int channels, std::uint8_t* out) noexcept {
  // One or two channels count as grey: the first sample fills all three colours and a second is
  // ignored.
  const bool grey = channels < 3;
  for (int x = 0; x < width; ++x, out += 3, row += channels * sizeof(T)) {
    T s[3];
    // The copy avoids any need for row to be aligned for T. Reading one sample for grey keeps the
    // last pixel from running past the row's end.
    std::memcpy(s, row, (grey ? 1 : 3) * sizeof(T));
    if (grey) s[1] = s[2] = s[0];
    out[0] = To8(s[2]), out[1] = To8(s[1]), out[2] = To8(s[0]);
  }
}

}  // namespace

int ImageReader::BitmapOfSamples(Image& image) noexcept {
  const SamplePicture& samples = image.samples;
  if (samples.Empty()) return Fail("%s", kOutOfMemory);
  image.bitmap = CreateDib24(samples.Width(), samples.Height());
  if (!image.bitmap) return Fail("%s", kOutOfMemory);
  Surface& target = *image.bitmap;
  const std::uint64_t rows = static_cast<std::uint64_t>(samples.Height());
  // Each band writes only its own rows, so the threads need no lock; the sample bytes are passed
  // as the measure of work.
  SplitOverThreads(rows, rows * samples.RowBytes(), [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t y = first; y < last; ++y) {
      const int row = static_cast<int>(y);
      std::uint8_t* out = target.PictureRow(row);
      const std::uint8_t* in = samples.Row(row);
      // The type is chosen once a row, leaving the loop over pixels free of that branch.
      switch (samples.Type()) {
        case SampleType::U8: RowToBgr<std::uint8_t>(in, samples.Width(), samples.Channels(), out); break;
        case SampleType::U16: RowToBgr<std::uint16_t>(in, samples.Width(), samples.Channels(), out); break;
        case SampleType::F32: RowToBgr<float>(in, samples.Width(), samples.Channels(), out); break;
        case SampleType::F64: RowToBgr<double>(in, samples.Width(), samples.Channels(), out); break;
      }
    }
  });
  return 1;
}
