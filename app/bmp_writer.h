// The program's one output file: an uncompressed 24-bit BMP.
//
// File header (14 bytes) and BITMAPINFOHEADER (40 bytes), little-endian and
// packed, then the surface's own memory: rows bottom-up, B, G, R, each row
// padded to a multiple of 4 bytes exactly as the surface holds it. Both
// resolution fields say 300 pixels per metre.
//
// The file is written safely: the bytes go to a temporary file in the target's
// folder, which is closed and then renamed over the target, so a failure at
// any point leaves an existing file exactly as it was and no temporary behind.
// When an existing file is replaced, the new one is flushed to the disk
// (fsync) before the rename, so that not even a system crash can cost the old
// picture without the new one in its place. A brand-new target has no old
// data to protect, so it is not flushed: the system writes it back in its own
// time, and a crash in the seconds after may leave it empty or short, as any
// freshly written file (the flush would double the time of a large write). A new file gets the permissions any new file gets (0666
// less the umask); a replaced file keeps its permissions (and, where allowed,
// its owner). A symbolic link keeps pointing where it did: the file it points
// to is the one replaced. A target that is not a regular file (a character
// device such as /dev/null, a pipe) is written in place, never replaced; a
// folder or a block device is refused.
//
// Because the temporary file must live in the target's folder (a rename
// cannot cross file systems), a writable file in a read-only folder can no
// longer be replaced: the write fails with "Permission denied".
#pragma once

#include <string>

#include "platform/surface.h"

struct WriteResult {
  int ok = 0;          // 1: the whole file was written
  std::string reason;  // why not, when ok is 0: the system's error text, e.g. "Permission denied"
};

// Writes bitmap (a 24-bit surface) to path as a BMP file.
WriteResult WriteBmpFile(const std::string& path, const Surface* bitmap);

// 1 when the whole file was written, else 0 (an empty path or a null bitmap
// fails without touching the disk).
int WriteBmp(const std::string& path, const Surface* bitmap);
