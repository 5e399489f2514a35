// The TIFF writer, through libtiff: one image, strips of about kTiffStripBytes,
// Deflate (Adobe's code 8) with the horizontal predictor for integers and none
// for floats (the floating-point predictor is beyond many readers), contiguous
// samples, the machine's byte order. The strips are deflated at zlib's
// default level each on its own, in parallel, and given to libtiff whole; a
// strip's bytes depend on the picture alone, never on the number of cores.
// 8 or 16-bit unsigned integers or 32-bit floats; grey (MinIsBlack) or RGB,
// each with or without an alpha channel, stored as unassociated alpha
// (ExtraSamples 2): the colours as they are, never premultiplied. No
// resolution, orientation or other tag. Lossless: reading it back gives the
// very samples. float64 is refused: ConvertSamples makes float32 of it when
// asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/surface.h"
#include "image/samples.h"
#include "writers/safe_write.h"

inline constexpr std::size_t kTiffStripBytes = std::size_t{1} << 18;

// Empty when TIFF holds the picture as it is (uint8, uint16 or float32, 1 to
// 4 channels), else why not, naming what it holds.
std::string TiffHolds(const SampleRows& picture);

// The whole file in memory. false, with a reason, when TIFF does not hold the
// picture, memory runs out or libtiff fails.
bool EncodeTiffSamples(const SampleRows& picture, std::vector<std::uint8_t>& bytes, std::string& why);
// A 24-bit surface as 8-bit RGB.
bool EncodeTiff(const Surface& bitmap, std::vector<std::uint8_t>& bytes, std::string& why);

// Encodes and writes to path through the safe write.
WriteResult WriteTiffSamplesFile(const std::string& path, const SampleRows& picture);
WriteResult WriteTiffFile(const std::string& path, const Surface* bitmap);
