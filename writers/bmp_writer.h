// The program's own output format: an uncompressed 24-bit BMP.
//
// File header (14 bytes) and BITMAPINFOHEADER (40 bytes), little-endian and
// packed, then the surface's own memory: rows bottom-up, B, G, R, each row
// padded to a multiple of 4 bytes exactly as the surface holds it. Both
// resolution fields say 300 pixels per metre. The file goes through the safe
// write (writers/safe_write.h).
#pragma once

#include <string>

#include "base/surface.h"
#include "writers/safe_write.h"

// Writes bitmap (a 24-bit surface) to path as a BMP file.
WriteResult WriteBmpFile(const std::string& path, const Surface* bitmap);

// 1 when the whole file was written, else 0 (an empty path or a null bitmap
// fails without touching the disk).
int WriteBmp(const std::string& path, const Surface* bitmap);
