// The best sampler as a type (sampler.h says what the row loops ask of one;
// warp.cpp describes the method): the quintic spline through the pixels, first
// low-passed over the target sample's footprint where the map minifies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/warp/edge_rule.h"
#include "convert/warp/sampler.h"

namespace warp::samplers {

// The most points of the spline the radial low-pass sums for a sample.
inline constexpr int kMaxRadialPoints = 129;

// Rings read for the rows of a band and kept for the rows about them: ring
// q in slot q mod the slots' count, tagged with q, so each is read once while
// the rows that sum it come by. Kept while its shape (count, values, key)
// stays; a band's rows change it seldom.
template <class Acc>
class RingSlots {
 public:
  // False when memory runs out.
  bool Fit(int count, std::size_t values, std::int64_t key) noexcept {
    if (count == count_ && values == values_ && key == key_) return true;
    try {
      data_.assign(values * static_cast<std::size_t>(count), Acc(0));
      tags_.assign(static_cast<std::size_t>(count), INT64_MIN);
    } catch (...) {
      count_ = 0;
      return false;
    }
    count_ = count;
    values_ = values;
    key_ = key;
    return true;
  }
  // Ring q's slot; fresh says it holds another ring, to be read now.
  Acc* Slot(std::int64_t q, bool& fresh) noexcept {
    const std::size_t slot = static_cast<std::size_t>(((q % count_) + count_) % count_);
    fresh = tags_[slot] != q;
    tags_[slot] = q;
    return data_.data() + values_ * slot;
  }

 private:
  std::vector<Acc> data_;
  std::vector<std::int64_t> tags_;
  int count_ = 0;
  std::size_t values_ = 0;
  std::int64_t key_ = 0;
};

// F is the sample format (sampler.h): Bytes, or Lanes of floats or doubles.
template <class F>
class BestOf {
 public:
  using Format = F;
  using Out = typename F::Out;
  using Acc = typename F::Acc;
  static constexpr int kL = F::kLanes;
  struct Prepared {
    typename F::Coefficients coefficients;
    // Unrolling into so few columns that a column's footprint covers a
    // whole turn, and into more rows than radii kStep apart: the ring means
    // (each lane as the spline sums them) at radii ringFirst + q ringStep.
    std::vector<Acc> ringMeans;
    double ringFirst = 0, ringStep = 0;
  };
  // The spline's coefficients; wrapping, of the strip smoothed where a disc
  // pixel spans more than two of its samples.
  static bool Prepare(const JobOf<F>& job, int threads, Prepared& prepared) noexcept;

  BestOf(const JobOf<F>& job, const Prepared& prepared) noexcept
      : g_(*job.g),
        target_(job.target),
        map_(*job.map),
        c_(prepared.coefficients),
        prepared_(prepared),
        side_(job.g->clockwise ? -1.0 : 1.0),
        width_(job.g->discWidth),
        height_(job.g->discHeight),
        lastRow_(job.g->stripHeight - 1) {}

  // Takes the row's footprint; a row whose columns span more than a pixel of
  // arc is read round its ring, all at once.
  bool UnrollRow(double rho, Out* out) noexcept;

  [[gnu::always_inline]] void Unroll(double px, double py, double sn, double cs, Out* out) const noexcept {
    Acc sum[F::kSum] = {};
    if (nt_ == 1 && nr_ == 1) {
      F::AddSpline(c_, px, py, Edge::Mirror, Acc(1), sum);
    } else {
      // Unit vectors along the arc and outwards along the radius.
      const double tx = -side_ * cs, ty = sn, rx = -side_ * sn, ry = -cs;
      for (int b = 0; b < nr_; ++b) {
        const double ob = radialOffset_[b];
        const Acc weight = nr_ == 1 ? weight_ : weight_ * radialWeight_[b];
        for (int a = 0; a < nt_; ++a) {
          const double oa = arcWidth_ * ((a + 0.5) / nt_ - 0.5);
          const double qx = std::clamp(px + oa * tx + ob * rx, -2.0, width_ + 1.0);
          const double qy = std::clamp(py + oa * ty + ob * ry, -2.0, height_ + 1.0);
          F::AddSpline(c_, qx, qy, Edge::Mirror, weight, sum);
        }
      }
    }
    F::Store(sum, out);
  }

  [[gnu::always_inline]] void Wrap(double u, double v, Out* out) const noexcept {
    Acc sum[F::kSum] = {};
    if (PastEdgeRows(v)) {
      EdgeRows(u, v, sum);
    } else {
      F::AddSpline(c_, u, v, Edge::Wrap, Acc(1), sum);
    }
    F::Store(sum, out);
  }

  // Four pixels' spline weights in one go; the same bytes as four Wrap calls.
  static constexpr bool kWrapsFour = true;
  // Its rows go round their rings, the plain ones too (no gain in tiles).
  static constexpr bool kUnrollsInTiles = false;

  [[gnu::always_inline]] void WrapFour(const double (&u)[4], const double (&v)[4], const bool (&inside)[4],
                                       Out* out) const noexcept {
    int ix[4] = {0, 0, 0, 0}, iy[4] = {0, 0, 0, 0};
    bool plain[4] = {false, false, false, false};
    Acc tx[4] = {0, 0, 0, 0}, ty[4] = {0, 0, 0, 0};
#pragma GCC unroll 4
    for (int e = 0; e < 4; ++e) {
      if (!inside[e]) continue;
      plain[e] = !PastEdgeRows(v[e]);
      if (!plain[e]) continue;
      ix[e] = FloorIndex(u[e]);
      iy[e] = FloorIndex(v[e]);
      tx[e] = static_cast<Acc>(u[e] - ix[e]);
      ty[e] = static_cast<Acc>(v[e] - iy[e]);
    }
    Acc wx[4][kSplineTaps], wy[4][kSplineTaps];
    std::int16_t fixed[4][kSplineTaps];
    F::Weights4(tx, wx);
    F::Weights4(ty, wy, fixed);
    for (int e = 0; e < 4; ++e, out += kL) {
      if (!inside[e]) continue;
      Acc sum[F::kSum] = {};
      if (plain[e]) {
        F::SplineAt(c_, ix[e], iy[e], wx[e], wy[e], Edge::Wrap, sum, fixed[e]);
      } else {
        EdgeRows(u[e], v[e], sum);
      }
      F::Store(sum, out);
    }
  }

 private:
  // Wrapping past the last row's centre inside R, or inside the first row's
  // centre outside r0 > 0: a strip of one row has no second to carry on from.
  bool PastEdgeRows(double v) const noexcept {
    return (v > lastRow_ && lastRow_ >= 1) || (v < 0 && g_.inner > 0 && lastRow_ >= 1);
  }
  // There the spline is carried on along the radius from the last two rows
  // (or the first two), not mirrored about the last.
  void EdgeRows(double u, double v, Acc* sum) const noexcept {
    if (v > lastRow_) {
      const Acc d = static_cast<Acc>(v - lastRow_);
      F::AddSpline(c_, u, lastRow_, Edge::Wrap, Acc(1) + d, sum);
      F::AddSpline(c_, u, lastRow_ - 1, Edge::Wrap, -d, sum);
    } else {
      const Acc d = static_cast<Acc>(-v);
      F::AddSpline(c_, u, 0, Edge::Wrap, Acc(1) + d, sum);
      F::AddSpline(c_, u, 1, Edge::Wrap, -d, sum);
    }
  }
  bool UnrollRing(double rho, Out* out) noexcept;
  // A row whose samples each read the spline at one point: four at a time.
  void UnrollPlain(double rho, Out* out) const noexcept;
  bool UnrollShared(double rho, Out* out) noexcept;
  // A row whose columns' footprints each cover a whole turn: every column
  // inside the picture is the mean of the ring.
  void UnrollWholeTurn(double rho, Out* out) const noexcept;

  const Geometry& g_;
  const typename F::Target target_;
  const Map& map_;
  const typename F::Coefficients& c_;
  const Prepared& prepared_;
  const double side_, width_, height_, lastRow_;
  // The current strip row's footprint: nt x nr points of the spline, nt
  // spread arcWidth_ along the arc, each weighed weight_, by the radial
  // low-pass's nr points (offsets outwards, in pixels, and weights summing to
  // 1; best_sampler.cpp's RadialLowPass).
  int nt_ = 1, nr_ = 1;
  double arcWidth_ = 0;
  Acc weight_ = 1;
  double radialOffset_[kMaxRadialPoints] = {};
  Acc radialWeight_[kMaxRadialPoints] = {};
  int perRow_ = 0;  // the radial low-pass's points a row apart, when rows share them
  std::vector<Acc> fine_, kernel_;  // UnrollRing's
  template <class Fill>
  bool SharedRadialRings(double rho, std::int64_t count, const Fill& fill, Acc* ring) noexcept;
  RingSlots<Acc> fineRings_;  // UnrollRing's rings along the radius
  RingSlots<Acc> shared_;     // UnrollShared's rings
};

using Best = BestOf<Bytes>;

}  // namespace warp::samplers
