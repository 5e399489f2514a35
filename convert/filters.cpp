#include "convert/filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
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

// One row of the bilinear filter from the unfiltered row and the one below it.
void BilinearRow(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* dst, double t,
                 const double* fxs, int w) noexcept {
  for (int x = 0; x < w; ++x) {
    const BilinearWeights wt = WeightsFor(fxs[x], t);
    const std::size_t c = static_cast<std::size_t>(x) * 3;
    const std::size_t r = static_cast<std::size_t>(x + 1 >= w ? w - 1 : x + 1) * 3;
    // Bytes are B, G, R.
    const std::int64_t b = Blend(row0[c], row0[r], row1[c], row1[r], wt);
    const std::int64_t g = Blend(row0[c + 1], row0[r + 1], row1[c + 1], row1[r + 1], wt);
    const std::int64_t red = Blend(row0[c + 2], row0[r + 2], row1[c + 2], row1[r + 2], wt);
    Store(dst + c, Compose(red, g, b));
  }
}

// The filter works in place, one band of rows per call, and keeps the
// unfiltered rows it still needs: its previous and current rows, and the rows
// just outside the band (saved before any band started), which other bands
// overwrite. So no full copy of the picture is needed.
struct FilterJob {
  Surface* bitmap;
  int choice;
  std::size_t rowBytes;
  std::int64_t bandSize;
  std::uint8_t* scratch;  // per band: row above, row below, two working rows
  const double* fxs;      // bilinear: x / W for every column

  std::uint8_t* BandRow(std::int64_t band, int which) const noexcept {
    return scratch + (static_cast<std::size_t>(band) * 4 + static_cast<std::size_t>(which)) * rowBytes;
  }
};

void FilterBand(const FilterJob& job, std::int64_t first, std::int64_t last) noexcept {
  Surface& bitmap = *job.bitmap;
  const int w = bitmap.width, h = bitmap.height;
  const std::int64_t band = first / job.bandSize;
  const std::uint8_t* above = job.BandRow(band, 0);
  const std::uint8_t* below = job.BandRow(band, 1);
  std::uint8_t* previous = job.BandRow(band, 2);
  std::uint8_t* current = job.BandRow(band, 3);
  for (std::int64_t y = first; y < last; ++y) {
    std::uint8_t* row = bitmap.PictureRow(static_cast<int>(y));
    std::memcpy(current, row, job.rowBytes);
    // Clamped neighbours beyond the picture are the row itself.
    const std::uint8_t* up = y == 0 ? current : (y == first ? above : previous);
    const std::uint8_t* down =
        y + 1 >= h ? current : (y + 1 == last ? below : bitmap.PictureRow(static_cast<int>(y + 1)));
    if (job.choice == kFilterBox) {
      BoxRow(up, current, down, row, w);
    } else {
      BilinearRow(current, down, row, static_cast<double>(y) / h, job.fxs, w);
    }
    std::swap(previous, current);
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

void ApplyFilter(Surface* bitmap, int filterChoice, int threads) noexcept {
  if (!bitmap || !bitmap->bits || bitmap->bitsPerPixel != 24) return;
  if (filterChoice != kFilterBox && filterChoice != kFilterBilinear) return;
  const int w = bitmap->width, h = bitmap->height;
  if (w <= 0 || h <= 0) return;
  const engine::BandPlan plan = engine::PlanBands(h, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, w), 2);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
  std::vector<double> fxs;
  std::unique_ptr<std::uint8_t[]> scratch;
  try {
    if (filterChoice == kFilterBilinear) fxs.resize(static_cast<std::size_t>(w));
    scratch.reset(new std::uint8_t[static_cast<std::size_t>(plan.bandCount) * 4 * rowBytes]);
  } catch (const std::bad_alloc&) {
    return;  // no memory for the unfiltered rows: the picture stays as it is
  }
  for (int x = 0; x < static_cast<int>(fxs.size()); ++x) fxs[x] = Single(static_cast<double>(x) / w);
  const FilterJob job{bitmap, filterChoice, rowBytes, plan.bandSize, scratch.get(), fxs.data()};
  for (std::int64_t band = 0; band < plan.bandCount; ++band) {
    const std::int64_t first = band * plan.bandSize, last = std::min<std::int64_t>(first + plan.bandSize, h);
    if (first > 0) std::memcpy(job.BandRow(band, 0), bitmap->PictureRow(static_cast<int>(first - 1)), rowBytes);
    if (last < h) std::memcpy(job.BandRow(band, 1), bitmap->PictureRow(static_cast<int>(last)), rowBytes);
  }
  engine::ForEachBand(plan, [&](std::int64_t first, std::int64_t last) { FilterBand(job, first, last); });
}
