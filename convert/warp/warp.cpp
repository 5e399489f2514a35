// The general polar warp: geometry (geometry.cpp), sampler (sampler.h) and
// edge rule, kept apart.
//
// Coordinates. A picture's pixel (x, y) covers [x, x + 1) x [y, y + 1), so its
// centre is (x + 1/2, y + 1/2); samplers take positions as sample-centred
// indices, (x - 1/2, y - 1/2) for the point (x, y).
//
// Geometry. A disc picture of W x H pixels, a strip of A angles by B radii.
//   centre         (cx, cy) = (W / 2, H / 2) unless given
//   outer radius   R = H / 2 of the disc picture unrolling;
//                  B / 2 of the strip wrapping, or B with zoom; unless given
//   inner radius   r0 (0 unless given), 0 <= r0 < R; log spacing needs r0 > 0
//   strip (j, i)   theta_j = start + 2 pi (j + 1/2) / A
//                  rho_i   = r0 + (R - r0) (i + 1/2) / B
//                  rho_i   = r0 (R / r0)^((i + 1/2) / B)               (log)
//   its point      (cx - rho sin theta, cy - rho cos theta)    counter-clockwise
//                  (cx + rho sin theta, cy - rho cos theta)    clockwise
// so theta = 0 is straight up and grows in the chosen direction on the screen.
// The output size (A x B unrolling, W x H wrapping) is the input's unless given;
// it changes how many samples cover the geometry, never the geometry.
//
// Unrolling samples the disc picture at strip sample (j, i)'s point.
// Wrapping is its inverse: disc pixel (x, y)'s centre, at (dx, dy) from
// (cx, cy), has
//   rho   = sqrt(dx^2 + dy^2)
//   theta = atan2(-dx, -dy) counter-clockwise, atan2(dx, -dy) clockwise
//   strip column u = A ((theta - start) mod 2 pi) / (2 pi) - 1/2
//   strip row    v = B (rho - r0) / (R - r0) - 1/2,   B ln(rho / r0) / ln(R / r0) - 1/2 (log)
// and samples the strip at (u, v).
//
// Edge rule. Unrolling: a point outside [0, W) x [0, H) is black. Wrapping: a
// pixel whose centre lies outside r0 <= rho <= R is black. Inside, kernels
// read across the seam (strip columns are periodic) and repeat the last row
// or column, so no black line or ring appears where the data are there. The
// best sampler carries the last two rows on along the radius for the half row
// between the last row's centre and R (and the first row's and r0 > 0).
//
// The best sampler, one fixed method. Everywhere it reads the cubic spline
// through the pixels (a B-spline on prefiltered coefficients: it reproduces
// the picture at its own pixels and is sharper than any 4 x 4 convolution).
// Where the map minifies it first low-passes over the target sample's
// footprint, of s source samples, with Lanczos-3 at the scale
// 0.9 sqrt(s^2 - 1) (sampler.h), which grows from nothing at s = 1, so no ring
// marks where it starts:
//   unrolling, along the arc: a strip column spans s = 2 pi rho / A pixels.
//     The ring of radius rho is read at ceil(s) points per column, at most a
//     pixel apart, and each column is the low-passed sum of the points about
//     it, across the seam. (Along the radius, d rho / di > 1 pixel per row, a
//     box of sqrt(s^2 - 1) pixels of points is averaged.)
//   wrapping, a disc pixel at rho spans A / (2 pi rho) strip columns and
//     1 / (d rho / di) rows, both counted as half (a strip is taken to sample
//     the disc twice as densely as its pixels: a default strip, R = B / 2,
//     does along the radius, and a round trip stays sharp). Each strip row is
//     low-passed along its length (periodic) and each column across the rows
//     before the spline, with the footprint's box (its area) once Lanczos
//     would reach past 64 samples, near the centre.
#include "convert/warp/warp.h"

#include "base/picture_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <numbers>

#include "convert/parallel.h"
#include "convert/warp/geometry.h"
#include "convert/warp/sampler.h"
#include "image/dib.h"

namespace warp {

namespace {

constexpr std::uint64_t kMaxPixels = kMaxPicturePixels;
constexpr double kTau = 2.0 * std::numbers::pi;
// Sub-samples of a footprint per axis: half-pixel spacing up to this many.
constexpr int kMaxFootprint = 64;

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

bool SizeFits(std::int64_t w, std::int64_t h) noexcept {
  return w > 0 && h > 0 && w <= static_cast<std::int64_t>(kMaxPixels) && h <= static_cast<std::int64_t>(kMaxPixels) &&
         static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxPixels;
}

// Sub-sample count and width (pixels) of a footprint for a spacing of s pixels.
inline int Footprint(double s, double& width) noexcept {
  if (!(s > 1.0)) {
    width = 0;
    return 1;
  }
  width = std::sqrt(s * s - 1.0);
  const double n = std::ceil(2.0 * width);
  return n < 1 ? 1 : n > kMaxFootprint ? kMaxFootprint : static_cast<int>(n);
}

struct Job {
  const Geometry* g;
  const Map* map;
  Sampler sampler;
  Pixels pixels;
  const Coefficients* coefficients;
  Surface* target;
};

// One strip row where a column spans more than a pixel of arc: the ring of
// radius rho is sampled finely (k samples per column, at most half a pixel
// apart) with the spline, then each column is a weighted sum of the fine
// samples around it.
bool UnrollRingRow(const Job& job, std::int64_t i, double rho, int nr, double radialWidth, std::vector<float>& fine,
                   std::vector<float>& kernel) noexcept {
  const Geometry& g = *job.g;
  const double s = rho * kTau / g.stripWidth;
  const int k = std::clamp(static_cast<int>(std::ceil(s)), 1, kMaxFootprint);
  const std::int64_t count = std::int64_t{g.stripWidth} * k;
  double sigma = 0, width = 0;
  FootprintWidths(s, sigma, width);
  sigma = std::max(sigma / s, 0.5 / k);  // in columns
  const double half = 3 * sigma;
  const int reach = static_cast<int>(std::ceil(half * k)) + 1;
  // fine holds B, G, R per sample, from fine sample -reach to
  // count + reach - 1 and one value more (the sums below read four values a
  // sample and drop the fourth): the ends' copies across the seam keep the
  // sums on plain memory.
  const std::int64_t padded = count + 2 * std::int64_t{reach};
  try {
    fine.resize(static_cast<std::size_t>(3 * padded + 1));
    kernel.resize(static_cast<std::size_t>(k + 2 * reach));
  } catch (...) {
    return false;
  }
  float* const ring = fine.data() + 3 * std::int64_t{reach};
  ring[3 * (count + reach)] = 0;
  // kernel[r + reach]: weight of fine sample j * k + (k - 1) / 2 + r ... written for even and odd k alike by offsets.
  const double side = g.clockwise ? -1.0 : 1.0;
  const double w = g.discWidth, h = g.discHeight;
  const double step = kTau / static_cast<double>(count);
  const double c0 = std::cos(step), s0 = std::sin(step);
  double sn = 0, cs = 0;
  int sinceExact = 0;
  const Coefficients& coefficients = *job.coefficients;
  // Four fine samples at a time: their positions first, then their spline
  // weights in one go, then the taps.
  for (std::int64_t m0 = 0; m0 < count; m0 += 4) {
    const int n = static_cast<int>(std::min<std::int64_t>(4, count - m0));
    int ix[4] = {0, 0, 0, 0}, iy[4] = {0, 0, 0, 0};
    alignas(16) float tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
    double px[4], py[4], rx[4], ry[4];
    for (int e = 0; e < n; ++e) {
      if (sinceExact == 0) {  // the turn by step drifts: start afresh now and then
        const double theta = g.start + step * (static_cast<double>(m0 + e) + 0.5);
        sn = std::sin(theta);
        cs = std::cos(theta);
        sinceExact = 256;
      }
      --sinceExact;
      px[e] = std::clamp(g.cx - side * rho * sn - 0.5, -2.0, w + 1.0);
      py[e] = std::clamp(g.cy - rho * cs - 0.5, -2.0, h + 1.0);
      rx[e] = -side * sn;
      ry[e] = -cs;
      ix[e] = FloorIndex(px[e]);
      iy[e] = FloorIndex(py[e]);
      tx[e] = static_cast<float>(px[e] - ix[e]);
      ty[e] = static_cast<float>(py[e] - iy[e]);
      const double ns = sn * c0 + cs * s0, nc = cs * c0 - sn * s0;
      sn = ns;
      cs = nc;
    }
    if (nr == 1) {
      __m128 wx4[4], wy4[4];
      BSplineWeights4(_mm_load_ps(tx), wx4);
      BSplineWeights4(_mm_load_ps(ty), wy4);
      // Transposed: wx4[e], wy4[e] are sample e's four weights.
      _MM_TRANSPOSE4_PS(wx4[0], wx4[1], wx4[2], wx4[3]);
      _MM_TRANSPOSE4_PS(wy4[0], wy4[1], wy4[2], wy4[3]);
      for (int e = 0; e < n; ++e) {
        __m128 v;
        if (TapsInside(coefficients, ix[e] - 1, iy[e] - 1)) {
          v = SplineInside(coefficients, ix[e] - 1, iy[e] - 1, wx4[e], wy4[e]);
        } else {
          alignas(16) float wx[4], wy[4];
          _mm_store_ps(wx, wx4[e]);
          _mm_store_ps(wy, wy4[e]);
          v = SplineAt(coefficients, ix[e], iy[e], wx, wy, Edge::Mirror);
        }
        // Four values stored, the fourth overwritten by the next sample (or a pad).
        _mm_storeu_ps(ring + 3 * (m0 + e), _mm_add_ps(_mm_setzero_ps(), v));
      }
    } else {
      for (int e = 0; e < n; ++e) {
        float sum[3] = {0, 0, 0};
        for (int b = 0; b < nr; ++b) {
          const double ob = radialWidth * ((b + 0.5) / nr - 0.5);
          AddSpline(coefficients, std::clamp(px[e] + ob * rx[e], -2.0, w + 1.0),
                    std::clamp(py[e] + ob * ry[e], -2.0, h + 1.0), Edge::Mirror, 1.0f / nr, sum);
        }
        float* f = ring + 3 * (m0 + e);
        f[0] = sum[0];
        f[1] = sum[1];
        f[2] = sum[2];
      }
    }
  }
  // Weights by offset from column j's first fine sample j * k: fine sample
  // j * k + r (r may be negative) lies (r + 1/2) / k - 1/2 columns from j.
  const int lo = -reach, hi = k + reach;
  double total = 0;
  for (int r = lo; r < hi; ++r) {
    const double d = (r + 0.5) / k - 0.5;
    const double v = std::abs(d) < half ? Sinc(d / sigma) * Sinc(d / half) : 0;
    kernel[static_cast<std::size_t>(r - lo)] = static_cast<float>(v);
    total += v;
  }
  for (float& v : kernel) v = static_cast<float>(v / total);
  for (int r = 1; r <= reach; ++r) {  // across the seam, possibly more than once round a tiny strip
    std::int64_t before = -r % count, after = (count - 1 + r) % count;
    if (before < 0) before += count;
    std::memcpy(ring - 3 * r, ring + 3 * before, 3 * sizeof(float));
    std::memcpy(ring + 3 * (count - 1 + r), ring + 3 * after, 3 * sizeof(float));
  }
  // Zero weights at the kernel's ends add nothing: skipped.
  int used0 = 0, used1 = hi - lo;
  while (used0 < used1 && kernel[static_cast<std::size_t>(used0)] == 0.0f) ++used0;
  while (used1 > used0 && kernel[static_cast<std::size_t>(used1 - 1)] == 0.0f) --used1;
  std::uint8_t* out = job.target->PictureRow(static_cast<int>(i));
  const UnrollMap& map = job.map->unroll;
  for (int j = 0; j < g.stripWidth; ++j, out += 3) {
    const double sx = g.cx - side * rho * map.sine[j], sy = g.cy - rho * map.cosine[j];
    if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    const float* f = ring + 3 * (std::int64_t{j} * k + lo + used0);
    const float* wgt = kernel.data() + used0;
    __m128 acc = _mm_setzero_ps();
    for (int r = used0; r < used1; ++r, f += 3, ++wgt) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(*wgt), _mm_loadu_ps(f)));
    alignas(16) float sum[4];
    _mm_store_ps(sum, acc);
    StoreSpline(sum, out);
  }
  return true;
}

void UnrollRows(const Job& job, std::int64_t first, std::int64_t last) noexcept {
  std::vector<float> fine, kernel;
  const Geometry& g = *job.g;
  const UnrollMap& m = job.map->unroll;
  const double side = g.clockwise ? -1.0 : 1.0;
  const double w = g.discWidth, h = g.discHeight;
  for (std::int64_t i = first; i < last; ++i) {
    const double rho = m.radius[static_cast<std::size_t>(i)];
    std::uint8_t* out = job.target->PictureRow(static_cast<int>(i));
    double arcWidth = 0, radialWidth = 0;
    const int nt = Footprint(rho * kTau / g.stripWidth, arcWidth);
    const int nr = Footprint(g.RowSpacing(rho), radialWidth);
    const float weight = 1.0f / static_cast<float>(nt * nr);
    if (job.sampler == Sampler::Best && nt > 1 && UnrollRingRow(job, i, rho, nr, radialWidth, fine, kernel)) {
      continue;
    }
    for (int j = 0; j < g.stripWidth; ++j, out += 3) {
      const double sn = m.sine[j], cs = m.cosine[j];
      const double sx = g.cx - side * rho * sn, sy = g.cy - rho * cs;
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      const double px = sx - 0.5, py = sy - 0.5;
      switch (job.sampler) {
        case Sampler::Nearest:
          SampleNearest(job.pixels, px, py, Edge::Clamp, out);
          break;
        case Sampler::Linear:
          SampleLinear(job.pixels, px, py, Edge::Clamp, out);
          break;
        case Sampler::Cubic:
          SampleCubic(job.pixels, px, py, Edge::Clamp, out);
          break;
        case Sampler::Best: {
          float sum[3] = {0, 0, 0};
          if (nt == 1 && nr == 1) {
            AddSpline(*job.coefficients, px, py, Edge::Mirror, 1.0f, sum);
          } else {
            // Unit vectors along the arc and outwards along the radius.
            const double tx = -side * cs, ty = sn, rx = -side * sn, ry = -cs;
            for (int b = 0; b < nr; ++b) {
              const double ob = radialWidth * ((b + 0.5) / nr - 0.5);
              for (int a = 0; a < nt; ++a) {
                const double oa = arcWidth * ((a + 0.5) / nt - 0.5);
                const double qx = std::clamp(px + oa * tx + ob * rx, -2.0, w + 1.0);
                const double qy = std::clamp(py + oa * ty + ob * ry, -2.0, h + 1.0);
                AddSpline(*job.coefficients, qx, qy, Edge::Mirror, weight, sum);
              }
            }
          }
          StoreSpline(sum, out);
          break;
        }
      }
    }
  }
}

// The best sampler wrapping, past the last row's centre inside R: carried
// on along the radius from the last two rows, not mirrored about the last;
// likewise inside the first row's centre, outside r0 > 0 (v < 0).
inline void WrapEdgeRows(const Coefficients& c, double u, double v, double lastRow, float* sum) noexcept {
  if (v > lastRow) {
    const float d = static_cast<float>(v - lastRow);
    AddSpline(c, u, lastRow, Edge::Wrap, 1.0f + d, sum);
    AddSpline(c, u, lastRow - 1, Edge::Wrap, -d, sum);
  } else {
    const float d = static_cast<float>(-v);
    AddSpline(c, u, 0, Edge::Wrap, 1.0f + d, sum);
    AddSpline(c, u, 1, Edge::Wrap, -d, sum);
  }
}

void WrapRows(const Job& job, std::int64_t first, std::int64_t last) noexcept {
  const Geometry& g = *job.g;
  const WrapMap& m = job.map->wrap;
  const int width = g.discWidth;
  // v = B (rho - r0) / (R - r0) - 1/2, or B ln(rho / r0) / ln(R / r0) - 1/2.
  const double rowScale = g.log ? 0 : g.stripHeight / (g.outer - g.inner);
  const double rowOffset = g.log ? 0 : -g.inner * rowScale - 0.5;
  const double logScale = g.log ? g.stripHeight / std::log(g.outer / g.inner) : 0;
  const double logOffset = g.log ? -std::log(g.inner) * logScale - 0.5 : 0;
  const double lastRow = g.stripHeight - 1;
  for (std::int64_t y = first; y < last; ++y) {
    const WrapMap::Span& span = m.rows[static_cast<std::size_t>(y)];
    std::uint8_t* row = job.target->PictureRow(static_cast<int>(y));
    std::memset(row, 0, static_cast<std::size_t>(span.first) * 3);
    std::memset(row + 3 * static_cast<std::size_t>(span.last), 0, static_cast<std::size_t>(width - span.last) * 3);
    const float* column = m.columns.get() + span.offset;
    std::uint8_t* out = row + 3 * static_cast<std::size_t>(span.first);
    const double dy = y + 0.5 - g.cy;
    int x = span.first;
    if (job.sampler == Sampler::Best) {
      // Four pixels at a time, their spline weights in one go; those past the
      // first or last row's centre, and the black ones, as below.
      for (; x + 4 <= span.last; x += 4, column += 4) {
        int ix[4] = {0, 0, 0, 0}, iy[4] = {0, 0, 0, 0};
        bool plain[4] = {false, false, false, false};
        double us[4] = {0, 0, 0, 0}, vs[4] = {0, 0, 0, 0};
        alignas(16) float tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
        for (int e = 0; e < 4; ++e) {
          const double u = column[e];
          if (std::isnan(u)) continue;
          const double dx = x + e + 0.5 - g.cx;
          const double rho = std::sqrt(dx * dx + dy * dy);
          const double v = g.log ? logScale * std::log(rho) + logOffset : rho * rowScale + rowOffset;
          us[e] = u;
          vs[e] = v;
          plain[e] = !((v > lastRow && lastRow >= 1) || (v < 0 && g.inner > 0 && lastRow >= 1));
          if (!plain[e]) continue;
          ix[e] = FloorIndex(u);
          iy[e] = FloorIndex(v);
          tx[e] = static_cast<float>(u - ix[e]);
          ty[e] = static_cast<float>(v - iy[e]);
        }
        __m128 wx4[4], wy4[4];
        BSplineWeights4(_mm_load_ps(tx), wx4);
        BSplineWeights4(_mm_load_ps(ty), wy4);
        _MM_TRANSPOSE4_PS(wx4[0], wx4[1], wx4[2], wx4[3]);
        _MM_TRANSPOSE4_PS(wy4[0], wy4[1], wy4[2], wy4[3]);
        for (int e = 0; e < 4; ++e, out += 3) {
          if (std::isnan(static_cast<double>(column[e]))) {
            out[0] = out[1] = out[2] = 0;
            continue;
          }
          alignas(16) float sum[4] = {0, 0, 0, 0};
          if (plain[e]) {
            __m128 value;
            if (TapsInside(*job.coefficients, ix[e] - 1, iy[e] - 1)) {
              value = SplineInside(*job.coefficients, ix[e] - 1, iy[e] - 1, wx4[e], wy4[e]);
            } else {
              alignas(16) float wx[4], wy[4];
              _mm_store_ps(wx, wx4[e]);
              _mm_store_ps(wy, wy4[e]);
              value = SplineAt(*job.coefficients, ix[e], iy[e], wx, wy, Edge::Wrap);
            }
            _mm_store_ps(sum, _mm_add_ps(_mm_setzero_ps(), value));
          } else {
            WrapEdgeRows(*job.coefficients, us[e], vs[e], lastRow, sum);
          }
          StoreSpline(sum, out);
        }
      }
    }
    for (; x < span.last; ++x, ++column, out += 3) {
      const double u = *column;
      if (std::isnan(u)) {
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      const double dx = x + 0.5 - g.cx;
      const double rho = std::sqrt(dx * dx + dy * dy);
      const double v = g.log ? logScale * std::log(rho) + logOffset : rho * rowScale + rowOffset;
      switch (job.sampler) {
        case Sampler::Nearest:
          SampleNearest(job.pixels, u, v, Edge::Wrap, out);
          break;
        case Sampler::Linear:
          SampleLinear(job.pixels, u, v, Edge::Wrap, out);
          break;
        case Sampler::Cubic:
          SampleCubic(job.pixels, u, v, Edge::Wrap, out);
          break;
        case Sampler::Best: {
          float sum[3] = {0, 0, 0};
          if ((v > lastRow && lastRow >= 1) || (v < 0 && g.inner > 0 && lastRow >= 1)) {
            WrapEdgeRows(*job.coefficients, u, v, lastRow, sum);
          } else {
            AddSpline(*job.coefficients, u, v, Edge::Wrap, 1.0f, sum);
          }
          StoreSpline(sum, out);
          break;
        }
      }
    }
  }
}

}  // namespace

std::string CheckWarpOptions(const WarpOptions& o, int width, int height) {
  if (!SizeFits(width, height)) {
    return "input size " + std::to_string(width) + "x" + std::to_string(height) + " is empty or above 2^28 pixels";
  }
  if (o.direction != Direction::RectToPolar && o.direction != Direction::PolarToRect) return "unknown direction";
  if (o.sampler != Sampler::Nearest && o.sampler != Sampler::Linear && o.sampler != Sampler::Cubic &&
      o.sampler != Sampler::Best) {
    return "unknown sampler";
  }
  if ((o.outWidth != 0 || o.outHeight != 0) && !SizeFits(o.outWidth, o.outHeight)) {
    return "size " + std::to_string(o.outWidth) + "x" + std::to_string(o.outHeight) +
           " must be positive and at most 2^28 pixels";
  }
  if (o.hasCentre && !(std::isfinite(o.centreX) && std::isfinite(o.centreY))) {
    return "centre " + Number(o.centreX) + "," + Number(o.centreY) + " is not finite";
  }
  if (o.hasRadius && !(std::isfinite(o.radius) && o.radius > 0)) {
    return "radius " + Number(o.radius) + " must be finite and above 0";
  }
  if (!std::isfinite(o.startAngle)) return "start angle " + Number(o.startAngle) + " is not finite";
  if (!std::isfinite(o.innerRadius) || o.innerRadius < 0) {
    return "inner radius " + Number(o.innerRadius) + " must be finite and at least 0";
  }
  int outWidth = 0, outHeight = 0;
  WarpOutputSize(o, width, height, outWidth, outHeight);
  const Geometry g = ResolveGeometry(o, width, height);
  if (!(o.innerRadius < g.outer)) {
    return "inner radius " + Number(o.innerRadius) + " must be below the outer radius " + Number(g.outer);
  }
  if (o.log && !(o.innerRadius > 0)) return "log spacing needs an inner radius above 0, not " + Number(o.innerRadius);
  return {};
}

void WarpOutputSize(const WarpOptions& o, int width, int height, int& outWidth, int& outHeight) noexcept {
  if (o.outWidth > 0 && o.outHeight > 0) {
    outWidth = o.outWidth;
    outHeight = o.outHeight;
  } else {
    outWidth = width;
    outHeight = height;
  }
}

bool WarpInto(const WarpOptions& options, const Surface* source, Surface* target, int threads) noexcept {
  if (!source || !target || !source->bits || !target->bits) return false;
  if (source->bitsPerPixel != 24 || target->bitsPerPixel != 24) return false;
  try {
    if (!CheckWarpOptions(options, source->width, source->height).empty()) return false;
  } catch (...) {
    return false;
  }
  int outWidth = 0, outHeight = 0;
  WarpOutputSize(options, source->width, source->height, outWidth, outHeight);
  if (target->width != outWidth || target->height != outHeight) return false;
  if (threads <= 0) threads = engine::DefaultThreadCount();

  // Reading and writing one surface would feed written pixels back in.
  Bitmap copy;
  if (source == target) {
    copy = CloneBitmap(source);
    if (!copy) return false;
    source = copy.get();
  }
  const Geometry g = ResolveGeometry(options, source->width, source->height);
  const std::shared_ptr<const Map> map = MapFor(g, threads);
  if (!map) return false;
  Job job{&g, map.get(), options.sampler, PixelsOf(*source), nullptr, target};
  Coefficients coefficients;
  if (options.sampler == Sampler::Best) {
    Smoothing smoothing;
    const bool wrapping = g.direction == Direction::RectToPolar;
    if (wrapping) {
      try {
        smoothing.rowFootprint.resize(static_cast<std::size_t>(g.stripHeight));
        smoothing.columnFootprint.resize(static_cast<std::size_t>(g.stripHeight));
      } catch (...) {
        return false;
      }
      // A disc pixel at radius rho spans A / (2 pi rho) columns and
      // 1 / (d rho / di) rows of the strip, both counted as half: a strip is
      // taken to sample the disc twice as densely as its pixels, as a default
      // strip does along the radius (R = B / 2) and an unrolled one near the
      // centre, so a round trip is not blurred, and smoothing starts where a
      // pixel spans more than two strip samples.
      for (int i = 0; i < g.stripHeight; ++i) {
        const double rho = g.RowRadius(i);
        smoothing.rowFootprint[i] = 0.5 * g.stripWidth / (kTau * rho);
        smoothing.columnFootprint[i] = 0.5 / g.RowSpacing(rho);
      }
    }
    if (!MakeCoefficients(job.pixels, wrapping, threads, coefficients, wrapping ? &smoothing : nullptr)) return false;
    job.coefficients = &coefficients;
  }
  const int rows = target->height;
  const std::int64_t perThread = engine::RowsPerThread(engine::kHeavyPixelsPerThread, target->width);
  if (g.direction == Direction::PolarToRect) {
    engine::ForEachBand(rows, threads, perThread, [&](std::int64_t first, std::int64_t last) { UnrollRows(job, first, last); });
  } else {
    engine::ForEachBand(rows, threads, perThread, [&](std::int64_t first, std::int64_t last) { WrapRows(job, first, last); });
  }
  return true;
}

void ClearWarpMapCache() noexcept { ClearMaps(); }

}  // namespace warp
