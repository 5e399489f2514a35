/*
 * The kernel's false return means nothing was written, so the byte loop then does the row from its
 * first pixel.
 */
#include "image/rgb_swap.h"

void SwapRedBluePortable(const std::uint8_t* in, std::uint8_t* out, int width) noexcept {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = in[3 * x + 2];
    out[3 * x + 1] = in[3 * x + 1];
    out[3 * x + 2] = in[3 * x];
  }
}

void SwapRedBlue(const std::uint8_t* in, std::uint8_t* out, int width) noexcept {
  if (!SwapRedBlueSsse3(in, out, width)) SwapRedBluePortable(in, out, width);
}
