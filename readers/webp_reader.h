// WebP, through libwebp: lossy and lossless stills, an animation's first frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/image_reader.h"

class WebpReader : public ImageReader {
 public:
  int LoadWebp(Image& image, const char* path) noexcept;
  int DecodeWebp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept;

 private:
  // Bytes [start, end) of the file, handed to the decoder with the 4 bytes at
  // patchAt (a chunk's size) replaced by patchValue, unless it is kNoPatch.
  static constexpr std::uint64_t kNoPatch = ~std::uint64_t{0};
  struct Range {
    Range(std::uint64_t s, std::uint64_t e) noexcept : start(s), end(e), fullEnd(e) {}
    Range() noexcept : Range(0, 0) {}
    std::uint64_t start, end;
    std::uint64_t fullEnd;  // end before any bound
    std::uint64_t patchAt = kNoPatch;
    std::uint32_t patchValue = 0;
  };
  // What DecodePieces returns when the bytes ran out before the picture was whole.
  static constexpr int kRanDry = 2;
  struct Chunk {
    std::uint32_t tag;
    std::uint64_t payload;  // as its header says
    std::uint64_t start;    // of its header
    std::uint64_t next;     // where the next chunk's header stands
  };
  int ParseWebp(Image& image) noexcept;
  // The header of the chunk at `at`, which must fit before end.
  int ReadChunkHeader(std::uint64_t at, std::uint64_t end, Chunk& chunk) noexcept;
  // A still of the bitstream made of the ranges, in order; width and height
  // 0 when not yet known.
  int DecodeStill(Image& image, Range* ranges, int count, int width, int height, bool bare) noexcept;
  // A chunk at chunkStart claiming more than `most` bytes is shown to the
  // decoder as holding that many.
  static void Bound(Range& range, std::uint64_t chunkStart, std::uint64_t payload, std::uint64_t most) noexcept;
  // DecodePieces on the bounded ranges, then, should they run dry, on the
  // whole chunks: 1 or 0.
  int DecodeBounded(Range* ranges, int count, const std::uint8_t* header, std::uint64_t headerBytes, std::uint8_t* out,
                    std::uint32_t width, std::uint32_t height, std::int64_t stride) noexcept;
  int DecodeFirstFrame(Image& image, std::uint64_t firstChunk, std::uint64_t riffEnd, unsigned flags, int canvasWidth,
                       int canvasHeight) noexcept;
  // Feeds the ranges to the incremental decoder, which decodes a width x
  // height picture as R, G, B into out, rows stride bytes apart.
  // header (headerBytes of it) first when given. 1, 0 with the reason, or
  // kRanDry.
  int DecodePieces(const Range* ranges, int count, const std::uint8_t* header, std::uint64_t headerBytes,
                   std::uint8_t* out, std::uint32_t width, std::uint32_t height, std::int64_t stride) noexcept;
  // Set for a still whose file says it has alpha: asked for the file's
  // samples (Image::keepSamples), it is decoded as R, G, B, A.
  bool stillAlpha = false;
  // The channels DecodePieces writes: 3 (R, G, B) or 4 (R, G, B, A).
  int outChannels = 3;
  // DecodePieces writes B, G, R (3 channels): into the bitmap's own rows.
  bool outBgr = false;
};
