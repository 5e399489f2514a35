// The general polar warp in three pieces kept apart: the geometry as a
// coordinate map (geometry.h), a sampler chosen once per call as a type
// (sampler.h, best_sampler.h; RunFor below picks it) and the edge rule
// (edge_rule.h). The row loops here put them together.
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
// Edge rule (written out in edge_rule.h): black outside the disc picture
// unrolling, outside the annulus r0 <= rho <= R wrapping; inside, the taps
// read across the seam and repeat the last row or column. The best sampler
// carries the last two rows on along the radius for the half row between the
// last row's centre and R (and the first row's and r0 > 0).
//
// The best sampler, one fixed method. Everywhere it reads the quintic spline
// through the pixels (a B-spline of degree 5 on prefiltered coefficients,
// 6 x 6 taps: it reproduces the picture at its own pixels and passes more of
// what lies below the pixels' Nyquist than the cubic one or an 8 x 8
// windowed sinc).
// Where the map minifies it first low-passes over the target sample's
// footprint, of s source samples, with Lanczos-3 at the scale
// 0.9 sqrt(s^2 - 1) (sampler.h), which grows from nothing at s = 1, so no ring
// marks where it starts:
//   unrolling, along the arc: a strip column spans s = 2 pi rho / A pixels.
//     The ring of radius rho is read at ceil(s) points per column, at most a
//     pixel apart, and each column is the low-passed sum of the points about
//     it, across the seam.
//   unrolling, along the radius: strip rows d rho / di = s > 1 pixels apart.
//     Each sample (each fine point of the ring above, each ring mean of a
//     strip so narrow that a column covers the whole turn) is the sum of
//     points along its radius, at most a pixel apart, weighed by Lanczos-3 at
//     the scale sqrt(s^2 - 1) (kRadialSharpness 1, not 0.9: at 0.9 rows two
//     pixels apart would keep a fifth of rings at 1.5 x their Nyquist), the
//     box of s pixels once it would reach past 64 pixels. The points lie s / n
//     apart (n whole): where a row's samples are each within a pixel of arc,
//     they lie on rings n a row, each read once and shared by its rows.
//   wrapping, a disc pixel at rho spans A / (2 pi rho) strip columns and
//     1 / (d rho / di) rows, both counted as half (a strip is taken to sample
//     the disc twice as densely as its pixels: a default strip, R = B / 2,
//     does along the radius, and a round trip stays sharp). Each strip row is
//     low-passed along its length (periodic) and each column across the rows
//     before the spline, with the footprint's box (its area) once Lanczos
//     would reach past 64 samples, near the centre. Its kernel is the
//     strip's samples themselves until the scale passes one sample (there
//     Lanczos-3 at the samples is the sample alone; below, its first
//     neighbours go negative and it would raise what it should smooth).
#include "convert/warp/warp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "base/picture_limits.h"
#include "convert/parallel.h"
#include "convert/warp/best_sampler.h"
#include "convert/warp/edge_rule.h"
#include "convert/warp/geometry.h"
#include "convert/warp/run.h"
#include "convert/warp/sampler.h"
#include "image/dib.h"

namespace warp {

namespace {

constexpr std::uint64_t kMaxPixels = kMaxPicturePixels;

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

bool SizeFits(std::int64_t w, std::int64_t h) noexcept {
  return w > 0 && h > 0 && w <= static_cast<std::int64_t>(kMaxPixels) && h <= static_cast<std::int64_t>(kMaxPixels) &&
         static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxPixels;
}

// The row loops, compiled once per sampler S and sample format S::Format
// (sampler.h): the geometry gives each sample its position, the edge rule
// says whether it reads nothing, else S reads it. Each makes its own sampler,
// so the wrapping one is never handed to code out of line and its fields can
// stay in registers. False when a band's row buffer finds no memory.

// Unrolling: strip rows [first, last), each sample at its disc point.
template <class S>
bool UnrollRows(const JobOf<typename S::Format>& job, const typename S::Prepared& prepared, std::int64_t first,
                std::int64_t last) noexcept {
  using F = typename S::Format;
  typename F::Rows rows(job.target);
  if (!rows.ok()) return false;
  S sampler(job, prepared);
  const Geometry& g = *job.g;
  const UnrollMap& m = job.map->unroll;
  const EdgeRule edge(g);
  const double side = g.clockwise ? -1.0 : 1.0;
  const double cx = g.cx, cy = g.cy;
  const int width = g.stripWidth;
  double sineBuffer[UnrollMap::kChunk], cosineBuffer[UnrollMap::kChunk];
  // A sampler whose samples are each a read of one position goes in tiles
  // of 16 radii by 64 angles: a strip row's ring crosses the whole disc
  // picture, too many pages and lines to be cached still for the next row.
  // Only where rows are written in place; the same samples.
  constexpr bool kTiles = S::kUnrollsInTiles && F::kRowsInPlace;
  constexpr int kTileRows = 16, kTileColumns = 64;
  static_assert(kTileColumns <= UnrollMap::kChunk);
  std::int64_t pending[kTileRows];
  double pendingRadii[kTileRows];
  int pendingCount = 0;
  const auto flush = [&]() noexcept {
    if (pendingCount == 0) return;
    for (int j0 = 0; j0 < width; j0 += kTileColumns) {
      const int j1 = std::min(width, j0 + kTileColumns);
      const double* sine = nullptr;
      const double* cosine = nullptr;
      m.Angles(g, j0, j1, sineBuffer, cosineBuffer, sine, cosine);
      for (int r = 0; r < pendingCount; ++r) {
        const double rho = pendingRadii[r];
        typename F::Out* out = rows.Begin(pending[r]) + F::kLanes * static_cast<std::size_t>(j0);
        for (int j = 0; j < j1 - j0; ++j, out += F::kLanes) {
          const double sx = cx - side * rho * sine[j], sy = cy - rho * cosine[j];
          if (edge.Outside(sx, sy)) {
            F::Outside(job.target, out);
            continue;
          }
          sampler.Unroll(sx - 0.5, sy - 0.5, sine[j], cosine[j], out);
        }
      }
    }
    for (int r = 0; r < pendingCount; ++r) rows.End(pending[r]);
    pendingCount = 0;
  };
  for (std::int64_t i = first; i < last; ++i) {
    const double rho = g.RowRadius(static_cast<double>(i));
    typename F::Out* out = rows.Begin(i);
    if (sampler.UnrollRow(rho, out)) {
      rows.End(i);
      continue;
    }
    if constexpr (kTiles) {
      pending[pendingCount] = i;
      pendingRadii[pendingCount] = rho;
      if (++pendingCount == kTileRows) flush();
      continue;
    }
    for (int j0 = 0; j0 < width; j0 += UnrollMap::kChunk) {
      const int j1 = std::min(width, j0 + UnrollMap::kChunk);
      // Locals, which the samples written cannot alias.
      const double* sine = nullptr;
      const double* cosine = nullptr;
      m.Angles(g, j0, j1, sineBuffer, cosineBuffer, sine, cosine);
      for (int j = 0; j < j1 - j0; ++j, out += F::kLanes) {
        const double sn = sine[j], cs = cosine[j];
        const double sx = cx - side * rho * sn, sy = cy - rho * cs;
        if (edge.Outside(sx, sy)) {
          F::Outside(job.target, out);
          continue;
        }
        sampler.Unroll(sx - 0.5, sy - 0.5, sn, cs, out);
      }
    }
    rows.End(i);
  }
  if constexpr (kTiles) flush();
  return true;
}

// Wrapping: disc rows [first, last), each pixel at its strip position (u
// from the map, v from the radius).
template <class S>
bool WrapRows(const JobOf<typename S::Format>& job, const typename S::Prepared& prepared, std::int64_t first,
              std::int64_t last) noexcept {
  using F = typename S::Format;
  constexpr int kL = F::kLanes;
  typename F::Rows rows(job.target);
  if (!rows.ok()) return false;
  S sampler(job, prepared);
  const Geometry& g = *job.g;
  const WrapMap& m = job.map->wrap;
  const EdgeRule edge(g);
  const int width = g.discWidth;
  const double cx = g.cx, cy = g.cy;
  // v = B (rho - r0) / (R - r0) - 1/2, or B ln(rho / r0) / ln(R / r0) - 1/2.
  const bool log = g.log;
  const double rowScale = log ? 0 : g.stripHeight / (g.outer - g.inner);
  const double rowOffset = log ? 0 : -g.inner * rowScale - 0.5;
  const double logScale = log ? g.stripHeight / std::log(g.outer / g.inner) : 0;
  const double logOffset = log ? -std::log(g.inner) * logScale - 0.5 : 0;
  const auto row = [&](double rho) { return log ? logScale * std::log(rho) + logOffset : rho * rowScale + rowOffset; };
  // Columns not stored are worked out a chunk at a time (a multiple of four,
  // so the pixels go in the same fours as from a stored map); always, in
  // double, for samples summed in double.
  using Column = typename F::Acc;
  constexpr bool kOwnColumns = std::is_same_v<Column, double>;
  constexpr int kChunk = 256;
  Column chunk[kChunk];
  // A row of floats not stored is worked out whole, which lets WrapColumns
  // pair the pixels either side of the centre (the same values), unless
  // the row is so long that its buffer would weigh.
  constexpr int kWholeRow = 1 << 16;
  std::unique_ptr<float[]> whole;
  if (!kOwnColumns && !m.stored && width <= kWholeRow) {
    whole.reset(new (std::nothrow) float[static_cast<std::size_t>(width)]);
    if (!whole) return false;
  }
  for (std::int64_t y = first; y < last; ++y) {
    int spanFirst = 0, spanLast = 0;
    std::size_t offset = 0;
    if (m.stored && !kOwnColumns) {
      const WrapMap::Span& span = m.rows[static_cast<std::size_t>(y)];
      spanFirst = span.first;
      spanLast = span.last;
      offset = span.offset;
    } else {
      RowSpan(g, static_cast<int>(y), spanFirst, spanLast);
    }
    typename F::Out* const line = rows.Begin(y);
    // The pixels beyond a row's span lie outside R.
    F::Outside(job.target, line, static_cast<std::size_t>(spanFirst));
    F::Outside(job.target, line + kL * static_cast<std::size_t>(spanLast), static_cast<std::size_t>(width - spanLast));
    const double dy = y + 0.5 - cy;
    if constexpr (!kOwnColumns) {
      if (whole) WrapColumns(g, static_cast<int>(y), spanFirst, spanLast, whole.get());
    }
    for (int x0 = spanFirst; x0 < spanLast; x0 += kChunk) {
      const int x1 = std::min(spanLast, x0 + kChunk);
      const Column* column = chunk;
      if constexpr (!kOwnColumns) {
        if (m.stored) column = m.columns.get() + offset + static_cast<std::size_t>(x0 - spanFirst);
        if (whole) column = whole.get() + (x0 - spanFirst);
      }
      if (kOwnColumns || (!m.stored && !whole)) WrapColumns(g, static_cast<int>(y), x0, x1, chunk);
      typename F::Out* out = line + kL * static_cast<std::size_t>(x0);
      int x = x0;
      if constexpr (S::kWrapsFour) {
        for (; x + 4 <= x1; x += 4, column += 4, out += 4 * kL) {
          double us[4] = {0, 0, 0, 0}, vs[4] = {0, 0, 0, 0};
          bool inside[4] = {false, false, false, false};
#pragma GCC unroll 4
          for (int e = 0; e < 4; ++e) {
            const double dx = x + e + 0.5 - cx;
            const double rho = std::sqrt(dx * dx + dy * dy);
            if (edge.Outside(rho)) {
              F::Outside(job.target, out + kL * e);
              continue;
            }
            inside[e] = true;
            us[e] = column[e];
            vs[e] = row(rho);
          }
          sampler.WrapFour(us, vs, inside, out);
        }
      }
      for (; x < x1; ++x, ++column, out += kL) {
        const double dx = x + 0.5 - cx;
        const double rho = std::sqrt(dx * dx + dy * dy);
        if (edge.Outside(rho)) {
          F::Outside(job.target, out);
          continue;
        }
        sampler.Wrap(*column, row(rho), out);
      }
    }
    rows.End(y);
  }
  return true;
}

// A call's rows with sampler S, in bands over the threads.
template <class S>
bool RunWith(const JobOf<typename S::Format>& job, int threads) noexcept {
  typename S::Prepared prepared;
  if (!S::Prepare(job, threads, prepared)) return false;
  const std::int64_t perThread = engine::RowsPerThread(engine::kHeavyPixelsPerThread, job.g->TargetWidth());
  const bool unrolling = job.g->direction == Direction::PolarToRect;
  std::atomic<bool> failed{false};
  engine::ForEachBand(job.g->TargetHeight(), threads, perThread, [&](std::int64_t first, std::int64_t last) {
    const bool done = unrolling ? UnrollRows<S>(job, prepared, first, last) : WrapRows<S>(job, prepared, first, last);
    if (!done) failed = true;
  });
  return !failed;
}

template <class F>
using Run = bool (*)(const JobOf<F>&, int) noexcept;

// The one place a sampler's name becomes its type; null for none.
template <class F>
Run<F> RunFor(Sampler sampler) noexcept {
  switch (sampler) {
    case Sampler::Nearest: return RunWith<samplers::NearestOf<F>>;
    case Sampler::Linear: return RunWith<samplers::LinearOf<F>>;
    case Sampler::Cubic: return RunWith<samplers::CubicOf<F>>;
    case Sampler::Best: return RunWith<samplers::BestOf<F>>;
  }
  return nullptr;
}

}  // namespace

std::string CheckWarpOptions(const WarpOptions& o, int width, int height) {
  if (!SizeFits(width, height)) {
    return "input size " + std::to_string(width) + "x" + std::to_string(height) + " is empty or above 2^28 pixels";
  }
  if (o.direction != Direction::RectToPolar && o.direction != Direction::PolarToRect) return "unknown direction";
  if (!RunFor<Bytes>(o.sampler)) return "unknown sampler";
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
  const ByteTarget out{target->PictureRow(0), -static_cast<std::ptrdiff_t>(target->stride), 0};
  return RunFor<Bytes>(options.sampler)(Job{&g, map.get(), PixelsOf(*source), out}, threads);
}

void ClearWarpMapCache() noexcept { ClearMaps(); }

template <class F>
bool RunSampler(Sampler sampler, const JobOf<F>& job, int threads) noexcept {
  const Run<F> run = RunFor<F>(sampler);
  return run && run(job, threads);
}

template bool RunSampler<Bytes>(Sampler, const JobOf<Bytes>&, int) noexcept;
template bool RunSampler<Grey>(Sampler, const JobOf<Grey>&, int) noexcept;
template bool RunSampler<Lanes<float, 2>>(Sampler, const JobOf<Lanes<float, 2>>&, int) noexcept;
template bool RunSampler<Lanes<float, 3>>(Sampler, const JobOf<Lanes<float, 3>>&, int) noexcept;
template bool RunSampler<Lanes<float, 4>>(Sampler, const JobOf<Lanes<float, 4>>&, int) noexcept;
template bool RunSampler<Lanes<float, 5>>(Sampler, const JobOf<Lanes<float, 5>>&, int) noexcept;
template bool RunSampler<Lanes<double, 2>>(Sampler, const JobOf<Lanes<double, 2>>&, int) noexcept;
template bool RunSampler<Lanes<double, 3>>(Sampler, const JobOf<Lanes<double, 3>>&, int) noexcept;
template bool RunSampler<Lanes<double, 4>>(Sampler, const JobOf<Lanes<double, 4>>&, int) noexcept;
template bool RunSampler<Lanes<double, 5>>(Sampler, const JobOf<Lanes<double, 5>>&, int) noexcept;

}  // namespace warp
