// Which of the PNG reader's unfiltering kernels this build runs:
// png_unfilter::kernels is the SSE2 set when SWIRLWARP_SIMD is on and the
// processor has SSE2, else the plain one, which gives the same bytes.
#pragma once

#include "readers/png_unfilter_portable.h"

#if SWIRLWARP_SIMD && defined(__SSE2__)
#define SWIRLWARP_PNG_SSE2 1
#include "readers/png_unfilter_sse2.h"
namespace png_unfilter {
namespace kernels = sse2;
}
#else
#define SWIRLWARP_PNG_SSE2 0
namespace png_unfilter {
namespace kernels = portable;
}
#endif
