// The general warp on any sample an array holds: 8 and 16-bit integers,
// 32 and 64-bit floats, 1 to 4 interleaved channels (grey, grey + alpha,
// RGB, RGBA), with missing samples (NaN in floats, or a mask) and a fill.
//
// The same geometry and samplers as WarpInto (warp.h); 8-bit grey and RGB
// without a mask give WarpInto's bytes. The last channel of a 2- or
// 4-channel picture is straight alpha: colours are sampled premultiplied and
// divided back, so edges keep their colour; where alpha is 0 the colour is 0.
// A missing sample is left out of every kernel that would read it (the other
// taps' weights renormalised); a sample with no valid tap, and every sample
// outside the picture or the disc, is the fill. Integers are rounded half up
// and clamped at the end only; floats are never clamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/warp/warp.h"

namespace warp {

enum class SampleType { U8, U16, F32, F64 };

// Interleaved samples, top row first; rowBytes may be negative or padded.
struct SampleView {
  SampleType type = SampleType::U8;
  int channels = 3;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  int width = 0, height = 0;
  void* data = nullptr;
  std::ptrdiff_t rowBytes = 0;
};

struct SampleOptions {
  // Nonzero bytes are missing samples (every channel); width x height of the
  // source, top row first. Null: none but the NaNs of float data.
  const std::uint8_t* mask = nullptr;
  std::ptrdiff_t maskRowBytes = 0;
  // What missing results and everything outside the picture or the disc
  // hold, in the samples' own units (clamped and rounded for integers).
  double fill = 0.0;
};

// Warps source into target, which has WarpOutputSize's size and the source's
// type and channels. Empty when done, else why not (the options, the views,
// memory, or "stopped" when a StopScope asked; the target is then untouched
// or partly written). threads as WarpInto; the result never depends on it.
//
// A NaN in any channel makes the whole pixel missing. A result is the fill
// where the valid taps' weights sum to (almost) nothing: no valid tap for
// nearest, linear and cubic; for the best sampler, whose spline spreads every
// sample a little way, where they sum to less than a quarter.
std::string WarpSamples(const WarpOptions& options, const SampleView& source, const SampleView& target,
                        const SampleOptions& samples = {}, int threads = 0) noexcept;

}  // namespace warp
