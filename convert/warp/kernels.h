// Which of the general warp's kernels this build runs: warp::kernels is the
// SSE2 set when SWIRLWARP_SIMD is on and the processor has SSE2, else the
// plain one, which gives the same bytes. Only the kernels' files include an
// intrinsics header.
#pragma once

#include "convert/warp/kernels_portable.h"

#if SWIRLWARP_SIMD && defined(__SSE2__)
#define SWIRLWARP_WARP_SSE2 1
#include "convert/warp/kernels_sse2.h"
namespace warp {
namespace kernels = sse2;
}
#else
#define SWIRLWARP_WARP_SSE2 0
namespace warp {
namespace kernels = portable;
}
#endif
