#include "base/freed_memory.h"

#include <malloc.h>

void ReturnFreedBlocksAtOnce() noexcept {
  // Setting the threshold at all turns its raising off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
