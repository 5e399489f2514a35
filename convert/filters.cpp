#include "convert/filters.h"

#include <array>
#include <new>
#include <vector>

#include "convert/numerics.h"
#include "convert/options.h"
#include "convert/parallel.h"
#include "image/dib.h"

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

void BoxRows(const Surface& copy, Surface& out, std::int64_t first, std::int64_t last) noexcept {
  const auto& mean = BoxMeans();
  const int w = copy.width, h = copy.height;
  for (std::int64_t y = first; y < last; ++y) {
    const int yi = static_cast<int>(y);
    const std::uint8_t* centre = copy.PictureRow(yi);
    const std::uint8_t* up = copy.PictureRow(yi - 1 < 0 ? 0 : yi - 1);
    const std::uint8_t* down = copy.PictureRow(yi + 1 >= h ? h - 1 : yi + 1);
    std::uint8_t* dst = out.PictureRow(yi);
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
}

void BilinearRows(const Surface& copy, Surface& out, const std::vector<double>& fxs, std::int64_t first,
                  std::int64_t last) noexcept {
  const int w = copy.width, h = copy.height;
  for (std::int64_t y = first; y < last; ++y) {
    const int yi = static_cast<int>(y);
    const double t = static_cast<double>(yi) / h;
    const std::uint8_t* row0 = copy.PictureRow(yi);
    const std::uint8_t* row1 = copy.PictureRow(yi + 1 >= h ? h - 1 : yi + 1);
    std::uint8_t* dst = out.PictureRow(yi);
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
  if (bitmap->width <= 0 || bitmap->height <= 0) return;
  const Bitmap copy = CloneBitmap(bitmap);
  if (!copy) return;
  const Surface& src = *copy;
  if (filterChoice == kFilterBox) {
    engine::ForEachBand(src.height, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, src.width), [&](std::int64_t first, std::int64_t last) {
      BoxRows(src, *bitmap, first, last);
    });
    return;
  }
  std::vector<double> fxs;
  try {
    fxs.resize(static_cast<std::size_t>(src.width));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int x = 0; x < src.width; ++x) fxs[x] = Single(static_cast<double>(x) / src.width);
  engine::ForEachBand(src.height, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, src.width), [&](std::int64_t first, std::int64_t last) {
    BilinearRows(src, *bitmap, fxs, first, last);
  });
}
