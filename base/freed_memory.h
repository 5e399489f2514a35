// How the process hands freed memory back. By default the allocator raises
// its threshold for mapping a block of its own to the size of the largest
// block freed so far (up to 32 MiB): after a picture-sized buffer goes, the
// next buffers of a few MiB come from the heap, and once freed they stay
// resident beside the buffers that follow, a picture's worth or more on top
// of the peak. Each program's entry calls this before it allocates.
#pragma once

// Fixes the threshold at 128 KiB: every larger block is mapped on its own and
// returned to the system the moment it is freed.
void ReturnFreedBlocksAtOnce() noexcept;
