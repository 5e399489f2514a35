#include "convert/warp/best_sampler.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "convert/parallel.h"

namespace warp::samplers {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;
// Sub-samples of a footprint per axis: half-pixel spacing up to this many.
constexpr int kMaxFootprint = 64;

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

// Beyond this reach (pixels) the radial low-pass is the footprint's box, as
// the arc's and wrapping's are.
constexpr double kMaxRadialReach = 64;

// The low-pass along the radius for strip rows s pixels apart, as the points
// of the spline it sums: offsets outwards (pixels) and weights summing to 1.
// Lanczos-3 at RadialFootprintWidths' scale, its points at most a pixel
// apart and at most 0.6 of the scale (a short one's response then strays by
// under half a percent from the kernel's own), or the footprint's box once it
// would reach past kMaxRadialReach. The Lanczos points are s / perRow apart,
// perRow a whole number (else 0), so that rows share them.
// One point, offset 0 and weight 1, where rows are a pixel apart or less.
template <class Acc>
int RadialLowPass(double s, double* offset, Acc* weight, int* perRow = nullptr) noexcept {
  if (perRow) *perRow = 0;
  constexpr int kMax = kMaxRadialPoints;
  double sigma = 0, width = 0;
  RadialFootprintWidths(s, sigma, width);
  if (!(sigma > 0)) {
    offset[0] = 0;
    weight[0] = 1;
    return 1;
  }
  double v[kMax];
  int n = 0;
  double total = 0;
  if (3 * sigma <= kMaxRadialReach) {
    const int split = static_cast<int>(std::ceil(s / std::min(1.0, 0.6 * sigma)));
    const double h = s / split;
    if (perRow) *perRow = split;
    const int m = std::min((kMax - 1) / 2, static_cast<int>(std::ceil(3 * sigma / h)) - 1);  // |m h| < 3 sigma
    for (int k = -m; k <= m; ++k, ++n) {
      const double x = k * h / sigma;
      offset[n] = k * h;
      v[n] = std::abs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
      total += v[n];
    }
  } else {
    n = width < kMax ? static_cast<int>(std::ceil(width)) : kMax;  // in double: a huge radius's rows are far apart
    for (int b = 0; b < n; ++b) {
      offset[b] = width * ((b + 0.5) / n - 0.5);
      v[b] = 1;
    }
    total = n;
  }
  for (int b = 0; b < n; ++b) weight[b] = static_cast<Acc>(v[b] / total);
  return n;
}

// How far the radial low-pass for rows s pixels apart reaches (pixels), and
// its number of points.
double RadialReach(double s, int* points = nullptr) noexcept {
  double offset[kMaxRadialPoints];
  double weight[kMaxRadialPoints];
  const int n = RadialLowPass(s, offset, weight);
  if (points) *points = n;
  return std::abs(offset[n - 1]);
}

// Whether the kernel UnrollRing would use for a column spacing of s pixels
// reaches round the whole turn of a strip width columns wide.
bool CoversWholeTurn(double s, int width) noexcept {
  const int k = std::clamp(static_cast<int>(std::ceil(s)), 1, kMaxFootprint);
  double sigma = 0, footprint = 0;
  FootprintWidths(s, sigma, footprint);
  sigma = std::max(sigma / s, 0.5 / k);
  return 2 * 3 * sigma >= width;
}

// The spline's mean over the ring of radius rho, from points half a pixel
// apart, as the spline sums values (F::Store's scale); summed in double
// so that many points lose nothing.
template <class F>
void RingMean(const Geometry& g, const typename F::Coefficients& c, double rho, typename F::Acc* mean) noexcept {
  constexpr int kL = F::kLanes;
  const std::int64_t n = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(2 * kTau * rho)), 16, 1 << 16);
  const double side = g.clockwise ? -1.0 : 1.0;
  const double w = g.discWidth, h = g.discHeight;
  double total[kL] = {};
  for (std::int64_t m0 = 0; m0 < n; m0 += 256) {
    typename F::Acc sum[F::kSum] = {};
    for (std::int64_t m = m0; m < std::min(n, m0 + 256); ++m) {
      const double theta = kTau * (static_cast<double>(m) + 0.5) / static_cast<double>(n);
      const double px = std::clamp(g.cx - side * rho * std::sin(theta) - 0.5, -2.0, w + 1.0);
      const double py = std::clamp(g.cy - rho * std::cos(theta) - 0.5, -2.0, h + 1.0);
      F::AddSpline(c, px, py, Edge::Mirror, typename F::Acc(1), sum);
    }
    for (int k = 0; k < kL; ++k) total[k] += sum[k];
  }
  for (int k = 0; k < kL; ++k) mean[k] = static_cast<typename F::Acc>(total[k] / static_cast<double>(n));
}

// The strip's columns a chunk at a time, [j0, j1), with their angles' sines
// and cosines (from the map, or worked out into buffers of the chunk).
template <class Fn>
[[gnu::always_inline]] inline void ForAngleChunks(const Geometry& g, const UnrollMap& map, Fn&& fn) noexcept {
  double sineBuffer[UnrollMap::kChunk], cosineBuffer[UnrollMap::kChunk];
  for (int j0 = 0; j0 < g.stripWidth; j0 += UnrollMap::kChunk) {
    const int j1 = std::min(g.stripWidth, j0 + UnrollMap::kChunk);
    const double* sine = nullptr;
    const double* cosine = nullptr;
    map.Angles(g, j0, j1, sineBuffer, cosineBuffer, sine, cosine);
    fn(j0, j1, sine, cosine);
  }
}

// The sines and cosines of a ring's fine angles start + step (m + 1/2), in
// turn, each by a small rotation of the last, worked out afresh every 256
// (the turn by step drifts).
class FineAngles {
 public:
  FineAngles(double start, double step) noexcept
      : start_(start), step_(step), c0_(std::cos(step)), s0_(std::sin(step)) {}
  void Next(double& sn, double& cs) noexcept {
    if (sinceExact_ == 0) {
      const double theta = start_ + step_ * (static_cast<double>(m_) + 0.5);
      sn_ = std::sin(theta);
      cs_ = std::cos(theta);
      sinceExact_ = 256;
    }
    --sinceExact_;
    ++m_;
    sn = sn_;
    cs = cs_;
    const double ns = sn_ * c0_ + cs_ * s0_, nc = cs_ * c0_ - sn_ * s0_;
    sn_ = ns;
    cs_ = nc;
  }

 private:
  const double start_, step_, c0_, s0_;
  double sn_ = 0, cs_ = 0;
  std::int64_t m_ = 0;
  int sinceExact_ = 0;
};

// Ring means a quarter pixel apart: the mean changes smoothly with the
// radius, and linear steps between them stay well within a level.
constexpr double kRingStep = 0.25;

}  // namespace

template <class F>
bool BestOf<F>::Prepare(const JobOf<F>& job, int threads, Prepared& prepared) noexcept {
  const Geometry& g = *job.g;
  const bool wrapping = g.direction == Direction::RectToPolar;
  // The footprints, worked out per row (Smoothing::RowFootprint): a table of
  // them would cost 16 bytes a row, five times a one-column strip.
  const Smoothing smoothing{&g};
  if (!MakeCoefficients<F>(job.source, wrapping, threads, prepared.coefficients, wrapping ? &smoothing : nullptr)) {
    return false;
  }
  // A few columns and many rows: one ring mean for each quarter pixel of
  // radius, not one per row.
  // Reaching as far as the rows' radial low-pass reads.
  // (Each row reads as many ring means as its radial low-pass has points.)
  const double first = g.RowRadius(0), last = g.RowRadius(g.stripHeight - 1);
  int perRow = 1;
  const double high = std::max(first, last) + RadialReach(g.RowSpacing(std::max(first, last)), &perRow);
  const double low = std::max(0.0, std::min(first, last) - RadialReach(g.RowSpacing(std::min(first, last))));
  const std::int64_t points = static_cast<std::int64_t>(std::ceil((high - low) / kRingStep)) + 2;
  if (wrapping || points >= std::int64_t{g.stripHeight} * perRow ||
      !CoversWholeTurn(std::max(first, last) * kTau / g.stripWidth, g.stripWidth)) {
    return true;
  }
  try {
    prepared.ringMeans.resize(static_cast<std::size_t>(kL * points));
  } catch (...) {
    return true;  // each row's ring is then averaged on its own
  }
  prepared.ringFirst = low;
  prepared.ringStep = kRingStep;
  engine::ForEachBand(points, threads, 16, [&](std::int64_t q0, std::int64_t q1) {
    for (std::int64_t q = q0; q < q1; ++q) {
      RingMean<F>(g, prepared.coefficients, low + kRingStep * static_cast<double>(q), &prepared.ringMeans[kL * q]);
    }
  });
  return true;
}

template <class F>
void BestOf<F>::UnrollWholeTurn(double rho, Out* out) const noexcept {
  // The ring's mean at radius r (through the centre: r < 0 is the ring of -r).
  const auto meanAt = [&](double r, Acc* mean) {
    r = std::abs(r);
    const std::vector<Acc>& table = prepared_.ringMeans;
    const double at = prepared_.ringStep > 0 ? (r - prepared_.ringFirst) / prepared_.ringStep : -1;
    const std::int64_t q = static_cast<std::int64_t>(std::floor(at));
    if (at >= 0 && kL * (q + 2) <= static_cast<std::int64_t>(table.size())) {
      const Acc t = static_cast<Acc>(at - static_cast<double>(q));
      for (int k = 0; k < kL; ++k) mean[k] = table[kL * q + k] + t * (table[kL * q + kL + k] - table[kL * q + k]);
    } else {
      RingMean<F>(g_, c_, r, mean);
    }
  };
  Acc mean[F::kSum] = {};
  if (nr_ == 1) {
    meanAt(rho, mean);
  } else {
    // The radial low-pass of the ring means: the mean of the low-passed ring.
    for (int b = 0; b < nr_; ++b) {
      Acc at[F::kSum] = {};
      meanAt(rho + radialOffset_[b], at);
      for (int k = 0; k < kL; ++k) mean[k] += radialWeight_[b] * at[k];
    }
  }
  const EdgeRule edge(g_);
  const UnrollMap& map = map_.unroll;
  ForAngleChunks(g_, map, [&](int j0, int j1, const double* sine, const double* cosine) {
    for (int j = 0; j < j1 - j0; ++j, out += kL) {
      if (edge.Outside(g_.cx - side_ * rho * sine[j], g_.cy - rho * cosine[j])) {
        F::Outside(target_, out);
      } else {
        F::Store(mean, out);
      }
    }
  });
}

template <class F>
bool BestOf<F>::UnrollRow(double rho, Out* out) noexcept {
  nt_ = Footprint(rho * kTau / g_.stripWidth, arcWidth_);
  nr_ = RadialLowPass(g_.RowSpacing(rho), radialOffset_, radialWeight_, &perRow_);
  weight_ = Acc(1) / static_cast<Acc>(nt_);
  if (nt_ == 1 && nr_ > 1 && perRow_ > 0 && !g_.log) return UnrollShared(rho, out);
  if (nt_ > 1 && CoversWholeTurn(rho * kTau / g_.stripWidth, g_.stripWidth)) {
    UnrollWholeTurn(rho, out);
    return true;
  }
  if (nt_ == 1 && nr_ == 1) {
    UnrollPlain(rho, out);
    return true;
  }
  // Where memory runs out for the ring, the row's samples are read one by one.
  return nt_ > 1 && UnrollRing(rho, out);
}

// Four samples at a time: their positions, then their spline weights in one
// go, then the taps; the same values as Unroll one by one.
template <class F>
void BestOf<F>::UnrollPlain(double rho, Out* out) const noexcept {
  const Geometry& g = g_;
  const EdgeRule edge(g);
  const UnrollMap& map = map_.unroll;
  ForAngleChunks(g, map, [&](int j0, int j1, const double* sine, const double* cosine) {
    for (int j = 0; j < j1 - j0; j += 4) {
      const int n = std::min(4, j1 - j0 - j);
      bool inside[4] = {false, false, false, false};
      int ix[4] = {0, 0, 0, 0}, iy[4] = {0, 0, 0, 0};
      Acc tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
      for (int e = 0; e < n; ++e) {
        const double sx = g.cx - side_ * rho * sine[j + e], sy = g.cy - rho * cosine[j + e];
        inside[e] = !edge.Outside(sx, sy);
        if (!inside[e]) continue;
        const double px = sx - 0.5, py = sy - 0.5;
        ix[e] = FloorIndex(px);
        iy[e] = FloorIndex(py);
        tx[e] = static_cast<Acc>(px - ix[e]);
        ty[e] = static_cast<Acc>(py - iy[e]);
      }
      Acc wx[4][kSplineTaps], wy[4][kSplineTaps];
      std::int16_t fixed[4][kSplineTaps];
      F::Weights4(tx, wx);
      F::Weights4(ty, wy, fixed);
      for (int e = 0; e < n; ++e, out += kL) {
        if (!inside[e]) {
          F::Outside(target_, out);
          continue;
        }
        // Summed as AddSpline sums its one point.
        Acc v[F::kSum], sum[F::kSum] = {};
        F::SplineAt(c_, ix[e], iy[e], wx[e], wy[e], Edge::Mirror, v, fixed[e]);
        for (int l = 0; l < kL; ++l) sum[l] += Acc(1) * v[l];
        F::Store(sum, out);
      }
    }
  });
}

// One strip row of samples each within a pixel of arc, rows more than a
// pixel apart: the radial low-pass's points lie on rings perRow_ to a row,
// shared by the rows about them, so each ring is read once for the band
// (shared_ holds the last nr_ of them, ring q in slot q mod nr_). A ring's
// points depend on q alone: the same sums however the rows are banded.
template <class F>
bool BestOf<F>::UnrollShared(double rho, Out* out) noexcept {
  const Geometry& g = g_;
  const int width = g.stripWidth, n = perRow_, m = nr_ / 2;
  // A band's rows all share one spacing: fitted once.
  if (!shared_.Fit(nr_, std::size_t{kL} * static_cast<std::size_t>(width), n)) return false;
  const std::int64_t row = std::llround(g.RadiusRow(rho));
  const UnrollMap& map = map_.unroll;
  Acc* slots[kMaxRadialPoints];
  for (int k = -m; k <= m; ++k) {
    bool fresh = false;
    Acc* ring = shared_.Slot(row * n + k, fresh);
    slots[k + m] = ring;
    if (!fresh) continue;
    const std::int64_t q = row * n + k;
    const double r = g.RowRadius(static_cast<double>(q) / n);
    ForAngleChunks(g, map, [&](int j0, int j1, const double* sine, const double* cosine) {
      for (int j = 0; j < j1 - j0; ++j) {
        const double px = std::clamp(g.cx - side_ * r * sine[j] - 0.5, -2.0, width_ + 1.0);
        const double py = std::clamp(g.cy - r * cosine[j] - 0.5, -2.0, height_ + 1.0);
        Acc sum[F::kSum] = {};
        F::AddSpline(c_, px, py, Edge::Mirror, Acc(1), sum);
        Acc* f = ring + std::size_t{kL} * static_cast<std::size_t>(j0 + j);
        for (int l = 0; l < kL; ++l) f[l] = sum[l];
      }
    });
  }
  const EdgeRule edge(g);
  ForAngleChunks(g, map, [&](int j0, int j1, const double* sine, const double* cosine) {
    for (int j = j0; j < j1; ++j, out += kL) {
      if (edge.Outside(g.cx - side_ * rho * sine[j - j0], g.cy - rho * cosine[j - j0])) {
        F::Outside(target_, out);
        continue;
      }
      Acc sum[F::kSum] = {};
      const std::size_t at = std::size_t{kL} * static_cast<std::size_t>(j);
      for (int b = 0; b < nr_; ++b) {
        const Acc w = radialWeight_[b];
        for (int l = 0; l < kL; ++l) sum[l] += w * slots[b][at + l];
      }
      F::Store(sum, out);
    }
  });
  return true;
}

// The row's fine ring summed along the radius from rings shared with the
// rows about it, as UnrollShared shares its rings: ring q (at row q / perRow_)
// read once at the count fine angles while count stays (rows of one band
// change it seldom), slot q mod nr_. A ring depends on q and count alone:
// the same sums however the rows are banded. False where there is nothing to
// share (log spacing, the box) or no memory: then each sample sums its own.
template <class F>
template <class Fill>
bool BestOf<F>::SharedRadialRings(double rho, std::int64_t count, const Fill& fill, Acc* ring) noexcept {
  const Geometry& g = g_;
  const int n = perRow_, m = nr_ / 2;
  if (n <= 0 || g.log) return false;
  // The rings' points lie n a row and count round: the key of both.
  const std::size_t ringValues = static_cast<std::size_t>(kL) * static_cast<std::size_t>(count) + 1;
  if (!fineRings_.Fit(nr_, ringValues, count * kMaxRadialPoints + n)) return false;
  const std::int64_t row = std::llround(g.RadiusRow(rho));
  const Acc* slots[kMaxRadialPoints];
  for (int b = -m; b <= m; ++b) {
    const std::int64_t q = row * n + b;
    bool fresh = false;
    Acc* dest = fineRings_.Slot(q, fresh);
    slots[b + m] = dest;
    if (fresh) fill(g.RowRadius(static_cast<double>(q) / n), dest);
  }
  for (std::int64_t v = 0; v < kL * count; ++v) {
    Acc sum = 0;
    for (int b = 0; b < nr_; ++b) sum += radialWeight_[b] * slots[b][v];
    ring[v] = sum;
  }
  return true;
}

// One strip row where a column spans more than a pixel of arc: the ring of
// radius rho is sampled finely (k samples per column, at most half a pixel
// apart) with the spline, then each column is a weighted sum of the fine
// samples around it.
template <class F>
bool BestOf<F>::UnrollRing(double rho, Out* out) noexcept {
  const Geometry& g = g_;
  const int nr = nr_;
  const double s = rho * kTau / g.stripWidth;
  const int k = std::clamp(static_cast<int>(std::ceil(s)), 1, kMaxFootprint);
  const std::int64_t count = std::int64_t{g.stripWidth} * k;
  double sigma = 0, width = 0;
  FootprintWidths(s, sigma, width);
  sigma = std::max(sigma / s, 0.5 / k);  // in columns
  const double half = 3 * sigma;
  const int reach = static_cast<int>(std::ceil(half * k)) + 1;
  // fine holds kL values per sample (B, G, R for Bytes), from fine sample
  // -reach to count + reach - 1 and one value more (Bytes' kernels write and
  // read four values a sample and drop the fourth): the ends' copies across
  // the seam keep the sums on plain memory.
  const std::int64_t padded = count + 2 * std::int64_t{reach};
  try {
    fine_.resize(static_cast<std::size_t>(kL * padded + 1));
    kernel_.resize(static_cast<std::size_t>(k + 2 * reach));
  } catch (...) {
    return false;
  }
  Acc* const ring = fine_.data() + kL * std::int64_t{reach};
  ring[kL * (count + reach)] = 0;
  const double side = side_;
  const double w = width_, h = height_;
  const double step = kTau / static_cast<double>(count);
  const typename F::Coefficients& coefficients = c_;
  // The ring of the given radius at the count fine angles into dest (kL
  // values a sample and one more): four fine samples at a time, their
  // positions first, then their spline weights in one go, then the taps.
  const auto fill = [&](double radius, Acc* dest) noexcept {
    FineAngles angles(g.start, step);
    for (std::int64_t m0 = 0; m0 < count; m0 += 4) {
      const int n = static_cast<int>(std::min<std::int64_t>(4, count - m0));
      int ix[4] = {0, 0, 0, 0}, iy[4] = {0, 0, 0, 0};
      Acc tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
      for (int e = 0; e < n; ++e) {
        double sn, cs;
        angles.Next(sn, cs);
        const double px = std::clamp(g.cx - side * radius * sn - 0.5, -2.0, w + 1.0);
        const double py = std::clamp(g.cy - radius * cs - 0.5, -2.0, h + 1.0);
        ix[e] = FloorIndex(px);
        iy[e] = FloorIndex(py);
        tx[e] = static_cast<Acc>(px - ix[e]);
        ty[e] = static_cast<Acc>(py - iy[e]);
      }
      Acc wx[4][kSplineTaps], wy[4][kSplineTaps];
      std::int16_t fixed[4][kSplineTaps];
      F::Weights4(tx, wx);
      F::Weights4(ty, wy, fixed);
      // kSum values written: Bytes' fourth is overwritten by the next sample (or a pad).
      for (int e = 0; e < n; ++e) {
        F::SplineAt(coefficients, ix[e], iy[e], wx[e], wy[e], Edge::Mirror, dest + kL * (m0 + e), fixed[e]);
      }
    }
  };
  if (nr == 1) {
    fill(rho, ring);
  } else if (!SharedRadialRings(rho, count, fill, ring)) {
    // Each fine sample sums its own points along the radius.
    FineAngles angles(g.start, step);
    for (std::int64_t m = 0; m < count; ++m) {
      double sn, cs;
      angles.Next(sn, cs);
      const double px = std::clamp(g.cx - side * rho * sn - 0.5, -2.0, w + 1.0);
      const double py = std::clamp(g.cy - rho * cs - 0.5, -2.0, h + 1.0);
      const double rx = -side * sn, ry = -cs;
      Acc sum[F::kSum] = {};
      for (int b = 0; b < nr; ++b) {
        const double ob = radialOffset_[b];
        F::AddSpline(coefficients, std::clamp(px + ob * rx, -2.0, w + 1.0), std::clamp(py + ob * ry, -2.0, h + 1.0),
                     Edge::Mirror, radialWeight_[b], sum);
      }
      Acc* f = ring + kL * m;
      for (int l = 0; l < kL; ++l) f[l] = sum[l];
    }
  }
  // Weights by offset from column j's first fine sample j * k: fine sample
  // j * k + r (r may be negative) lies (r + 1/2) / k - 1/2 columns from j.
  const int lo = -reach, hi = k + reach;
  double total = 0;
  for (int r = lo; r < hi; ++r) {
    const double d = (r + 0.5) / k - 0.5;
    const double v = std::abs(d) < half ? Sinc(d / sigma) * Sinc(d / half) : 0;
    kernel_[static_cast<std::size_t>(r - lo)] = static_cast<Acc>(v);
    total += v;
  }
  for (Acc& v : kernel_) v = static_cast<Acc>(v / total);
  for (int r = 1; r <= reach; ++r) {  // across the seam, possibly more than once round a tiny strip
    std::int64_t before = -r % count, after = (count - 1 + r) % count;
    if (before < 0) before += count;
    std::memcpy(ring - kL * r, ring + kL * before, kL * sizeof(Acc));
    std::memcpy(ring + kL * (count - 1 + r), ring + kL * after, kL * sizeof(Acc));
  }
  // Zero weights at the kernel's ends add nothing: skipped.
  int used0 = 0, used1 = hi - lo;
  while (used0 < used1 && kernel_[static_cast<std::size_t>(used0)] == Acc(0)) ++used0;
  while (used1 > used0 && kernel_[static_cast<std::size_t>(used1 - 1)] == Acc(0)) --used1;
  const EdgeRule edge(g);
  const UnrollMap& map = map_.unroll;
  ForAngleChunks(g, map, [&](int j0, int j1, const double* sine, const double* cosine) {
    int j = j0;
    if constexpr (std::is_same_v<F, Bytes>) {
      // Four columns' sums side by side (their chains of additions overlap);
      // a column outside the picture has its sum made and dropped.
      for (; j + 4 <= j1; j += 4, out += 4 * kL) {
        float sums[16];
        kernels::WeightedSums(ring + kL * (std::int64_t{j} * k + lo + used0), std::ptrdiff_t{kL} * k,
                              kernel_.data() + used0, used1 - used0, 4, sums);
        for (int e = 0; e < 4; ++e) {
          const double sx = g.cx - side * rho * sine[j + e - j0], sy = g.cy - rho * cosine[j + e - j0];
          if (edge.Outside(sx, sy)) {
            F::Outside(target_, out + kL * e);
          } else {
            F::Store(sums + 4 * e, out + kL * e);
          }
        }
      }
    }
    for (; j < j1; ++j, out += kL) {
      const double sx = g.cx - side * rho * sine[j - j0], sy = g.cy - rho * cosine[j - j0];
      if (edge.Outside(sx, sy)) {
        F::Outside(target_, out);
        continue;
      }
      Acc sum[F::kSum];
      F::WeightedSum(ring + kL * (std::int64_t{j} * k + lo + used0), kernel_.data() + used0, used1 - used0, sum);
      F::Store(sum, out);
    }
  });
  return true;
}

template class BestOf<Bytes>;
template class BestOf<Grey>;
template class BestOf<Lanes<float, 2>>;
template class BestOf<Lanes<float, 3>>;
template class BestOf<Lanes<float, 4>>;
template class BestOf<Lanes<float, 5>>;
template class BestOf<Lanes<double, 2>>;
template class BestOf<Lanes<double, 3>>;
template class BestOf<Lanes<double, 4>>;
template class BestOf<Lanes<double, 5>>;

}  // namespace warp::samplers
