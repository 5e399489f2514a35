#include "convert/rect_to_polar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/numerics.h"
#include "convert/parallel.h"
#include "convert/polar_position.h"
#include "convert/vec3.h"
#include "image/dib.h"

using engine::Single;
using engine::Trunc;

namespace {

// The main-pass angle for a pixel dx, dy from the centre, before the turn
// by a quarter: in [0, pi], the same for dy and -dy.
inline double CentreAngle(std::int64_t dx, std::int64_t dy) noexcept {
  Vec3 v;
  v.Set(static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  const Vec3 u = v.Normalized();
  Vec3 axis;
  axis.Set(1.0f, 0.0f, 0.0f);
  return AngleBetween(axis, u);
}

inline std::int64_t SourceColumn(double theta0, bool upperHalf, int width) noexcept {
  double theta = upperHalf ? theta0 : engine::kTwoPi - theta0;
  theta = theta - engine::kHalfPi;
  if (theta < 0) theta = theta + engine::kTwoPi;
  return Trunc((theta * engine::kInvTwoPi) * width);
}

inline std::int64_t SourceRow(std::int64_t dx, std::int64_t dy, int zoom) noexcept {
  const double r = Single(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  return zoom == 1 ? Trunc(r) : Trunc(r + r);
}

// The same angle as CentreAngle for pixels near enough the centre that dx
// and dy are exact floats and dx² + dy² is exact in a double: the vector's
// length is then the square root already taken for the radius, and the
// constant axis drops out of the dot product and the lengths.
inline double CentreAngleNear(std::int64_t dx, std::int64_t dy, double length) noexcept {
  if (!(length > 0)) return 0;
  const double k = 1.0 / Single(length);
  const double ux = Single(k * static_cast<double>(dx)), uy = Single(k * static_cast<double>(dy));
  const double g = std::sqrt(ux * ux + uy * uy);
  if (!(g > 0)) return 0;
  const double q = ux / Single(g);
  if (q > 1) return 0;
  const double m = Single(q);
  if (m < -1) return engine::kPi;
  return std::acos(m);
}

struct Job {
  const Surface* source;
  Surface* target;
  int zoom;
  int columns;  // target columns written: min of both widths
  int rows;     // target rows written
  bool near;    // every dx, dy suits CentreAngleNear
};

inline void CopyPixel(const Surface& src, std::int64_t sx, std::int64_t sy, std::uint8_t* out) noexcept {
  if (sx >= 0 && sx < src.width && sy >= 0 && sy < src.height) {
    const std::uint8_t* p = src.PictureRow(static_cast<int>(sy)) + sx * 3;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  } else {
    out[0] = out[1] = out[2] = 0;  // CLR_INVALID stores black
  }
}

// Rows hh - p and hh + p share the angle before the turn and the radius (the
// angle depends on dy only through dy²), so each pair is computed once.
void MainPassPairs(const Job& job, std::int64_t first, std::int64_t last) noexcept {
  const Surface& src = *job.source;
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  for (std::int64_t pair = first; pair < last; ++pair) {
    const std::int64_t upper = hh - pair, lower = hh + pair;
    std::uint8_t* outUpper = upper < job.rows ? job.target->PictureRow(static_cast<int>(upper)) : nullptr;
    std::uint8_t* outLower =
        pair > 0 && lower < job.rows ? job.target->PictureRow(static_cast<int>(lower)) : nullptr;
    if (!outUpper && !outLower) continue;
    const std::int64_t dy = -pair;
    for (int j = 0; j < job.columns; ++j) {
      const std::int64_t dx = j - hw;
      const std::int64_t squared = dx * dx + dy * dy;
      const double length = std::sqrt(static_cast<double>(squared));
      const double theta0 = job.near ? CentreAngleNear(dx, dy, length) : CentreAngle(dx, dy);
      const double r = Single(length);
      const std::int64_t sy = job.zoom == 1 ? Trunc(r) : Trunc(r + r);
      if (outUpper) CopyPixel(src, SourceColumn(theta0, true, w), sy, outUpper + 3 * j);
      if (outLower) CopyPixel(src, SourceColumn(theta0, false, w), sy, outLower + 3 * j);
    }
  }
}

// Paints the first and last source columns along their rays, in row order:
// later writes win.
void EdgeColumnPass(const Surface& src, Surface& target, int zoom) noexcept {
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  const double invW = Single(1.0 / w);
  const float a0 = static_cast<float>(((invW * 0) * engine::kTwoPi) - engine::kHalfPi);
  const float a1 = static_cast<float>((((w - 1) * invW) * engine::kTwoPi) - engine::kHalfPi);
  for (int v = 0; v < h; ++v) {
    const float rho = zoom == 1 ? static_cast<float>(v) : static_cast<float>(Single(v) * engine::kHalf);
    PlotPolar(target, GetPixel(src, 0, v), a0, rho, hw, hh, w, h);
    PlotPolar(target, GetPixel(src, w - 1, v), a1, rho, hw, hh, w, h);
  }
}

}  // namespace

SourcePixel RectToPolarSource(int j, int i, int width, int height, int zoom) noexcept {
  const std::int64_t dx = j - (width >> 1), dy = i - (height >> 1);
  return SourcePixel{SourceColumn(CentreAngle(dx, dy), i <= (height >> 1), width), SourceRow(dx, dy, zoom)};
}

void RectToPolar(const Surface* source, Surface* target, int zoom, int threads) noexcept {
  if (!source || !target || !source->bits || !target->bits) return;
  if (source->bitsPerPixel != 24 || target->bitsPerPixel != 24) return;
  if (source->width <= 0 || source->height <= 0) return;
  // Reading and writing one surface would feed written pixels back in.
  Bitmap copy;
  if (source == target) {
    copy = CloneBitmap(source);
    if (!copy) return;
    source = copy.get();
  }
  const int hw = source->width >> 1, hh = source->height >> 1;
  constexpr int kExactFloat = 1 << 24;
  const Job job{source, target, zoom, std::min(source->width, target->width),
                std::min(source->height, target->height), hw < kExactFloat && hh < kExactFloat};
  // Pairs 0 ... hh cover every row: row hh + p exists for p <= H - 1 - hh <= hh.
  const std::int64_t pairsPerThread = engine::RowsPerThread(engine::kHeavyPixelsPerThread, 2 * std::int64_t{job.columns});
  engine::ForEachBand(std::int64_t{hh} + 1, threads, pairsPerThread, [&](std::int64_t first, std::int64_t last) {
    MainPassPairs(job, first, last);
  });
  EdgeColumnPass(*source, *target, zoom);
}
