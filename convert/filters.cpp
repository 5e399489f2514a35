#include "convert/filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "convert/numerics.h"
#include "convert/options.h"
#include "convert/parallel.h"

using engine::Single;
using engine::Trunc;

namespace {

// trunc(sum * 0.2) for every sum of five channel values; with the
// single-precision 0.2 this is the integer quotient by 5.
inline unsigned BoxMean(unsigned sum) noexcept { return static_cast<unsigned>(Trunc(sum * engine::kOneFifth)); }

const std::array<std::uint8_t, 5 * 255 + 1>& BoxMeans() noexcept {
  static const auto table = [] {
    std::array<std::uint8_t, 5 * 255 + 1> t{};
    for (unsigned s = 0; s < t.size(); ++s) t[s] = static_cast<std::uint8_t>(BoxMean(s));
    return t;
  }();
  return table;
}

// The weights of the four pixels of the bilinear blend.
struct BilinearWeights {
  double a, b, c, d;  // (x, y), (right, y), (x, down), (right, down)
};

inline BilinearWeights WeightsFor(double fx, double t) noexcept {
  const double fy = Single(t);
  const double fxy = Single(t * fx);
  return BilinearWeights{((1 - fx) - fy) + fxy, fx - fxy, fy - fxy, fxy};
}

inline std::int64_t Blend(unsigned c00, unsigned c10, unsigned c01, unsigned c11, const BilinearWeights& w) noexcept {
  return Trunc(((c01 * w.c + c10 * w.b) + c00 * w.a) + c11 * w.d);
}

inline COLORREF Compose(std::int64_t r, std::int64_t g, std::int64_t b) noexcept {
  return static_cast<COLORREF>(r + 256 * g + 65536 * b);
}

// Stores a colour as SetPixel does.
inline void Store(std::uint8_t* p, COLORREF colour) noexcept {
  if (colour == CLR_INVALID) colour = 0;
  p[0] = static_cast<std::uint8_t>(GetBValue(colour));
  p[1] = static_cast<std::uint8_t>(GetGValue(colour));
  p[2] = static_cast<std::uint8_t>(GetRValue(colour));
}

// One row of the box filter from the unfiltered rows above, at and below it.
void BoxRow(const std::uint8_t* up, const std::uint8_t* centre, const std::uint8_t* down, std::uint8_t* dst,
            int w) noexcept {
  const auto& mean = BoxMeans();
  for (int x = 0; x < w; ++x) {
    const std::size_t c = static_cast<std::size_t>(x) * 3;
    const std::size_t l = static_cast<std::size_t>(x - 1 < 0 ? 0 : x - 1) * 3;
    const std::size_t r = static_cast<std::size_t>(x + 1 >= w ? w - 1 : x + 1) * 3;
    for (int k = 0; k < 3; ++k) {
      const unsigned sum = centre[c + k] + up[c + k] + down[c + k] + centre[l + k] + centre[r + k];
      dst[c + k] = mean[sum];
    }
  }
}

// Columns [begin, end) of one row of the bilinear filter, from the
// unfiltered row and the one below it; fxs[x - begin] is x / W. Pixel x reads
// columns x and x + 1 only, so dst may be row0 itself: left to right, every
// pixel is read before it is written.
void BilinearRow(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, double t,
                 const double* fxs, int begin, int end, int w) noexcept {
  for (int x = begin; x < end; ++x) {
    const BilinearWeights wt = WeightsFor(fxs[x - begin], t);
    const std::size_t c = static_cast<std::size_t>(x) * 3;
    const std::size_t r = static_cast<std::size_t>(x + 1 >= w ? w - 1 : x + 1) * 3;
    // Bytes are B, G, R.
    const std::int64_t b = Blend(row0[c], row0[r], row1[c], row1[r], wt);
    const std::int64_t g = Blend(row0[c + 1], row0[r + 1], row1[c + 1], row1[r + 1], wt);
    const std::int64_t red = Blend(row0[c + 2], row0[r + 2], row1[c + 2], row1[r + 2], wt);
    Store(dst + c, Compose(red, g, b));
  }
}

// The filters work in place, one band of rows per call, and keep only the
// unfiltered rows they still need, so no full copy of the picture is made.
// The box filter keeps its previous and current rows; the bilinear filter
// reads only its row and the one below, which are still unfiltered, so it
// keeps none. Both need the unfiltered rows just outside their band, which
// other bands overwrite: those are saved before any band starts. Bands are
// at least kMinBandRows high, so the saved rows stay a small part of the
// picture, however few and wide its rows are.
constexpr std::int64_t kMinBandRows = 8;

struct BandRows {
  std::uint8_t* above = nullptr;     // box: row first - 1, unfiltered (null in the first band)
  std::uint8_t* below = nullptr;     // row last, unfiltered (null in the last band)
  std::uint8_t* previous = nullptr;  // box, bands of two rows or more
  std::uint8_t* current = nullptr;   // box
};

void BoxBand(Surface& bitmap, std::size_t rowBytes, const BandRows& rows, std::int64_t first,
             std::int64_t last) noexcept {
  const int w = bitmap.width, h = bitmap.height;
  std::uint8_t* previous = rows.previous;
  std::uint8_t* current = rows.current;
  for (std::int64_t y = first; y < last; ++y) {
    std::uint8_t* row = bitmap.PictureRow(static_cast<int>(y));
    std::memcpy(current, row, rowBytes);
    // Clamped neighbours beyond the picture are the row itself.
    const std::uint8_t* up = y == 0 ? current : (y == first ? rows.above : previous);
    const std::uint8_t* down =
        y + 1 >= h ? current : (y + 1 == last ? rows.below : bitmap.PictureRow(static_cast<int>(y + 1)));
    BoxRow(up, current, down, row, w);
    std::swap(previous, current);
  }
}

void BilinearBand(Surface& bitmap, const BandRows& rows, const double* fxs, int begin, int end, std::int64_t first,
                  std::int64_t last) noexcept {
  const int w = bitmap.width, h = bitmap.height;
  for (std::int64_t y = first; y < last; ++y) {
    std::uint8_t* row = bitmap.PictureRow(static_cast<int>(y));
    const std::uint8_t* down =
        y + 1 >= h ? row : (y + 1 == last ? rows.below : bitmap.PictureRow(static_cast<int>(y + 1)));
    BilinearRow(row, down, row, static_cast<double>(y) / h, fxs, begin, end, w);
  }
}

}  // namespace

COLORREF BoxFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept {
  const int up = y - 1 < 0 ? 0 : y - 1;
  const int down = y + 1 >= height ? height - 1 : y + 1;
  const int left = x - 1 < 0 ? 0 : x - 1;
  const int right = x + 1 >= width ? width - 1 : x + 1;
  const COLORREF c[5] = {GetPixel(picture, x, y), GetPixel(picture, x, up), GetPixel(picture, x, down),
                         GetPixel(picture, left, y), GetPixel(picture, right, y)};
  unsigned sums[3] = {0, 0, 0};
  for (COLORREF v : c) {
    sums[0] += GetRValue(v);
    sums[1] += GetGValue(v);
    sums[2] += GetBValue(v);
  }
  return Compose(BoxMean(sums[0]), BoxMean(sums[1]), BoxMean(sums[2]));
}

COLORREF BilinearFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept {
  const double fx = Single(static_cast<double>(x) / width);
  const BilinearWeights w = WeightsFor(fx, static_cast<double>(y) / height);
  auto clamp = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  const int right = clamp(x + 1, width), down = clamp(y + 1, height);
  const COLORREF c00 = GetPixel(picture, x, y), c10 = GetPixel(picture, right, y);
  const COLORREF c01 = GetPixel(picture, x, down), c11 = GetPixel(picture, right, down);
  return Compose(Blend(GetRValue(c00), GetRValue(c10), GetRValue(c01), GetRValue(c11), w),
                 Blend(GetGValue(c00), GetGValue(c10), GetGValue(c01), GetGValue(c11), w),
                 Blend(GetBValue(c00), GetBValue(c10), GetBValue(c01), GetBValue(c11), w));
}

void ApplyFilter(Surface* bitmap, Filter filter, int threads) noexcept {
  if (!bitmap || !bitmap->bits || bitmap->bitsPerPixel != 24) return;
  if (filter != Filter::Box && filter != Filter::Bilinear) return;
  const int w = bitmap->width, h = bitmap->height;
  if (w <= 0 || h <= 0) return;
  const bool box = filter == Filter::Box;
  // The bilinear filter takes x / W for a stretch of columns at a time, for
  // every band.
  const int stretch = box ? w : std::min(w, engine::kColumnsPerStretch);
  const std::int64_t minRows =
      std::max(engine::RowsPerThread(engine::kLightPixelsPerThread, stretch), 2 * kMinBandRows);
  const engine::BandPlan plan = engine::PlanBands(h, threads, minRows, 2);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;

  std::vector<BandRows> bands;
  std::vector<double> fxs;
  std::unique_ptr<std::uint8_t[]> scratch;
  try {
    bands.resize(static_cast<std::size_t>(plan.bandCount));
    std::size_t rowCount = 0;
    for (std::int64_t band = 0; band < plan.bandCount; ++band) {
      const std::int64_t first = band * plan.bandSize, last = std::min<std::int64_t>(first + plan.bandSize, h);
      rowCount += (last < h) + (box ? (first > 0) + 1 + (last - first >= 2) : 0);
    }
    if (!box) fxs.resize(static_cast<std::size_t>(stretch));
    if (rowCount) scratch.reset(new std::uint8_t[rowCount * rowBytes]);
  } catch (const std::bad_alloc&) {
    return;  // no memory for the unfiltered rows: the picture stays as it is
  }
  std::uint8_t* next = scratch.get();
  auto take = [&]() { return std::exchange(next, next + rowBytes); };
  for (std::int64_t band = 0; band < plan.bandCount; ++band) {
    const std::int64_t first = band * plan.bandSize, last = std::min<std::int64_t>(first + plan.bandSize, h);
    BandRows& rows = bands[static_cast<std::size_t>(band)];
    if (last < h) {
      rows.below = take();
      std::memcpy(rows.below, bitmap->PictureRow(static_cast<int>(last)), rowBytes);
    }
    if (!box) continue;
    if (first > 0) {
      rows.above = take();
      std::memcpy(rows.above, bitmap->PictureRow(static_cast<int>(first - 1)), rowBytes);
    }
    rows.current = take();
    if (last - first >= 2) rows.previous = take();
  }
  auto rowsOf = [&](std::int64_t first) -> const BandRows& {
    return bands[static_cast<std::size_t>(first / plan.bandSize)];
  };

  if (box) {
    engine::ForEachBand(plan, [&](std::int64_t first, std::int64_t last) {
      BoxBand(*bitmap, rowBytes, rowsOf(first), first, last);
    });
    return;
  }
  // Stretch by stretch, each band's rows in order: a pixel's right-hand and
  // lower neighbours are still unfiltered when it is computed.
  for (int begin = 0; begin < w; begin += stretch) {
    const int end = std::min(w, begin + stretch);
    for (int x = begin; x < end; ++x) fxs[x - begin] = Single(static_cast<double>(x) / w);
    engine::ForEachBand(plan, [&](std::int64_t first, std::int64_t last) {
      BilinearBand(*bitmap, rowsOf(first), fxs.data(), begin, end, first, last);
    });
  }
}
