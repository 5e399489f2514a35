// Speed of the general warp on one 1024 x 768 RGB picture held as 8-bit,
// 16-bit, float32 and float64 samples, unrolled into the default strip and wrapped
// back, with the best and the linear samplers, on the same threads: the
// ratios between the types read off one run. The same picture's grey (its
// first channel) and RGBA (alpha from the second) show the other layouts. The 8-bit picture also goes
// through WarpInto, the path the start of this work had (built with
// SWIRLWARP_BENCH_ONLY_WARPINTO, this file times only that, for a build of
// an older commit beside).
//
// Every case checks its output once before it is timed: the same bytes on
// one thread as on the timed count, and RGB's 16-bit and float results
// within a level and a half of the 8-bit ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "convert/warp/warp.h"
#include "image/dib.h"
#ifndef SWIRLWARP_BENCH_ONLY_WARPINTO
#include "convert/warp/samples.h"
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// Smooth waves with a little noise, R, G, B top row first.
const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> picture = [] {
    std::vector<std::uint8_t> p(std::size_t{3} * kWidth * kHeight);
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          const double v = 120 + 60 * std::sin(x / 23.0 + c) + 40 * std::cos(y / 17.0 - c) + (state >> 28);
          p[(std::size_t{3} * (std::size_t{kWidth} * y + x)) + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
      }
    }
    return p;
  }();
  return picture;
}

warp::WarpOptions Options(bool unroll, warp::Sampler sampler) {
  warp::WarpOptions o;
  o.direction = unroll ? warp::Direction::PolarToRect : warp::Direction::RectToPolar;
  o.sampler = sampler;
  return o;
}

warp::Sampler SamplerOf(std::int64_t k) { return k == 0 ? warp::Sampler::Best : warp::Sampler::Linear; }

Bitmap Surface24() {
  Bitmap b = CreateDib24(kWidth, kHeight);
  const std::vector<std::uint8_t>& p = Picture();
  for (int y = 0; y < kHeight; ++y) std::memcpy(b->PictureRow(y), p.data() + std::size_t{3} * kWidth * y, 3 * kWidth);
  return b;
}

bool SameBytes(const Surface& a, const Surface& b) { return std::memcmp(a.bits.get(), b.bits.get(), a.ByteSize()) == 0; }

// args: unroll (1) or wrap (0), best (0) or linear (1), threads, channels (3).
void BM_WarpInto8(benchmark::State& state) {
  const warp::WarpOptions o = Options(state.range(0) == 1, SamplerOf(state.range(1)));
  const int threads = static_cast<int>(state.range(2));
  Bitmap in = Surface24(), out = CreateDib24(kWidth, kHeight), one = CreateDib24(kWidth, kHeight);
  if (!warp::WarpInto(o, in.get(), one.get(), 1) || !warp::WarpInto(o, in.get(), out.get(), threads) ||
      !SameBytes(*one, *out)) {
    state.SkipWithError("8-bit output differs between thread counts");
    return;
  }
  for (auto _ : state) {
    warp::WarpInto(o, in.get(), out.get(), threads);
    benchmark::DoNotOptimize(out->bits.get());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifndef SWIRLWARP_BENCH_ONLY_WARPINTO

// The picture as `channels` channels: its first (grey), RGB, or RGB and
// an alpha from its second.
template <class T>
std::vector<T> Samples(double scale, int channels) {
  const std::vector<std::uint8_t>& p = Picture();
  const std::size_t pixels = p.size() / 3;
  std::vector<T> s(pixels * channels);
  for (std::size_t k = 0; k < pixels; ++k) {
    for (int c = 0; c < channels; ++c) s[k * channels + c] = static_cast<T>(p[3 * k + (c == 3 ? 1 : c)] * scale);
  }
  return s;
}

template <class T>
warp::SampleView View(std::vector<T>& data, warp::SampleType type, int channels) {
  warp::SampleView v;
  v.type = type;
  v.channels = channels;
  v.width = kWidth;
  v.height = kHeight;
  v.data = data.data();
  v.rowBytes = static_cast<std::ptrdiff_t>(channels * kWidth * sizeof(T));
  return v;
}

// One type: T samples of the picture times scale (what a level is).
template <class T>
void WarpSamplesCase(benchmark::State& state, warp::SampleType type, double scale) {
  const warp::WarpOptions o = Options(state.range(0) == 1, SamplerOf(state.range(1)));
  const int threads = static_cast<int>(state.range(2)), channels = static_cast<int>(state.range(3));
  std::vector<T> in = Samples<T>(scale, channels), out(in.size()), one(in.size());
  const warp::SampleView source = View(in, type, channels), target = View(out, type, channels),
                         single = View(one, type, channels);
  bool ok = warp::WarpSamples(o, source, single, {}, 1).empty() && warp::WarpSamples(o, source, target, {}, threads).empty() &&
            std::memcmp(out.data(), one.data(), out.size() * sizeof(T)) == 0;
  // Against the 8-bit warp of the same picture.
  Bitmap in8 = Surface24(), out8 = CreateDib24(kWidth, kHeight);
  ok = ok && warp::WarpInto(o, in8.get(), out8.get(), threads);
  for (int y = 0; ok && channels == 3 && y < kHeight; ++y) {
    const std::uint8_t* row = out8->PictureRow(y);
    for (int k = 0; ok && k < 3 * kWidth; ++k) {
      ok = std::abs(static_cast<double>(out[std::size_t{3} * kWidth * y + k]) / scale - row[k]) <= 1.5;
    }
  }
  if (!ok) {
    state.SkipWithError("output differs between thread counts or from the 8-bit warp");
    return;
  }
  for (auto _ : state) {
    warp::WarpSamples(o, source, target, {}, threads);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_WarpSamples8(benchmark::State& state) { WarpSamplesCase<std::uint8_t>(state, warp::SampleType::U8, 1); }
void BM_WarpSamples16(benchmark::State& state) { WarpSamplesCase<std::uint16_t>(state, warp::SampleType::U16, 257); }
void BM_WarpSamplesF32(benchmark::State& state) { WarpSamplesCase<float>(state, warp::SampleType::F32, 1.0 / 255); }
void BM_WarpSamplesF64(benchmark::State& state) { WarpSamplesCase<double>(state, warp::SampleType::F64, 1.0 / 255); }

#endif

// args: unroll, linear, threads, channels.
void Cases(benchmark::internal::Benchmark* b, std::initializer_list<int> layouts) {
  b->ArgNames({"unroll", "linear", "threads", "channels"});
  for (int channels : layouts) {
    for (int threads : {1, 4}) {
      for (int unroll : {1, 0}) {
        for (int linear : {0, 1}) b->Args({unroll, linear, threads, channels});
      }
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_WarpInto8)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {3}); });
#ifndef SWIRLWARP_BENCH_ONLY_WARPINTO
BENCHMARK(BM_WarpSamples8)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {3, 1, 4}); });
BENCHMARK(BM_WarpSamples16)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {3, 1, 4}); });
BENCHMARK(BM_WarpSamplesF32)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {3, 1, 4}); });
BENCHMARK(BM_WarpSamplesF64)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {3}); });
#endif

}  // namespace

BENCHMARK_MAIN();
