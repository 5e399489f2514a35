// Speed of the conversion engine at full size (4000 x 3000) and at thumbnail
// size (178 x 144), and of the thumbnail resampler.
//
// Every case checks its output once before it is timed. The full-size
// picture is a fixed pseudo-random pattern, or the binary PPM given with
// --picture=FILE (the peers comparison passes the picture it gives the others).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "convert/filters.h"
#include "convert/options.h"
#include "convert/polar_position.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "bench/cpp/ppm_io.h"
#include "image/dib.h"
#include "image/resample.h"

namespace {

std::string picturePath;

Bitmap PatternPicture(int width, int height) {
  Bitmap b = CreateDib24(width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b->PictureRow(y);
    for (int x = 0; x < width * 3; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return b;
}

const Surface& Picture(int width, int height) {
  static Bitmap full, thumb;
  if (width == 4000 && height == 3000) {
    if (!full) full = picturePath.empty() ? PatternPicture(4000, 3000) : bench::ReadPpm(picturePath);
    if (!full || full->width != 4000 || full->height != 3000) {
      std::fprintf(stderr, "engine_bench: %s is not a 4000 x 3000 binary PPM\n", picturePath.c_str());
      std::exit(2);
    }
    return *full;
  }
  if (!thumb || thumb->width != width || thumb->height != height) thumb = PatternPicture(width, height);
  return *thumb;
}

bool SameBytes(const Surface& a, const Surface& b) {
  return a.width == b.width && a.height == b.height && std::memcmp(a.bits.get(), b.bits.get(), a.ByteSize()) == 0;
}

// A threaded conversion must equal the single-threaded one, and sampled
// pixels must come from the source pixel the mapping names.
bool CheckRectToPolar(const Surface& src, int zoom) {
  // Single-threaded without a kept mapping, then threaded with and without.
  Bitmap one = CreateDib24(src.width, src.height), many = CreateDib24(src.width, src.height);
  Bitmap kept = CreateDib24(src.width, src.height);
  ClearPolarMapCache();
  RectToPolar(&src, one.get(), zoom, 1);
  ClearPolarMapCache();
  RectToPolar(&src, many.get(), zoom, 0);
  RectToPolar(&src, kept.get(), zoom, 0);  // the size's second call makes the mapping
  if (!SameBytes(*one, *kept)) return false;
  RectToPolar(&src, kept.get(), zoom, 0);  // and the third goes through it
  if (!SameBytes(*one, *many) || !SameBytes(*one, *kept)) return false;
  for (int i = 0; i < src.height; i += 7) {
    for (int j = 0; j < src.width; j += 5) {
      const SourcePixel p = RectToPolarSource(j, i, src.width, src.height, zoom);
      const bool inside = p.x >= 0 && p.x < src.width && p.y >= 0 && p.y < src.height;
      const COLORREF want = inside ? GetPixel(src, static_cast<int>(p.x), static_cast<int>(p.y)) : 0;
      // Pixels on the edge-column rays are painted over afterwards.
      if (GetPixel(*one, j, i) != want && std::abs(j - src.width / 2) > src.width / 16 + 2) return false;
    }
  }
  return true;
}

bool CheckPolarToRect(const Surface& src) {
  Bitmap one = CreateDib24(src.width, src.height), many = CreateDib24(src.width, src.height);
  PolarToRect(&src, one.get(), 1);
  PolarToRect(&src, many.get(), 0);
  if (!SameBytes(*one, *many)) return false;
  const int w = src.width, h = src.height;
  const double invW = static_cast<float>(1.0 / w);
  for (int i = 0; i < h; i += 7) {
    for (int j = 0; j < w; j += 5) {
      const float a = static_cast<float>(((j * invW) * 6.2831854820251465) - 1.5707963705062866);
      const COLORREF c = SamplePolar(src, a, static_cast<float>(i * 0.5), w >> 1, h >> 1, w, h);
      if (GetPixel(*one, j, i) != (c == CLR_INVALID ? 0 : c)) return false;
    }
  }
  return true;
}

bool CheckFilter(const Surface& src, Filter choice) {
  Bitmap one = CloneBitmap(&src), many = CloneBitmap(&src);
  ApplyFilter(one.get(), choice, 1);
  ApplyFilter(many.get(), choice, 0);
  if (!SameBytes(*one, *many)) return false;
  for (int y = 0; y < src.height; y += 11) {
    for (int x = 0; x < src.width; x += 13) {
      const COLORREF want = choice == Filter::Box ? BoxFilterPixel(src, x, y, src.width, src.height)
                                                 : BilinearFilterPixel(src, x, y, src.width, src.height);
      if (GetPixel(*one, x, y) != want) return false;
    }
  }
  return true;
}

// First: every call is its size's first (the kept mappings and the sizes seen
// are dropped, untimed, before each), which converts without making a
// mapping, as for a picture converted once. Repeated: the mapping of the size
// is kept from the earlier calls, as for Preview then Save or a batch of one
// size.
void RectToPolarCase(benchmark::State& state, bool first) {
  const Surface& src = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int zoom = static_cast<int>(state.range(2));
  ClearPolarMapCache();
  if (!CheckRectToPolar(src, zoom)) {
    state.SkipWithError("rect-to-polar output is wrong");
    return;
  }
  Bitmap out = CreateDib24(src.width, src.height);
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      ClearPolarMapCache();
      state.ResumeTiming();
    }
    RectToPolar(&src, out.get(), zoom);
    benchmark::DoNotOptimize(out->bits.get());
  }
  state.SetItemsProcessed(state.iterations() * src.width * src.height);
}
void BM_RectToPolarFirst(benchmark::State& state) { RectToPolarCase(state, true); }
void BM_RectToPolarRepeated(benchmark::State& state) { RectToPolarCase(state, false); }

void BM_PolarToRect(benchmark::State& state) {
  const Surface& src = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!CheckPolarToRect(src)) {
    state.SkipWithError("polar-to-rect output is wrong");
    return;
  }
  Bitmap out = CreateDib24(src.width, src.height);
  for (auto _ : state) {
    PolarToRect(&src, out.get());
    benchmark::DoNotOptimize(out->bits.get());
  }
  state.SetItemsProcessed(state.iterations() * src.width * src.height);
}

void FilterCase(benchmark::State& state, Filter choice) {
  const Surface& src = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!CheckFilter(src, choice)) {
    state.SkipWithError("filter output is wrong");
    return;
  }
  Bitmap out = CloneBitmap(&src);
  for (auto _ : state) {
    ApplyFilter(out.get(), choice);
    benchmark::DoNotOptimize(out->bits.get());
  }
  state.SetItemsProcessed(state.iterations() * src.width * src.height);
}
void BM_BoxFilter(benchmark::State& state) { FilterCase(state, Filter::Box); }
void BM_BilinearFilter(benchmark::State& state) { FilterCase(state, Filter::Bilinear); }

// Shrinks to the thumbnail size the shell asks for: 4000 x 3000 to 178 x 133,
// 356 x 288 to 178 x 144.
void BM_ResampleBitmap(benchmark::State& state) {
  const int w0 = static_cast<int>(state.range(0)), h0 = static_cast<int>(state.range(1));
  const int w1 = static_cast<int>(state.range(2)), h1 = static_cast<int>(state.range(3));
  Bitmap src = w0 == 4000 ? CloneBitmap(&Picture(w0, h0)) : PatternPicture(w0, h0);
  Bitmap flat = CreateDib24(w0, h0);
  FillRect(*flat, 0, 0, w0, h0, RGB(200, 100, 50));
  Bitmap flatOut = ResampleBitmap(flat.get(), w1, h1);
  Bitmap one = ResampleBitmap(src.get(), w1, h1, 1), many = ResampleBitmap(src.get(), w1, h1, 0);
  bool ok = flatOut && one && many && SameBytes(*one, *many);
  for (int y = 0; ok && y < h1; ++y) {
    for (int x = 0; ok && x < w1; ++x) ok = GetPixel(*flatOut, x, y) == RGB(200, 100, 50);
  }
  if (!ok) {
    state.SkipWithError("resampler output is wrong");
    return;
  }
  for (auto _ : state) {
    Bitmap out = ResampleBitmap(src.get(), w1, h1);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetItemsProcessed(state.iterations() * w0 * h0);
}

BENCHMARK(BM_RectToPolarFirst)->ArgNames({"w", "h", "zoom"})
    ->Args({4000, 3000, 0})->Args({4000, 3000, 1})->Args({178, 144, 0})->Args({178, 144, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RectToPolarRepeated)->ArgNames({"w", "h", "zoom"})
    ->Args({4000, 3000, 0})->Args({4000, 3000, 1})->Args({178, 144, 0})->Args({178, 144, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PolarToRect)->ArgNames({"w", "h"})->Args({4000, 3000})->Args({178, 144})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxFilter)->ArgNames({"w", "h"})->Args({4000, 3000})->Args({178, 144})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearFilter)->ArgNames({"w", "h"})->Args({4000, 3000})->Args({178, 144})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResampleBitmap)->ArgNames({"w0", "h0", "w1", "h1"})
    ->Args({4000, 3000, 178, 133})->Args({356, 288, 178, 144})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int k = 0; k < argc; ++k) {
    if (std::strncmp(argv[k], "--picture=", 10) == 0) {
      picturePath = argv[k] + 10;
    } else {
      rest.push_back(argv[k]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
