// The JPEG writer: baseline, 4:2:0, the library's accurate integer DCT, a
// JFIF header and nothing else (no EXIF, comment or profile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/surface.h"
#include "writers/safe_write.h"

inline constexpr int kDefaultJpegQuality = 92;

// Encodes a 24-bit surface at quality 1 to 100. false, with a reason, when
// memory runs out, the quality is out of range or the surface is not a
// 24-bit picture of at most 65500 pixels a side (JPEG's limit).
bool EncodeJpeg(const Surface& bitmap, int quality, std::vector<std::uint8_t>& bytes, std::string& why);

// Encodes bitmap and writes it to path through the safe write.
WriteResult WriteJpegFile(const std::string& path, const Surface* bitmap, int quality = kDefaultJpegQuality);
