// The frame every reader of a format derives from: one reader object lives
// for one load and carries the file's bytes.
//
// Every load takes the target Image and a path and returns 1 when the image
// holds the picture's pixels and built bitmap, 0 when it holds neither. A
// failed load keeps a short reason (Reason()); readers never show messages.
// Each format's reader (readers/<format>_reader.h) offers its Load and, on
// bytes already in memory, its Decode; this class only the steps they share.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/split_over_threads.h"
#include "image/image.h"
#include "readers/file_buffer.h"

// For a reader's serial loop: StopRequested(), asked only once `every` units
// of work (bytes, samples) have gone by since it last was, so that the loop
// may call it at every step. A stopped load fails as "stopped" (Finish).
class StopPoll {
 public:
  explicit StopPoll(std::uint64_t every = std::uint64_t{1} << 16) noexcept : every_(every) {}
  bool Stop(std::uint64_t done) noexcept {
    if (done < next_) return false;
    next_ = done + every_;
    return StopRequested();
  }

 private:
  std::uint64_t every_;
  std::uint64_t next_ = 0;
};

// Large serial reads of pixel data are made in pieces of this many bytes
// (whole rows of them), so that a stop is seen between pieces and only one
// is held.
inline constexpr std::uint64_t kPixelPieceBytes = std::uint64_t{32} << 20;

// Raw pixel data at the buffer's cursor, rows of rowBytes each (the caller
// has checked they are there): calls body(first, last, bytes) for runs of
// rows [first, last) in bands on a few threads, bytes pointing at those
// rows' data. Read on demand, each band reads its rows itself, a piece of
// about 1 MiB at a time (copies out of the page cache run in parallel, and
// only a piece a thread is held), seeing a stop between pieces; in memory
// the rows are the buffer's own. The cursor moves past the rows. False when
// a read came short (the file shrank) or memory ran out.
template <typename Body>
bool ForEachRowPiece(FileBuffer& buffer, std::uint64_t rows, std::uint64_t rowBytes, std::uint64_t outputBytes,
                     const Body& body) noexcept {
  const std::uint64_t start = buffer.pos;
  std::atomic<bool> whole{true};
  SplitOverThreads(rows, outputBytes, [&](std::uint64_t first, std::uint64_t last) {
    if (!buffer.OnDemand()) {
      body(first, last, buffer.data.get() + start + first * rowBytes);
      return;
    }
    const std::uint64_t per = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / rowBytes);
    ByteBuffer piece(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(std::min(per, last - first) * rowBytes))));
    if (!piece) {
      whole = false;
      return;
    }
    for (std::uint64_t row = first; row < last; row += per) {
      if (StopRequested()) return;  // the load then fails as stopped
      const std::uint64_t n = std::min(per, last - row);
      if (buffer.ReadAt(start + row * rowBytes, piece.get(), n * rowBytes) != n * rowBytes) {
        whole = false;
        return;
      }
      body(row, row + n, piece.get());
    }
  });
  buffer.Skip(rows * rowBytes);
  return whole;
}

// Where a reader puts its 24-bit picture as it decodes: image.pixels (R, G,
// B, top row first), or, when the image asks for the bitmap alone
// (Image::bitmapOnly, no kept samples), the bitmap's own rows, so that the
// picture is never held twice and no copy is made after. The reader writes
// picture row y at Row(y) in R, G, B order either way and, once rows are
// whole, calls ToBitmapOrder on them, which turns them to the bitmap's B, G,
// R in place (and does nothing for pixels). A reader that places its pixels
// itself may write them in the final order at once, with the offsets Red()
// and Blue().
class PictureRows {
 public:
  PictureRows() = default;
  // Whether AllocateRows gives the bitmap's rows for this image.
  static bool IntoBitmapFor(const Image& image) noexcept { return image.bitmapOnly && !image.keepSamples; }
  std::uint8_t* Row(std::uint64_t y) const noexcept { return origin_ + static_cast<std::int64_t>(y) * rowStep_; }
  std::uint8_t* Pixel(std::uint64_t x, std::uint64_t y) const noexcept { return Row(y) + 3 * x; }
  // The address of pixel `index` of the picture counted row after row
  // (y x width + x), and the address step for a step of +-1 or +-width of
  // that index: for a reader placing a turned picture (orientation.h).
  std::uint8_t* At(std::int64_t index) const noexcept {
    return Pixel(static_cast<std::uint64_t>(index) % width_, static_cast<std::uint64_t>(index) / width_);
  }
  // (A step of width is a row's even when width is 1: a step of 1 along a
  // row of one pixel is never taken.)
  std::int64_t StepOf(std::int64_t indexStep) const noexcept {
    const auto w = static_cast<std::int64_t>(width_);
    if (indexStep == w || indexStep == -w) return indexStep / w * rowStep_;
    return 3 * indexStep;
  }
  std::int64_t RowStep() const noexcept { return rowStep_; }
  bool IntoBitmap() const noexcept { return intoBitmap_; }
  int Red() const noexcept { return intoBitmap_ ? 2 : 0; }
  int Blue() const noexcept { return intoBitmap_ ? 0 : 2; }
  std::uint64_t Width() const noexcept { return width_; }
  std::uint64_t Height() const noexcept { return height_; }
  // Rows [first, last), written R, G, B, into the target's order.
  void ToBitmapOrder(std::uint64_t first, std::uint64_t last) const noexcept;

 private:
  friend class ImageReader;
  std::uint8_t* origin_ = nullptr;  // picture row 0
  std::int64_t rowStep_ = 0;        // bytes from a picture row to the next (negative in the bitmap)
  std::uint64_t width_ = 0, height_ = 0;
  bool intoBitmap_ = false;
};

// One row of R, G, B pixels turned to B, G, R in place (and back).
void SwapRedBlueInPlace(std::uint8_t* row, std::uint64_t pixels) noexcept;

class ImageReader {
 public:
  virtual ~ImageReader() { buffer.Release(); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Why the last load failed; empty after a success.
  const char* Reason() const noexcept { return reason; }

 protected:
  ImageReader() = default;

  // The frame every parsing reader runs: Begin* resets the image and opens
  // the file or loads the bytes; Finish releases them and builds the bitmap
  // from the parse. A file is read on demand (FileBuffer::OpenFile): files of
  // any size open, and only the bytes the picture needs are read.
  int BeginLoadOnDemand(Image& image, const char* path) noexcept;
  int BeginDecode(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;
  // A load asked to stop (StopRequested()) fails as "stopped", whatever the
  // parse made of it.
  int Finish(Image& image, int parsed) noexcept;

  // For a reader that runs a frame of its own: a new load has no reason yet.
  void ClearReason() noexcept { reason[0] = '\0'; }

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
  // As AllocatePixels, giving where the rows go (PictureRows): with
  // Image::bitmapOnly and no kept samples the bitmap, made here, so that
  // Finish has nothing left to build; else image.pixels. everyPixelWritten
  // says the parse writes each pixel before it succeeds: the memory is then
  // not filled first (the bitmap's row padding always is zero). Rows a parse
  // may leave unwritten are black, as in pixels.
  int AllocateRows(Image& image, std::uint32_t width, std::uint32_t height, PictureRows& rows,
                   bool everyPixelWritten = false) noexcept;
  // The fields alone, for a reader that hands over a buffer it already has.
  void SetPixelFields(Image& image, std::uint32_t width, std::uint32_t height) noexcept;

  // For a reader that filled image.samples (Image::keepSamples): allocates
  // them for the picture's layout, fields set, failing with the memory text.
  int AllocateSamples(Image& image, SampleType type, int channels, std::uint32_t width, std::uint32_t height) noexcept;
  // Builds image.bitmap from image.samples, as the reader's 8-bit rules give
  // it: 16 bits by (v x 255 + 32767) / 65535, floats clamped to [0, 1] and
  // scaled, grey widened, alpha dropped (the colour under it shows). pixels
  // stay empty: the samples are the one other copy.
  int BitmapOfSamples(Image& image) noexcept;

  FileBuffer buffer;

 private:
  char reason[128] = {};
};
