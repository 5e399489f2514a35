// Quintic B-spline prefilter: for each of the poles z1 and z2, a causal and
// an anti-causal recursion; with the gain of 120 they turn samples s into
// coefficients c whose spline sum_k c[k] B5(x - k) equals s at every integer.
#include "convert/warp/sampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numbers>
#include <type_traits>
#include <vector>

#include "convert/parallel.h"

namespace warp {

namespace {

// The poles, with the terms after which z^k < 1e-13.
constexpr double kPoles[2] = {-0.43057534709997825, -0.04309628820326328};
constexpr int kHorizons[2] = {36, 10};
constexpr double kGain = 120;
// Beyond this reach (samples) the low-pass is the footprint's box instead.
constexpr double kMaxLanczosReach = 64;


// Lines longer than this are filtered a channel at a time (and the columns'
// tiles of a taller picture hold fewer lanes), so that the buffers of floats
// stay below the picture's size however long the line.
constexpr int kLongLine = 1 << 16;

// The row pass keeps four times the final scale: its values stay within
// [-829, 1084] (7.5 times the swing about the middle at most) and the column
// pass then has more to work with.
constexpr float kRowScale = 4 * kCoefficientScale;

// Columns filtered together, as the lanes of one signal.
constexpr int kColumnTile = 8;

// One pole's recursions over one signal of n >= 2 values, lanes
// interleaved: value k of lane l at v[k * lanes + l]. The coefficients come
// out without the gain, which the caller applies. kLanes > 0 fixes the lane
// count at compile time (the loops then unroll); 0 takes it from lanesAtRun.
template <class T, int kLanes>
void PrefilterPole(T* v, int n, int lanesAtRun, bool periodic, double z, int horizon) noexcept {
  const int lanes = kLanes > 0 ? kLanes : lanesAtRun;
  const T zf = static_cast<T>(z);
  const auto at = [&](int k, int l) -> T& { return v[static_cast<std::size_t>(k) * lanes + l]; };
  for (int l = 0; l < lanes; ++l) {
    double c0 = 0;
    if (periodic) {
      const int h = std::min(n, horizon);
      double zk = 1;
      for (int k = 0; k < h; ++k, zk *= z) c0 += zk * at(k == 0 ? 0 : n - k, l);
      if (n <= horizon) c0 /= 1 - std::pow(z, n);
    } else if (n <= horizon) {
      const double z2n = std::pow(z, 2 * n - 2);
      double zk = z;
      c0 = at(0, l) + std::pow(z, n - 1) * at(n - 1, l);
      for (int k = 1; k < n - 1; ++k, zk *= z) c0 += (zk + z2n / zk) * at(k, l);
      c0 /= 1 - z2n;
    } else {
      double zk = 1;
      for (int k = 0; k < horizon; ++k, zk *= z) c0 += zk * at(k, l);
    }
    at(0, l) = static_cast<T>(c0);
  }
  for (int k = 1; k < n; ++k) {
    T* __restrict cur = v + static_cast<std::size_t>(k) * lanes;
    const T* __restrict prev = cur - lanes;
    for (int l = 0; l < lanes; ++l) cur[l] += zf * prev[l];
  }
  for (int l = 0; l < lanes; ++l) {
    double last;
    if (periodic) {
      const int h = std::min(n, horizon);
      double sum = 0, zk = 1;
      for (int m = 0; m < h; ++m, zk *= z) sum += zk * at((n - 1 + m) % n, l);
      if (n <= horizon) sum /= 1 - std::pow(z, n);
      last = -z * sum;
    } else {
      last = z / (z * z - 1) * (at(n - 1, l) + z * at(n - 2, l));
    }
    at(n - 1, l) = static_cast<T>(last);
  }
  for (int k = n - 2; k >= 0; --k) {
    T* __restrict cur = v + static_cast<std::size_t>(k) * lanes;
    const T* __restrict next = cur + lanes;
    for (int l = 0; l < lanes; ++l) cur[l] = zf * (next[l] - cur[l]);
  }
}

// Both poles over one signal; a single value is its own coefficient.
template <class T, int kLanes>
void Prefilter(T* v, int n, int lanesAtRun, bool periodic) noexcept {
  const int lanes = kLanes > 0 ? kLanes : lanesAtRun;
  if (n < 2) {
    for (int l = 0; l < lanes; ++l) v[l] *= static_cast<T>(1 / kGain);  // the caller's gain gives the value back
    return;
  }
  for (int p = 0; p < 2; ++p) PrefilterPole<T, kLanes>(v, n, lanesAtRun, periodic, kPoles[p], kHorizons[p]);
}

inline std::int16_t ToShort(float v) noexcept {
  v = std::clamp(v, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

// Weights of the low-pass for a footprint of `width` samples: Lanczos-3 at
// scale sigma while it stays short, else a box of the footprint (the area).
template <class T>
void LowPassWeights(double sigma, double width, std::vector<T>& weights, int& reach) {
  weights.clear();
  // Below a sample the kernel's values at the samples are no low-pass (its
  // first neighbours go negative: a boost of up to 1.6 by Nyquist); at 1 they
  // are the sample alone, so the low-pass starts there with no step.
  if (!(sigma > 1)) {
    reach = 0;
    weights.push_back(1.0f);
    return;
  }
  double total = 0;
  if (3 * sigma <= kMaxLanczosReach) {
    reach = static_cast<int>(std::ceil(3 * sigma));
    for (int d = -reach; d <= reach; ++d) {
      const double x = d / sigma;
      const double v = std::abs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
      weights.push_back(static_cast<T>(v));
      total += v;
    }
  } else {
    const double half = std::max(width, 1.0) / 2;
    reach = static_cast<int>(std::ceil(half));
    for (int d = -reach; d <= reach; ++d) {
      // The part of sample d's cell [d - 1/2, d + 1/2) inside [-half, half].
      const double v = std::max(0.0, std::min(d + 0.5, half) - std::max(d - 0.5, -half));
      weights.push_back(static_cast<T>(v));
      total += v;
    }
  }
  for (T& v : weights) v = static_cast<T>(v / total);
}

// A value Smooth reads, as the T a copy into a line would hold: a sample
// as it is, a row pass's int16 coefficient times scale.
template <class T, class In>
inline T ValueOf(In v, T scale) noexcept {
  if constexpr (std::is_same_v<In, std::int16_t>) {
    return static_cast<T>(v) * scale;
  } else {
    return static_cast<T>(v);
  }
}

// out[k] = sum over d of weights[d + reach] in[k + d], lanes interleaved,
// indices beyond the ends wrapped or mirrored. Sample k of in starts at
// in + k * step: a line of T (step = lanes), a row's samples (step: the
// format's lanes) or a column of the row pass's coefficients (step: a row),
// read as the values a copy would hold, so that a line is smoothed into its
// one buffer, not a second.
template <class T, int kLanes, class In>
void SmoothInside(const In* in, std::ptrdiff_t step, T scale, T* out, int lanesAtRun, const T* weights, int reach,
                  int k) noexcept {
  const int lanes = kLanes > 0 ? kLanes : lanesAtRun;
  T* __restrict o = out + static_cast<std::size_t>(k) * lanes;
  for (int l = 0; l < lanes; ++l) o[l] = 0;
  const In* q = in + static_cast<std::ptrdiff_t>(k - reach) * step;
  for (int d = 0; d <= 2 * reach; ++d, q += step) {
    const T w = weights[d];
    for (int l = 0; l < lanes; ++l) o[l] += w * ValueOf<T>(q[l], scale);
  }
}

// SmoothInside for the four samples k ... k + 3 side by side, each summed
// in the same order (their chains of additions then overlap).
template <class T, int kLanes, class In>
void SmoothInsideFour(const In* in, std::ptrdiff_t step, T scale, T* out, const T* weights, int reach,
                      int k) noexcept {
  static_assert(kLanes > 0);
  T o[4][kLanes] = {};
  const In* q = in + static_cast<std::ptrdiff_t>(k - reach) * step;
  for (int d = 0; d <= 2 * reach; ++d, q += step) {
    const T w = weights[d];
    for (int e = 0; e < 4; ++e) {
      for (int l = 0; l < kLanes; ++l) o[e][l] += w * ValueOf<T>(q[e * step + l], scale);
    }
  }
  T* __restrict to = out + static_cast<std::size_t>(k) * kLanes;
  for (int e = 0; e < 4; ++e) {
    for (int l = 0; l < kLanes; ++l) to[e * kLanes + l] = o[e][l];
  }
}

// kPixel and kTile: the lane counts of a row's pixel and of a tile of
// columns, which get loops of their own.
template <class T, int kPixel, int kTile, class In>
void Smooth(const In* in, std::ptrdiff_t step, T scale, T* out, int n, int lanes, const std::vector<T>& weights,
            int reach, bool periodic, int from, int to) noexcept {
  const Edge edge = periodic ? Edge::Wrap : Edge::Mirror;
  for (int k = from; k < to; ++k) {
    if (lanes == kPixel && k + 4 <= to && k - reach >= 0 && k + 3 + reach < n) {
      SmoothInsideFour<T, kPixel>(in, step, scale, out, weights.data(), reach, k);
      k += 3;
      continue;
    }
    if (k - reach >= 0 && k + reach < n) {  // no tap beyond an end: plain memory, the same sums
      if (lanes == kPixel) {
        SmoothInside<T, kPixel>(in, step, scale, out, lanes, weights.data(), reach, k);
      } else if (lanes == kTile) {
        SmoothInside<T, kTile>(in, step, scale, out, lanes, weights.data(), reach, k);
      } else {
        SmoothInside<T, 0>(in, step, scale, out, lanes, weights.data(), reach, k);
      }
      continue;
    }
    T* o = out + static_cast<std::size_t>(k) * lanes;
    for (int l = 0; l < lanes; ++l) o[l] = 0;
    for (int d = -reach; d <= reach; ++d) {
      const T w = weights[static_cast<std::size_t>(d + reach)];
      const In* q = in + static_cast<std::ptrdiff_t>(EdgeIndex(k + d, n, edge)) * step;
      for (int l = 0; l < lanes; ++l) o[l] += w * ValueOf<T>(q[l], scale);
    }
  }
}


// What MakeCoefficients does differently per format: where the
// coefficients live, what the samples are read as, and the scaling of the
// passes' results. Bytes' int16 coefficients keep kRowScale after the row
// pass and kCoefficientScale after the column pass.
template <class F>
struct CoefficientIo;

// Bytes and Grey: int16 coefficients of kChannels a pixel.
template <class F, int kChannels>
struct ByteCoefficientIo {
  using Work = float;
  using Coef = std::int16_t;
  static bool Make(const Pixels& p, typename F::Coefficients& out) noexcept {
    out.data.reset(new (std::nothrow) std::int16_t[std::size_t{kChannels} * p.width * p.height]);
    out.width = p.width;
    out.height = p.height;
    return out.data != nullptr;
  }
  static Coef* Data(typename F::Coefficients& c) noexcept { return c.data.get(); }
  static Coef FromRows(float v) noexcept { return ToShort(v * static_cast<float>(kGain * kRowScale)); }
  static float ToColumns(Coef c) noexcept { return c * (1.0f / kRowScale); }
  static Coef FromColumns(float v) noexcept { return ToShort(v * static_cast<float>(kGain * kCoefficientScale)); }
};

template <>
struct CoefficientIo<Bytes> : ByteCoefficientIo<Bytes, 3> {};
template <>
struct CoefficientIo<Grey> : ByteCoefficientIo<Grey, 1> {};

template <class T, int L>
struct CoefficientIo<Lanes<T, L>> {
  using Work = T;
  using Coef = T;
  static bool Make(const Plane<T, L>& p, typename Lanes<T, L>::Coefficients& out) noexcept {
    out.data = p.data;
    out.width = p.width;
    out.height = p.height;
    return out.data != nullptr;
  }
  static Coef* Data(typename Lanes<T, L>::Coefficients& c) noexcept { return c.data; }
  static Coef FromRows(T v) noexcept { return v * static_cast<T>(kGain); }
  static T ToColumns(Coef c) noexcept { return c; }
  static Coef FromColumns(T v) noexcept { return v * static_cast<T>(kGain); }
};

}  // namespace

void FootprintWidths(double footprint, double& sigma, double& width) noexcept {
  width = footprint;
  sigma = footprint > 1 ? kFootprintSharpness * std::sqrt(footprint * footprint - 1) : 0;
}

void RadialFootprintWidths(double footprint, double& sigma, double& width) noexcept {
  width = footprint;
  sigma = footprint > 1 ? kRadialSharpness * std::sqrt(footprint * footprint - 1) : 0;
}

template <class F>
bool MakeCoefficients(const typename F::Source& p, bool wrapX, int threads, typename F::Coefficients& out,
                      const Smoothing* smoothing) noexcept {
  using Io = CoefficientIo<F>;
  using Work = typename Io::Work;
  using Coef = typename Io::Coef;
  constexpr int kL = F::kLanes;
  if (!Io::Make(p, out)) return false;
  Coef* const data = Io::Data(out);
  std::atomic<bool> failed{false};
  const int w = p.width, h = p.height;
  // Rows: the channels as lanes of one signal (one at a time in a row
  // longer than kLongLine).
  const int rowLanes = w > kLongLine ? 1 : kL;
  engine::ForEachBand(h, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, w),
                      [&](std::int64_t first, std::int64_t last) {
    std::vector<Work> line, weights;
    try {
      // Without smoothing, four rows at a time as 4 kL lanes: the
      // recursions' chains then run side by side (no bigger than a column
      // tile below unless the picture is over twice as wide as high).
      // (A band of fewer rows, one row of a long strip, needs one.)
      line.resize(static_cast<std::size_t>(smoothing || last - first < 4 ? rowLanes : 4 * kL) * w);
    } catch (...) {
      failed = true;
      return;
    }
    std::int64_t y = first;
    if (!smoothing) {
      for (; y + 4 <= last; y += 4) {
        for (int r = 0; r < 4; ++r) {
          const auto* in = p.Row(static_cast<int>(y + r));
          Work* v = line.data() + kL * r;
          for (int k = 0; k < w; ++k, v += 4 * kL, in += kL) {
            for (int c = 0; c < kL; ++c) v[c] = in[c];
          }
        }
        Prefilter<Work, 4 * kL>(line.data(), w, 4 * kL, wrapX);
        for (int r = 0; r < 4; ++r) {
          Coef* o = data + std::size_t{kL} * w * (y + r);
          const Work* v = line.data() + kL * r;
          for (int k = 0; k < w; ++k, v += 4 * kL, o += kL) {
            for (int c = 0; c < kL; ++c) o[c] = Io::FromRows(v[c]);
          }
        }
      }
    }
    // One row, its channels as `lanes` lanes from channel c0 on: all
    // at once, or one at a time in a row so long that three rows of floats
    // would outweigh the picture (each lane's sums are the same either way).
    const auto rowPass = [&](std::int64_t y, int c0, int lanes) -> bool {
      const auto* in = p.Row(static_cast<int>(y)) + c0;
      for (int k = 0; k < w; ++k) {
        for (int c = 0; c < lanes; ++c) line[lanes * k + c] = in[kL * k + c];
      }
      const double footprint = smoothing ? smoothing->RowFootprint(static_cast<int>(y)) : 0;
      if (footprint > 1) {
        double sigma = 0, width = 0;
        FootprintWidths(footprint, sigma, width);
        if (width >= w) {  // the footprint covers the whole row: its mean
          Work mean[kL] = {};
          for (int k = 0; k < w; ++k) {
            for (int c = 0; c < lanes; ++c) mean[c] += line[lanes * k + c];
          }
          for (int k = 0; k < w; ++k) {
            for (int c = 0; c < lanes; ++c) line[lanes * k + c] = mean[c] / w;
          }
        } else if (3 * sigma > kMaxLanczosReach && wrapX) {
          // The box by a running sum round the row: an odd number of whole
          // samples, so it costs the same however wide. Read from the
          // samples (the values line holds), written into line.
          const auto value = [&](int k, int c) { return static_cast<Work>(in[kL * k + c]); };
          const int half = static_cast<int>(std::lround(width)) / 2;
          Work sum[kL] = {};
          for (int d = -half; d <= half; ++d) {
            const int k = EdgeIndex(d, w, Edge::Wrap);
            for (int c = 0; c < lanes; ++c) sum[c] += value(k, c);
          }
          const Work scale = Work(1) / (2 * half + 1);
          for (int k = 0; k < w; ++k) {
            for (int c = 0; c < lanes; ++c) line[lanes * k + c] = sum[c] * scale;
            const int enter = EdgeIndex(k + half + 1, w, Edge::Wrap), leave = EdgeIndex(k - half, w, Edge::Wrap);
            for (int c = 0; c < lanes; ++c) sum[c] += value(enter, c) - value(leave, c);
          }
        } else {
          int reach = 0;
          try {
            LowPassWeights(sigma, width, weights, reach);
          } catch (...) {
            return false;
          }
          Smooth<Work, kL, kL * kColumnTile>(in, kL, Work(1), line.data(), w, lanes, weights, reach, wrapX, 0, w);
        }
      }
      if (lanes == kL) {
        Prefilter<Work, kL>(line.data(), w, kL, wrapX);
      } else {
        Prefilter<Work, 0>(line.data(), w, lanes, wrapX);
      }
      Coef* o = data + std::size_t{kL} * w * y + c0;
      for (int k = 0; k < w; ++k) {
        for (int c = 0; c < lanes; ++c) o[kL * k + c] = Io::FromRows(line[lanes * k + c]);
      }
      return true;
    };
    for (; y < last; ++y) {
      for (int c0 = 0; c0 < kL; c0 += rowLanes) {
        if (!rowPass(y, c0, rowLanes)) {
          failed = true;
          return;
        }
      }
    }
  });
  if (failed) return false;
  // Columns, a tile of them at a time: each tile's values as lanes.
  // Narrow tiles keep each thread's buffer small (peak memory counts them).
  constexpr int kTile = kColumnTile;
  bool smoothColumns = false;
  if (smoothing) {
    for (int y = 0; y < h && !smoothColumns; ++y) smoothColumns = smoothing->ColumnFootprint(y) > 1;
  }
  // A tile's lanes as one signal, or in groups of fewer in a picture taller
  // than kLongLine (each lane's sums are the same either way).
  const int groupLanes = h > kLongLine ? 1 : kL * kTile;
  const int tiles = (w + kTile - 1) / kTile;
  engine::ForEachBand(tiles, threads, std::max<std::int64_t>(1, (std::int64_t{1} << 16) / std::max(h, 1)),
                      [&](std::int64_t first, std::int64_t last) {
    std::vector<Work> tile, weights;
    try {
      // No wider than the picture: a tall column needs a tile of one.
      const std::size_t lanes = static_cast<std::size_t>(std::min(groupLanes, kL * std::min(kTile, w)));
      tile.resize(lanes * h);
    } catch (...) {
      failed = true;
      return;
    }
    for (std::int64_t t = first; t < last; ++t) {
      const int x0 = static_cast<int>(t) * kTile, tileLanes = kL * std::min(kTile, w - x0);
      for (int l0 = 0; l0 < tileLanes; l0 += groupLanes) {
        const int lanes = std::min(groupLanes, tileLanes - l0);
        const Coef* const rows = data + kL * x0 + l0;
        if (!smoothColumns) {
          for (int y = 0; y < h; ++y) {
            const Coef* row = rows + std::size_t{kL} * w * y;
            Work* o = tile.data() + static_cast<std::size_t>(y) * lanes;
            for (int k = 0; k < lanes; ++k) o[k] = Io::ToColumns(row[k]);
          }
        } else {
          // Smoothed from the row pass's values straight into the tile (the
          // tile's columns are written back only after its prefilter).
          for (int y = 0; y < h; ++y) {
            double sigma = 0, width = 0;
            // Capped: only log strips with a tiny inner radius come near it.
            FootprintWidths(std::min(smoothing->ColumnFootprint(y), 2 * kMaxLanczosReach), sigma, width);
            int reach = 0;
            try {
              LowPassWeights(sigma, std::min<double>(width, h), weights, reach);
            } catch (...) {
              failed = true;
              return;
            }
            Smooth<Work, kL, kL * kTile>(rows, std::ptrdiff_t{kL} * w, Io::ToColumns(Coef(1)), tile.data(), h, lanes,
                                         weights, reach, false, y, y + 1);
          }
        }
        if (lanes == kL * kTile) {
          Prefilter<Work, kL * kTile>(tile.data(), h, lanes, false);
        } else {
          Prefilter<Work, 0>(tile.data(), h, lanes, false);
        }
        for (int y = 0; y < h; ++y) {
          Coef* row = data + std::size_t{kL} * w * y + kL * x0 + l0;
          const Work* in = tile.data() + static_cast<std::size_t>(y) * lanes;
          for (int k = 0; k < lanes; ++k) row[k] = Io::FromColumns(in[k]);
        }
      }
    }
  });
  return !failed;
}

template bool MakeCoefficients<Bytes>(const Pixels&, bool, int, Coefficients&, const Smoothing*) noexcept;
template bool MakeCoefficients<Grey>(const Pixels&, bool, int, Grey::Coefficients&, const Smoothing*) noexcept;
#define SWIRLWARP_LANES_COEFFICIENTS(T, L)                                                                       \
  template bool MakeCoefficients<Lanes<T, L>>(const Plane<T, L>&, bool, int, Lanes<T, L>::Coefficients&, \
                                              const Smoothing*) noexcept;
SWIRLWARP_LANES_COEFFICIENTS(float, 2)
SWIRLWARP_LANES_COEFFICIENTS(float, 3)
SWIRLWARP_LANES_COEFFICIENTS(float, 4)
SWIRLWARP_LANES_COEFFICIENTS(float, 5)
SWIRLWARP_LANES_COEFFICIENTS(double, 2)
SWIRLWARP_LANES_COEFFICIENTS(double, 3)
SWIRLWARP_LANES_COEFFICIENTS(double, 4)
SWIRLWARP_LANES_COEFFICIENTS(double, 5)
#undef SWIRLWARP_LANES_COEFFICIENTS

}  // namespace warp
