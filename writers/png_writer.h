// The PNG writer: 8 or 16-bit grey, grey + alpha, truecolour or truecolour +
// alpha (a 24-bit surface as 8-bit truecolour), not interlaced, no other
// chunk than IHDR, IDAT and IEND, lossless (reading it back gives the very
// samples).
//
// Deflate is what costs, so the rows are cut into bands of about kPngBandBytes
// of filtered data, each deflated on its own (in parallel) and closed with a
// full flush; the bands join into one zlib stream, whose Adler-32 is combined
// from theirs. The bands are fixed by the picture's size, never by the number
// of cores, so the file's bytes are the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/surface.h"
#include "image/samples.h"
#include "writers/safe_write.h"

inline constexpr std::size_t kPngBandBytes = std::size_t{1} << 21;

// How the rows are filtered and deflated. The defaults were chosen by
// measurement against OpenCV and Pillow (bench/python/formats_bench.py): on a
// 4000 x 3000 photo, each row filtered the way libpng's heuristic picks and
// deflated as runs only (Z_RLE) gave files a fifth smaller than OpenCV's
// default (Sub filter, level 1, Z_RLE) in a quarter of its time, within 0.5 %
// of Pillow's default level 6, which takes thirty times as long.
struct PngSettings {
  enum class Filter { None, Sub, Up, Paeth, Adaptive };
  Filter filter = Filter::Adaptive;
  int level = 1;     // zlib's compression level
  int strategy = 3;  // zlib's strategy: Z_RLE
};

// A file made in memory, in pieces written one after another.
struct EncodedFile {
  std::vector<std::vector<std::uint8_t>> parts;

  std::vector<ByteRange> Pieces() const;
  std::size_t Size() const;
  std::vector<std::uint8_t> Joined() const;
};

// Encodes a 24-bit surface. false, with a reason, when memory runs out or the
// surface is not a 24-bit picture.
bool EncodePng(const Surface& bitmap, EncodedFile& file, std::string& why, const PngSettings& settings = {});

// Encodes bitmap and writes it to path through the safe write.
WriteResult WritePngFile(const std::string& path, const Surface* bitmap);

// Empty when PNG holds the picture as it is (uint8 or uint16, 1 to 4
// channels), else why not, naming what it holds.
std::string PngHolds(const SampleRows& picture);

// Encodes samples as they are: 8 or 16 bits, grey (1 channel), grey + alpha
// (2), RGB (3) or RGBA (4), straight alpha. 8-bit RGB gives EncodePng's bytes
// for the same picture. false, with a reason, when PNG does not hold the
// picture (PngHolds) or memory runs out.
bool EncodePngSamples(const SampleRows& picture, EncodedFile& file, std::string& why, const PngSettings& settings = {});

// Encodes picture and writes it to path through the safe write.
WriteResult WritePngSamplesFile(const std::string& path, const SampleRows& picture);
