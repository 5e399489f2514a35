// WarpSamples: any sample type through the general warp's row loops and
// samplers (warp.cpp), in one of two formats (sampler.h).
//
// 8-bit grey and RGB without a mask take WarpInto's format, Bytes, or its
// one-channel twin, Grey, so their bytes are WarpInto's (grey as its
// B = G = R). Everything else becomes a
// plane of lanes, L = channels + 1 per pixel, of floats (doubles for 64-bit
// floats): each colour times the alpha (premultiplied; the alpha of an
// integer picture scaled to [0, 1]), the alpha, and last a weight, 1 for a
// valid sample and 0 for a missing one, whose lanes are all 0. Every sampler
// is linear, so it sums the weight as it sums the colours: a normalised
// convolution. A row of sums is then resolved:
//   weight w below the sampler's floor          the fill
//   alpha A = (sum of alpha) / w                (times the integer maximum)
//   colour  = (sum of colour) / (sum of alpha)  with alpha, 0 where A is 0
//           = (sum of colour) / w               without
// and integers are rounded half up and clamped, floats left as they are.
#include "convert/warp/samples.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/split_over_threads.h"
#include "base/surface.h"
#include "convert/parallel.h"
#include "convert/warp/geometry.h"
#include "convert/warp/run.h"
#include "convert/warp/sampler.h"

namespace warp {

namespace {

std::size_t SampleSize(SampleType t) noexcept {
  switch (t) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
    case SampleType::F64: return 8;
  }
  return 0;
}

const char* TypeName(SampleType t) noexcept {
  switch (t) {
    case SampleType::U8: return "uint8";
    case SampleType::U16: return "uint16";
    case SampleType::F32: return "float32";
    case SampleType::F64: return "float64";
  }
  return "unknown";
}

bool IsFloat(SampleType t) noexcept { return t == SampleType::F32 || t == SampleType::F64; }

std::string CheckView(const SampleView& v, const char* which) {
  const std::string name = which;
  if (SampleSize(v.type) == 0) return name + " has an unknown sample type";
  if (v.channels < 1 || v.channels > 4) {
    return name + " has " + std::to_string(v.channels) + " channels; 1 to 4 are taken";
  }
  if (v.width <= 0 || v.height <= 0) {
    return name + " size " + std::to_string(v.width) + "x" + std::to_string(v.height) + " is empty";
  }
  if (!v.data) return name + " has no data";
  const std::uint64_t row = static_cast<std::uint64_t>(v.width) * v.channels * SampleSize(v.type);
  const std::uint64_t step = v.rowBytes < 0 ? -static_cast<std::uint64_t>(v.rowBytes) : v.rowBytes;
  if (v.height > 1 && step < row) {
    return name + " rows of " + std::to_string(v.rowBytes) + " bytes are shorter than a row of " + std::to_string(row);
  }
  return {};
}

// The bytes [first, last) a view's samples lie in.
void Span(const SampleView& v, const std::uint8_t*& first, const std::uint8_t*& last) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(v.data);
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(v.width) * v.channels * SampleSize(v.type);
  const std::ptrdiff_t toLast = v.rowBytes * (v.height - 1);
  first = toLast < 0 ? p + toLast : p;
  last = (toLast < 0 ? p : p + toLast) + row;
}

template <class In>
inline In Load(const std::uint8_t* p) noexcept {
  In v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class Out>
inline void StoreValue(std::uint8_t* p, Out v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

template <class In>
constexpr double kMaxOf = std::is_integral_v<In> ? static_cast<double>(std::numeric_limits<In>::max()) : 1.0;

// Floor of the summed weight below which a result is the fill. The kernels'
// weight is 0 exactly when no tap is valid (kept a hair above, where only
// taps of vanishing weight are); the best sampler's spline rings across a
// missing region's edge, so it fills where the missing samples outweigh a
// quarter of the sum.
double WeightFloor(Sampler s) noexcept { return s == Sampler::Best ? 0.25 : 1e-6; }

// The source's samples as lanes, rows [first, last).
template <class In, class T, int L>
void ToLanes(const SampleView& source, const SampleOptions& samples, T* plane, std::int64_t first, std::int64_t last,
             double& maxAlpha) noexcept {
  constexpr int kC = L - 1;
  constexpr bool kFloat = std::is_floating_point_v<In>;
  const bool alpha = kC == 2 || kC == 4;
  const T alphaScale = static_cast<T>(1.0 / kMaxOf<In>);
  const int w = source.width;
  for (std::int64_t y = first; y < last; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(source.data) + source.rowBytes * y;
    const std::uint8_t* mask = samples.mask ? samples.mask + samples.maskRowBytes * y : nullptr;
    T* out = plane + static_cast<std::size_t>(L) * w * y;
    for (int x = 0; x < w; ++x, out += L, row += kC * sizeof(In)) {
      T c[kC];
      bool missing = mask && mask[x] != 0;
      for (int k = 0; k < kC; ++k) {
        c[k] = static_cast<T>(Load<In>(row + k * sizeof(In)));
        if constexpr (kFloat) missing = missing || std::isnan(c[k]);
      }
      if (missing) {
        for (int l = 0; l < L; ++l) out[l] = 0;
        continue;
      }
      if (alpha) {
        const T a = kFloat ? c[kC - 1] : c[kC - 1] * alphaScale;
        maxAlpha = std::max(maxAlpha, static_cast<double>(std::abs(a)));
        for (int k = 0; k < kC - 1; ++k) out[k] = c[k] * a;
        out[kC - 1] = a;
      } else {
        for (int k = 0; k < kC; ++k) out[k] = c[k];
      }
      out[kC] = 1;
    }
  }
}

struct Resolve {
  SampleView target;
  double fill = 0;
  double weightFloor = 0;
  double alphaFloor = 0;  // floats: an alpha at most this is 0
};

template <class Out, class T>
inline Out ToOut(T v) noexcept {
  if constexpr (std::is_integral_v<Out>) {
    constexpr T kMax = static_cast<T>(std::numeric_limits<Out>::max());
    if (!(v > 0)) return 0;
    if (v >= kMax) return std::numeric_limits<Out>::max();
    return static_cast<Out>(v + T(0.5));
  } else {
    return static_cast<Out>(v);
  }
}

template <class Out, class T, int L>
void ResolveRow(const void* context, std::int64_t y, const T* lanes) noexcept {
  constexpr int kC = L - 1;
  constexpr bool alpha = kC == 2 || kC == 4;
  const Resolve& r = *static_cast<const Resolve*>(context);
  std::uint8_t* row = static_cast<std::uint8_t*>(r.target.data) + r.target.rowBytes * y;
  const T floor = static_cast<T>(r.weightFloor);
  const Out fill = ToOut<Out>(static_cast<T>(r.fill));
  const T alphaMax = static_cast<T>(kMaxOf<Out>);
  const T alphaFloor = static_cast<T>(r.alphaFloor);
  for (int x = 0; x < r.target.width; ++x, lanes += L, row += kC * sizeof(Out)) {
    const T w = lanes[kC];
    Out v[kC];
    if (!(w >= floor)) {
      for (int k = 0; k < kC; ++k) v[k] = fill;
    } else if (alpha) {
      const T a = lanes[kC - 1];
      const Out stored = ToOut<Out>(a / w * alphaMax);
      const bool none = std::is_integral_v<Out> ? stored == 0 : !(a / w > alphaFloor);
      for (int k = 0; k < kC - 1; ++k) v[k] = none ? Out(0) : ToOut<Out>(lanes[k] / a);
      v[kC - 1] = stored;
    } else {
      for (int k = 0; k < kC; ++k) v[k] = ToOut<Out>(lanes[k] / w);
    }
    for (int k = 0; k < kC; ++k) StoreValue(row + k * sizeof(Out), v[k]);
  }
}

template <class T, int L>
std::string RunLanes(const WarpOptions& options, const SampleView& source, const SampleView& target,
                     const SampleOptions& samples, int threads, const Geometry& g, const Map& map) {
  const std::size_t values = static_cast<std::size_t>(L) * source.width * source.height;
  // Every lane is written before it is read; the block comes from
  // AllocZeroed for its huge pages (a fresh plane's page faults were a third
  // of a linear unroll's time), and a fresh mapping costs no zeroing.
  const ByteBuffer planeBlock = AllocZeroed(std::uint64_t{values} * sizeof(T));
  if (!planeBlock) return "out of memory";
  T* const plane = reinterpret_cast<T*>(planeBlock.get());
  std::atomic<std::uint64_t> maxAlphaBits{0};
  engine::ForEachBand(source.height, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, source.width),
                      [&](std::int64_t first, std::int64_t last) {
    double maxAlpha = 0;
    switch (source.type) {
      case SampleType::U8: ToLanes<std::uint8_t, T, L>(source, samples, plane, first, last, maxAlpha); break;
      case SampleType::U16: ToLanes<std::uint16_t, T, L>(source, samples, plane, first, last, maxAlpha); break;
      case SampleType::F32: ToLanes<float, T, L>(source, samples, plane, first, last, maxAlpha); break;
      case SampleType::F64: ToLanes<double, T, L>(source, samples, plane, first, last, maxAlpha); break;
    }
    // Non-negative doubles order as their bits do.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &maxAlpha, sizeof bits);
    std::uint64_t seen = maxAlphaBits.load();
    while (bits > seen && !maxAlphaBits.compare_exchange_weak(seen, bits)) {
    }
  });
  if (StopRequested()) return "stopped";
  double maxAlpha = 0;
  const std::uint64_t bits = maxAlphaBits.load();
  std::memcpy(&maxAlpha, &bits, sizeof maxAlpha);

  Resolve resolve;
  resolve.target = target;
  resolve.fill = samples.fill;
  resolve.weightFloor = WeightFloor(options.sampler);
  // A float alpha a millionth of the picture's largest is taken for 0: the
  // colour divided by it would be noise.
  resolve.alphaFloor = 1e-6 * maxAlpha;
  LaneTarget<T> out;
  out.width = target.width;
  out.context = &resolve;
  switch (target.type) {
    case SampleType::U8: out.resolve = ResolveRow<std::uint8_t, T, L>; break;
    case SampleType::U16: out.resolve = ResolveRow<std::uint16_t, T, L>; break;
    case SampleType::F32: out.resolve = ResolveRow<float, T, L>; break;
    case SampleType::F64: out.resolve = ResolveRow<double, T, L>; break;
  }
  const JobOf<Lanes<T, L>> job{&g, &map, Plane<T, L>{plane, source.width, source.height}, out};
  if (!RunSampler(options.sampler, job, threads)) return "out of memory";
  return {};
}

template <class T>
std::string RunLanesOf(const WarpOptions& options, const SampleView& source, const SampleView& target,
                       const SampleOptions& samples, int threads, const Geometry& g, const Map& map) {
  switch (source.channels) {
    case 1: return RunLanes<T, 2>(options, source, target, samples, threads, g, map);
    case 2: return RunLanes<T, 3>(options, source, target, samples, threads, g, map);
    case 3: return RunLanes<T, 4>(options, source, target, samples, threads, g, map);
    default: return RunLanes<T, 5>(options, source, target, samples, threads, g, map);
  }
}

std::uint8_t FillByte(double fill) noexcept {
  if (!(fill > 0)) return 0;
  if (fill >= 255) return 255;
  return static_cast<std::uint8_t>(fill + 0.5);
}

// 8-bit grey or RGB without a mask: WarpInto's format, or its grey twin.
std::string RunBytes(const WarpOptions& options, const SampleView& source, const SampleView& target,
                     const SampleOptions& samples, int threads, const Geometry& g, const Map& map) {
  const Pixels in{static_cast<const std::uint8_t*>(source.data), source.rowBytes, source.width, source.height};
  const ByteTarget out{static_cast<std::uint8_t*>(target.data), target.rowBytes, FillByte(samples.fill)};
  const bool done = source.channels == 3 ? RunSampler(options.sampler, Job{&g, &map, in, out}, threads)
                                         : RunSampler(options.sampler, JobOf<Grey>{&g, &map, in, out}, threads);
  return done ? std::string() : "out of memory";
}

std::string Warp(const WarpOptions& options, const SampleView& given, const SampleView& target,
                 const SampleOptions& samples, int threads) {
  if (std::string why = CheckView(given, "source"); !why.empty()) return why;
  if (std::string why = CheckView(target, "target"); !why.empty()) return why;
  if (std::string why = CheckWarpOptions(options, given.width, given.height); !why.empty()) return why;
  if (target.type != given.type) {
    return std::string("target holds ") + TypeName(target.type) + ", not the source's " + TypeName(given.type);
  }
  if (target.channels != given.channels) {
    return "target has " + std::to_string(target.channels) + " channels, not the source's " +
           std::to_string(given.channels);
  }
  int outWidth = 0, outHeight = 0;
  WarpOutputSize(options, given.width, given.height, outWidth, outHeight);
  if (target.width != outWidth || target.height != outHeight) {
    return "target size " + std::to_string(target.width) + "x" + std::to_string(target.height) + " is not " +
           std::to_string(outWidth) + "x" + std::to_string(outHeight);
  }
  if (samples.mask && given.height > 1 && std::abs(samples.maskRowBytes) < given.width) {
    return "mask rows of " + std::to_string(samples.maskRowBytes) + " bytes are shorter than the width " +
           std::to_string(given.width);
  }
  if (std::isnan(samples.fill) && !IsFloat(given.type)) {
    return std::string("fill nan cannot be held by ") + TypeName(given.type) + " samples";
  }
  if (threads <= 0) threads = engine::DefaultThreadCount();

  // Reading and writing the same memory would feed written samples back in.
  SampleView source = given;
  std::unique_ptr<std::uint8_t[]> copy;
  const std::uint8_t *inFirst, *inLast, *outFirst, *outLast;
  Span(given, inFirst, inLast);
  Span(target, outFirst, outLast);
  if (inFirst < outLast && outFirst < inLast) {
    const std::size_t row = static_cast<std::size_t>(given.width) * given.channels * SampleSize(given.type);
    copy.reset(new (std::nothrow) std::uint8_t[row * given.height]);
    if (!copy) return "out of memory";
    for (int y = 0; y < given.height; ++y) {
      std::memcpy(copy.get() + row * y, static_cast<const std::uint8_t*>(given.data) + given.rowBytes * y, row);
    }
    source.data = copy.get();
    source.rowBytes = static_cast<std::ptrdiff_t>(row);
  }

  const Geometry g = ResolveGeometry(options, source.width, source.height);
  const std::shared_ptr<const Map> map = MapFor(g, threads);
  if (!map) return "out of memory";
  std::string why;
  if (source.type == SampleType::U8 && (source.channels == 1 || source.channels == 3) && !samples.mask) {
    why = RunBytes(options, source, target, samples, threads, g, *map);
  } else if (source.type == SampleType::F64) {
    why = RunLanesOf<double>(options, source, target, samples, threads, g, *map);
  } else {
    why = RunLanesOf<float>(options, source, target, samples, threads, g, *map);
  }
  if (why.empty() && StopRequested()) return "stopped";
  return why;
}

}  // namespace

std::string WarpSamples(const WarpOptions& options, const SampleView& source, const SampleView& target,
                        const SampleOptions& samples, int threads) noexcept {
  try {
    return Warp(options, source, target, samples, threads);
  } catch (...) {
    return "out of memory";
  }
}

}  // namespace warp
