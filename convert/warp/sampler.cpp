// Cubic B-spline prefilter: the causal and anti-causal recursions with the
// pole z = sqrt(3) - 2 and gain 6 turn samples s into coefficients c whose
// spline sum_k c[k] B3(x - k) equals s at every integer.
#include "convert/warp/sampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "convert/parallel.h"

namespace warp {

namespace {

constexpr double kPole = -0.26794919243112270;  // sqrt(3) - 2
constexpr int kHorizon = 24;                    // kPole^24 < 1e-13
// The row pass keeps twice the final scale: its values stay within
// [-255, 510] and the column pass then has a bit more to work with.
constexpr float kRowScale = 2 * kCoefficientScale;

// One signal of n values, lanes interleaved: value k of lane l at v[k * lanes + l].
void Prefilter(float* v, int n, int lanes, bool periodic) noexcept {
  if (n < 2) return;
  const double z = kPole;
  const auto at = [&](int k, int l) -> float& { return v[static_cast<std::size_t>(k) * lanes + l]; };
  for (int l = 0; l < lanes; ++l) {
    double c0 = 0;
    if (periodic) {
      const int h = std::min(n, kHorizon);
      double zk = 1;
      for (int k = 0; k < h; ++k, zk *= z) c0 += zk * at(k == 0 ? 0 : n - k, l);
      if (n <= kHorizon) c0 /= 1 - std::pow(z, n);
    } else if (n <= kHorizon) {
      const double z2n = std::pow(z, 2 * n - 2);
      double zk = z;
      c0 = at(0, l) + std::pow(z, n - 1) * at(n - 1, l);
      for (int k = 1; k < n - 1; ++k, zk *= z) c0 += (zk + z2n / zk) * at(k, l);
      c0 /= 1 - z2n;
    } else {
      double zk = 1;
      for (int k = 0; k < kHorizon; ++k, zk *= z) c0 += zk * at(k, l);
    }
    at(0, l) = static_cast<float>(c0);
  }
  for (int k = 1; k < n; ++k) {
    for (int l = 0; l < lanes; ++l) at(k, l) = static_cast<float>(at(k, l) + z * at(k - 1, l));
  }
  for (int l = 0; l < lanes; ++l) {
    double last;
    if (periodic) {
      const int h = std::min(n, kHorizon);
      double sum = 0, zk = 1;
      for (int m = 0; m < h; ++m, zk *= z) sum += zk * at((n - 1 + m) % n, l);
      if (n <= kHorizon) sum /= 1 - std::pow(z, n);
      last = -z * sum;
    } else {
      last = z / (z * z - 1) * (at(n - 1, l) + z * at(n - 2, l));
    }
    at(n - 1, l) = static_cast<float>(last);
  }
  for (int k = n - 2; k >= 0; --k) {
    for (int l = 0; l < lanes; ++l) at(k, l) = static_cast<float>(z * (at(k + 1, l) - at(k, l)));
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(n) * lanes; ++k) v[k] *= 6.0f;
}

inline std::int16_t ToShort(float v) noexcept {
  const float r = std::nearbyint(v);
  return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

}  // namespace

bool MakeCoefficients(const Pixels& p, bool wrapX, int threads, Coefficients& out) noexcept {
  const std::size_t values = std::size_t{3} * p.width * p.height;
  out.data.reset(new (std::nothrow) std::int16_t[values]);
  if (!out.data) return false;
  out.width = p.width;
  out.height = p.height;
  std::atomic<bool> failed{false};
  const int w = p.width, h = p.height;
  // Rows: the three channels as three lanes of one signal.
  engine::ForEachBand(h, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, w),
                      [&](std::int64_t first, std::int64_t last) {
    std::vector<float> line;
    try {
      line.resize(std::size_t{3} * w);
    } catch (...) {
      failed = true;
      return;
    }
    for (std::int64_t y = first; y < last; ++y) {
      const std::uint8_t* in = p.Row(static_cast<int>(y));
      for (int k = 0; k < 3 * w; ++k) line[k] = in[k];
      Prefilter(line.data(), w, 3, wrapX);
      std::int16_t* o = out.data.get() + std::size_t{3} * w * y;
      for (int k = 0; k < 3 * w; ++k) o[k] = ToShort(line[k] * kRowScale);
    }
  });
  if (failed) return false;
  // Columns, a tile of them at a time: each tile's values as lanes.
  constexpr int kTile = 64;
  const int tiles = (w + kTile - 1) / kTile;
  engine::ForEachBand(tiles, threads, std::max<std::int64_t>(1, (std::int64_t{1} << 16) / std::max(h, 1)),
                      [&](std::int64_t first, std::int64_t last) {
    std::vector<float> tile;
    try {
      tile.resize(std::size_t{3} * kTile * h);
    } catch (...) {
      failed = true;
      return;
    }
    for (std::int64_t t = first; t < last; ++t) {
      const int x0 = static_cast<int>(t) * kTile, lanes = 3 * std::min(kTile, w - x0);
      for (int y = 0; y < h; ++y) {
        const std::int16_t* row = out.data.get() + std::size_t{3} * w * y + 3 * x0;
        float* o = tile.data() + static_cast<std::size_t>(y) * lanes;
        for (int k = 0; k < lanes; ++k) o[k] = row[k] * (1.0f / kRowScale);
      }
      Prefilter(tile.data(), h, lanes, false);
      for (int y = 0; y < h; ++y) {
        std::int16_t* row = out.data.get() + std::size_t{3} * w * y + 3 * x0;
        const float* in = tile.data() + static_cast<std::size_t>(y) * lanes;
        for (int k = 0; k < lanes; ++k) row[k] = ToShort(in[k] * kCoefficientScale);
      }
    }
  });
  return !failed;
}

}  // namespace warp
