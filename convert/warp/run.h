// The general warp's row loops for a sample format other than WarpInto's
// (samples.cpp): one call's job with the given sampler, in bands over the
// threads. False when memory runs out.
#pragma once

#include "convert/warp/sampler.h"
#include "convert/warp/warp.h"

namespace warp {

template <class F>
bool RunSampler(Sampler sampler, const JobOf<F>& job, int threads) noexcept;

}  // namespace warp
