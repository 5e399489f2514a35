#include "image/resample.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/split_over_threads.h"
#include "image/dib.h"

void StretchCopy(const Surface* source, Surface* target) noexcept {
  if (!source || !target || source == target) return;
  StretchBlt(*target, 0, 0, target->width, target->height, *source);
}

void AllocPixelBuffer24(std::uint32_t width, std::uint32_t height, PixelBuffer24& buffer) noexcept {
  buffer.width = width;
  buffer.height = height;
  buffer.stride = static_cast<std::size_t>(((std::uint64_t{24} * width + 31) >> 3) & ~std::uint64_t{3});
  buffer.data = AllocZeroed(std::uint64_t{buffer.stride} * height);
}

void ReadBitmapBits(const Surface* bitmap, PixelBuffer24& buffer) noexcept {
  buffer = PixelBuffer24{};
  if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0) return;
  AllocPixelBuffer24(static_cast<std::uint32_t>(bitmap->width), static_cast<std::uint32_t>(bitmap->height), buffer);
  if (!buffer.data) return;
  for (int y = 0; y < bitmap->height; ++y) {
    std::uint8_t* out = buffer.data.get() + static_cast<std::size_t>(y) * buffer.stride;
    if (bitmap->bitsPerPixel == 24) {
      std::memcpy(out, bitmap->PictureRow(y), static_cast<std::size_t>(bitmap->width) * 3);
      continue;
    }
    for (int x = 0; x < bitmap->width; ++x, out += 3) {
      const COLORREF c = GetPixelAnyDepth(*bitmap, x, y);
      out[0] = static_cast<std::uint8_t>(GetBValue(c));
      out[1] = static_cast<std::uint8_t>(GetGValue(c));
      out[2] = static_cast<std::uint8_t>(GetRValue(c));
    }
  }
}

void WriteBitmapBits(const PixelBuffer24& buffer, Surface* bitmap) noexcept {
  if (!buffer.data || !bitmap || !bitmap->bits || bitmap->bitsPerPixel != 24) return;
  const std::uint64_t rows = std::min<std::uint64_t>(buffer.height, static_cast<std::uint64_t>(bitmap->height));
  const std::uint64_t columns = std::min<std::uint64_t>(buffer.width, static_cast<std::uint64_t>(bitmap->width));
  for (std::uint64_t y = 0; y < rows; ++y) {
    std::memcpy(bitmap->PictureRow(static_cast<int>(y)), buffer.data.get() + y * buffer.stride,
                static_cast<std::size_t>(columns * 3));
  }
}

namespace {

// The source picture as rows of B, G, R bytes, top row first, wherever they live.
struct SourceRows {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;  // bytes from one row to the next below it
  std::uint64_t width = 0, height = 0;
};

// Where the result goes: rows of 3 x width bytes, top row first.
struct TargetRows {
  std::uint8_t* top = nullptr;
  std::size_t stride = 0;
  std::uint64_t width = 0, height = 0;
};

inline double Single(double v) noexcept { return static_cast<double>(static_cast<float>(v)); }

// Within the compact limits the sums are single-precision, each addition
// rounded; the counters are 16 bits wide (they never wrap there).
struct CompactPath {
  using Counter = std::uint16_t;
  using Sum = float;
  static void Add(float& sum, double term) noexcept { sum = static_cast<float>(static_cast<double>(sum) + term); }
  static std::uint8_t Store(double mean) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(mean + 0.5));  // low 8 bits
  }
};

// Beyond them a single-precision sum passes 2^24 and loses the small terms,
// so the sums are kept in double precision and each result is clamped.
struct WidePath {
  using Counter = std::uint64_t;
  using Sum = double;
  static void Add(double& sum, double term) noexcept { sum += term; }
  static std::uint8_t Store(double mean) noexcept {
    const std::int64_t v = static_cast<std::int64_t>(mean + 0.5);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
  }
};

// One band of target rows [firstRow, lastRow): it runs over every source row
// that touches them, in order, with its own sums, so each sum receives the
// same terms in the same order as when the whole picture is one band.
struct Band {
  std::uint64_t firstRow = 0, lastRow = 0;
  std::uint64_t sourceBegin = 0, sourceEnd = 0;  // source rows touching the band
  std::uint64_t sumsFirstRow = 0, sumsRows = 0;  // target rows the band's sums cover
};

Band MakeBand(std::uint64_t firstRow, std::uint64_t lastRow, std::uint64_t h0, std::uint64_t h1) noexcept {
  // Source row y spans [y h1, (y + 1) h1) and target row r spans [r h0, (r + 1) h0).
  Band b;
  b.firstRow = firstRow;
  b.lastRow = lastRow;
  b.sourceBegin = firstRow * h0 / h1;
  b.sourceEnd = (lastRow * h0 + h1 - 1) / h1;
  b.sumsFirstRow = b.sourceBegin * h1 / h0;
  b.sumsRows = (b.sourceEnd * h1 - 1) / h0 - b.sumsFirstRow + 1;
  return b;
}

template <typename Path>
void AccumulateBand(const SourceRows& src, const Band& band, typename Path::Sum* acc, std::uint64_t w1w,
                    std::uint64_t h1w) noexcept {
  using Counter = typename Path::Counter;
  const Counter w0 = static_cast<Counter>(src.width), h0 = static_cast<Counter>(src.height);
  const Counter w1 = static_cast<Counter>(w1w), h1 = static_cast<Counter>(h1w);
  const std::size_t rowLen = 3 * static_cast<std::size_t>(w1w);
  std::size_t d = 0;
  // The fill of the current target row where the band starts.
  Counter ay = static_cast<Counter>(band.sourceBegin * h1w % src.height);
  for (std::uint64_t y = band.sourceBegin; y < band.sourceEnd; ++y) {
    const std::uint8_t* p = src.top + static_cast<std::ptrdiff_t>(y) * src.step;
    const Counter ayNext = static_cast<Counter>(ay + h1);
    Counter ax = 0;
    if (ayNext > h0) {
      // The row straddles two target rows.
      const double fy = static_cast<double>(ayNext - h0) / h1;
      const double gy1 = Single(fy), gy0 = Single(1 - fy);
      for (std::uint64_t x = 0; x < src.width; ++x, p += 3) {
        const Counter axNext = static_cast<Counter>(ax + w1);
        if (axNext > w0) {
          const double fx = static_cast<double>(axNext - w0) / w1;
          const double gx1 = Single(fx), gx0 = Single(1 - fx);
          const double w00 = Single(gy0 * gx0), w01 = Single(gy0 * gx1);
          const double w10 = Single(gy1 * gx0), w11 = Single(gy1 * gx1);
          for (int e = 0; e < 3; ++e, ++d) {
            const double q = p[e];
            Path::Add(acc[d], q * w00);
            Path::Add(acc[d + 3], q * w01);
            Path::Add(acc[d + rowLen], q * w10);
            Path::Add(acc[d + rowLen + 3], q * w11);
          }
        } else {
          for (int e = 0; e < 3; ++e) {
            const double q = p[e];
            Path::Add(acc[d + e], q * gy0);
            Path::Add(acc[d + e + rowLen], q * gy1);
          }
        }
        ax = axNext >= w0 ? static_cast<Counter>(axNext - w0) : axNext;
        if (ax == 0) d += 3;
      }
      ay = static_cast<Counter>(ayNext - h0);
    } else {
      for (std::uint64_t x = 0; x < src.width; ++x, p += 3) {
        const Counter axNext = static_cast<Counter>(ax + w1);
        if (axNext > w0) {
          const double fx = static_cast<double>(axNext - w0) / w1;
          for (int e = 0; e < 3; ++e, ++d) {
            const double q = p[e];
            Path::Add(acc[d], q * (1 - fx));
            Path::Add(acc[d + 3], q * fx);
          }
        } else {
          for (int e = 0; e < 3; ++e) Path::Add(acc[d + e], static_cast<double>(p[e]));
        }
        ax = axNext >= w0 ? static_cast<Counter>(axNext - w0) : axNext;
        if (ax == 0) d += 3;
      }
      if (ayNext < h0) {
        d -= rowLen;  // the next source row feeds the same target row
        ay = ayNext;
      } else {
        ay = 0;
      }
    }
  }
}

template <typename Path>
void ResampleBand(const SourceRows& src, const TargetRows& dst, const Band& band, double scale,
                  typename Path::Sum* acc) noexcept {
  AccumulateBand<Path>(src, band, acc, dst.width, dst.height);
  const std::size_t rowLen = 3 * static_cast<std::size_t>(dst.width);
  for (std::uint64_t r = band.firstRow; r < band.lastRow; ++r) {
    const typename Path::Sum* sums = acc + (r - band.sumsFirstRow) * rowLen;
    std::uint8_t* out = dst.top + r * dst.stride;
    for (std::size_t k = 0; k < rowLen; ++k) out[k] = Path::Store(scale * sums[k]);
  }
}

// Below this many source bytes a single band is quicker than starting threads.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{1} << 20;

template <typename Path>
void Resample(const SourceRows& src, const TargetRows& dst, double scale, int threads) noexcept {
  using Sum = typename Path::Sum;
  if (threads <= 0) threads = DefaultThreadCount();
  const std::uint64_t bytes = src.width * src.height * 3;
  std::uint64_t bandCount = std::min<std::uint64_t>({static_cast<std::uint64_t>(threads), dst.height,
                                                     std::max<std::uint64_t>(bytes / kBytesPerThread, 1)});
  std::vector<Band> bands;
  std::vector<std::vector<Sum>> sums;
  try {
    bands.reserve(bandCount);
    sums.reserve(bandCount);
    for (std::uint64_t b = 0; b < bandCount; ++b) {
      bands.push_back(MakeBand(dst.height * b / bandCount, dst.height * (b + 1) / bandCount, src.height,
                               dst.height));
      sums.emplace_back(bands.back().sumsRows * 3 * dst.width, Sum{0});
    }
  } catch (...) {
    return;  // no memory for the sums: the target stays black
  }
  std::vector<std::thread> pool;
  std::uint64_t started = 1;
  try {
    for (; started < bandCount; ++started) {
      pool.emplace_back(
          [&, started] { ResampleBand<Path>(src, dst, bands[started], scale, sums[started].data()); });
    }
  } catch (...) {
    // The bands whose thread did not start run below.
  }
  ResampleBand<Path>(src, dst, bands[0], scale, sums[0].data());
  for (std::uint64_t b = started; b < bandCount; ++b) ResampleBand<Path>(src, dst, bands[b], scale, sums[b].data());
  for (std::thread& t : pool) t.join();
}

void ResampleRows(const SourceRows& src, PixelBuffer24& target, std::uint32_t w1, std::uint32_t h1,
                  int threads) noexcept {
  AllocPixelBuffer24(w1, h1, target);
  if (!src.top || !target.data || src.width == 0 || src.height == 0) return;
  // One source pixel may touch at most two target columns and two target rows.
  if (w1 > src.width || h1 > src.height) return;
  const TargetRows dst{target.data.get(), target.stride, w1, h1};
  const bool compact = src.width <= kResampleCompactMaxWidth && src.height <= kResampleCompactMaxHeight;
  // Compact sizes keep the products within 32 bits.
  const double scale = Single(static_cast<double>(std::uint64_t{w1} * h1) /
                              static_cast<double>(src.width * src.height));
  if (compact) {
    Resample<CompactPath>(src, dst, scale, threads);
  } else {
    Resample<WidePath>(src, dst, scale, threads);
  }
}

}  // namespace

void ResampleBuffer(const PixelBuffer24& source, PixelBuffer24& target, std::uint32_t width,
                    std::uint32_t height, int threads) noexcept {
  const SourceRows src{source.data.get(), static_cast<std::ptrdiff_t>(source.stride), source.width, source.height};
  ResampleRows(src, target, width, height, threads);
}

Bitmap ResampleBitmap(const Surface* source, int width, int height, int threads) noexcept {
  if (!source) return nullptr;
  Bitmap target = CreateDib24Raw(width, height);
  if (!target) return nullptr;
  const std::uint32_t w1 = static_cast<std::uint32_t>(target->width), h1 = static_cast<std::uint32_t>(target->height);
  PixelBuffer24 shrunk;
  if (source->bits && source->bitsPerPixel == 24 && source->width > 0 && source->height > 0) {
    // A 24-bit surface already has the buffer's row layout: read it in place.
    const SourceRows src{source->PictureRow(0), -static_cast<std::ptrdiff_t>(source->stride),
                         static_cast<std::uint64_t>(source->width), static_cast<std::uint64_t>(source->height)};
    ResampleRows(src, shrunk, w1, h1, threads);
  } else {
    PixelBuffer24 read;
    ReadBitmapBits(source, read);
    ResampleBuffer(read, shrunk, w1, h1, threads);
  }
  WriteBitmapBits(shrunk, target.get());
  return target;
}
