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
  // Bytes [start, end) of the file.
  struct Range {
    std::uint64_t start, end;
  };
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
  int DecodeStill(Image& image, const Range* ranges, int count, int width, int height) noexcept;
  int DecodeFirstFrame(Image& image, std::uint64_t firstChunk, std::uint64_t riffEnd, unsigned flags, int canvasWidth,
                       int canvasHeight) noexcept;
  // Feeds the ranges to the incremental decoder, which decodes a width x
  // height picture as R, G, B into out, rows stride bytes apart.
  int DecodePieces(const Range* ranges, int count, std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                   std::uint64_t stride) noexcept;
};
