// PNG reader, on libspng.
//
// The library parses and checks the file (signature, chunk order and CRCs,
// the zlib stream and its Adler-32) and expands 8-bit and smaller pictures
// straight to R, G, B. 16-bit pictures are decoded at 16 bits and reduced
// here, because the library's own 8-bit output takes the high byte where
// every other reader of ours rounds. Transparency (tRNS) and the alpha
// channel are not applied: the colour stored under a transparent pixel is
// what shows, as for every format we read.
//
// Before any pixel is decoded the header's size is checked against the
// shared pixel cap, and the IDAT chunks' total length against the bytes the
// picture needs: deflate expands at most 1032 to 1, so a file with fewer
// compressed bytes than that cannot hold the picture it claims and is refused
// before the pixels are allocated.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "readers/png_reader.h"
#include "readers/reader_limits.h"

namespace {

constexpr std::uint64_t kDeflateMaxRatio = 1032;
// Ancillary chunks the library keeps (text, profiles) may use this much.
constexpr std::size_t kChunkCacheLimit = std::size_t{64} << 20;

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct ChunkWalk {
  std::uint64_t idatBytes = 0;  // IDAT data present in the file
  bool endComplete = false;     // an IEND chunk with its CRC is there
};

// The chunks walked by their lengths (the library checks them properly when
// it decodes); a chunk cut short counts the bytes it has.
ChunkWalk WalkChunks(const std::uint8_t* data, std::uint64_t size) {
  ChunkWalk walk;
  std::uint64_t pos = 8;  // after the signature
  while (size >= 8 && pos <= size - 8) {
    const std::uint64_t length = BigEndian32(data + pos);
    const std::uint8_t* type = data + pos + 4;
    const std::uint64_t present = std::min(length, size - pos - 8);
    if (type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') walk.idatBytes += present;
    if (type[0] == 'I' && type[1] == 'E' && type[2] == 'N' && type[3] == 'D') {
      walk.endComplete = size - pos >= 12 + length;
      break;
    }
    pos += 12 + length;  // at most 2^32 + pos: no wrap in 64 bits
  }
  return walk;
}

unsigned ChannelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;  // grey, indexed
  }
}

inline std::uint8_t Reduce16(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// count R, G, B, A 16-bit pixels (host order) to R, G, B bytes.
void ReduceRgba16(const std::uint16_t* in, std::uint8_t* out, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i, in += 4, out += 3) {
    out[0] = Reduce16(in[0]), out[1] = Reduce16(in[1]), out[2] = Reduce16(in[2]);
  }
}

// The library stops when the last row is inflated, before the CRC of the
// last IDAT chunk; reading on to IEND checks it (and every chunk after). It
// does not read IEND's own CRC: a file without it is cut short all the same.
template <typename Failed>
int ReadToTheEnd(spng_ctx* ctx, const ChunkWalk& walk, const Failed& failed) {
  if (int e = spng_decode_chunks(ctx)) return failed(e);
  return walk.endComplete ? 1 : failed(SPNG_EOF);
}

}  // namespace

int PngReader::LoadPng(Image& image, const char* path) noexcept {
  if (!BeginLoad(image, path)) return 0;
  return Finish(image, ParsePng(image));
}

int PngReader::DecodePng(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParsePng(image));
}

int PngReader::ParsePng(Image& image) noexcept {
  // The library wants the signature and IHDR whole before it looks at either:
  // a short file that is no PNG at all is told apart here.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (buffer.size && std::memcmp(buffer.data.get(), kSignature, std::min<std::uint64_t>(buffer.size, 8)) != 0) {
    return Fail("PNG: invalid signature");
  }
  Context ctx(spng_ctx_new(0));
  if (!ctx) return Fail("%s", kOutOfMemory);
  const auto failed = [&](int error) {
    // The library's short texts, never printed by it; a cut file reads as such.
    if (error == SPNG_IO_EOF || error == SPNG_EOF) return Fail("PNG: file cut short");
    return Fail("PNG: %s", spng_strerror(error));
  };
  const std::uint32_t sideLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxPixels, 0x7FFFFFFF));
  spng_set_image_limits(ctx.get(), sideLimit, sideLimit);
  spng_set_chunk_limits(ctx.get(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size, 0x7FFFFFFF)),
                        kChunkCacheLimit);
  if (int e = spng_set_png_buffer(ctx.get(), buffer.data.get(), buffer.size)) return failed(e);

  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return failed(e);
  if (!CheckPictureSize("PNG", ihdr.width, ihdr.height)) return 0;
  const std::uint64_t width = ihdr.width, height = ihdr.height;
  const std::uint64_t bits = std::uint64_t{ChannelsOf(ihdr.color_type)} * ihdr.bit_depth;
  // Without interlacing every row has a filter byte; with it the rows of the
  // passes hold at least the picture's bits.
  const std::uint64_t rawBytes = ihdr.interlace_method == SPNG_INTERLACE_NONE
                                     ? height * (1 + (width * bits + 7) / 8)
                                     : (width * height * bits + 7) / 8;
  const ChunkWalk walk = WalkChunks(buffer.data.get(), buffer.size);
  const std::uint64_t idat = walk.idatBytes;
  if (idat * kDeflateMaxRatio < rawBytes) {
    return Fail("PNG: compressed data too short for a %llu x %llu picture (%llu bytes)",
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                static_cast<unsigned long long>(idat));
  }

  if (!AllocatePixels(image, ihdr.width, ihdr.height)) return 0;
  std::uint8_t* const pixels = image.pixels.get();
  const std::uint64_t pixelBytes = 3 * width * height;

  if (ihdr.bit_depth <= 8) {
    if (int e = spng_decode_image(ctx.get(), pixels, pixelBytes, SPNG_FMT_RGB8, 0)) return failed(e);
    return ReadToTheEnd(ctx.get(), walk, failed);
  }

  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row: only one 16-bit row is ever held.
    const std::uint64_t rowBytes = 8 * width;
    ByteBuffer row = AllocZeroed(rowBytes);
    if (!row) return Fail("%s", kOutOfMemory);
    if (int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_PROGRESSIVE)) return failed(e);
    for (std::uint64_t y = 0; y < height; ++y) {
      spng_row_info info{};
      if (int e = spng_get_row_info(ctx.get(), &info)) return failed(e);
      const int e = spng_decode_row(ctx.get(), row.get(), rowBytes);
      if (e != 0 && e != SPNG_EOI) return failed(e);
      if (info.row_num >= height) return Fail("PNG: row out of order");
      ReduceRgba16(reinterpret_cast<const std::uint16_t*>(row.get()), pixels + 3 * width * info.row_num, width);
      if (e == SPNG_EOI && y + 1 < height) return Fail("PNG: file cut short");
    }
    return ReadToTheEnd(ctx.get(), walk, failed);
  }

  // Interlaced 16-bit: the passes fill the whole picture at 16 bits first.
  ByteBuffer wide = AllocZeroed(8 * width * height);
  if (!wide) return Fail("%s", kOutOfMemory);
  if (int e = spng_decode_image(ctx.get(), wide.get(), 8 * width * height, SPNG_FMT_RGBA16, 0)) return failed(e);
  ReduceRgba16(reinterpret_cast<const std::uint16_t*>(wide.get()), pixels, width * height);
  return ReadToTheEnd(ctx.get(), walk, failed);
}
