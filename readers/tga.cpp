// Truevision TGA reader.
//
// An 18-byte little-endian header (ID length, colour-map type, image type,
// colour-map first entry, length and entry size, x and y origin, width, height,
// pixel depth, image descriptor), the image ID, then the pixels. We read true
// colour only: image type 2 (uncompressed) and 10 (run-length), 16, 24 or 32
// bits per pixel. 24 and 32-bit pixels are stored B, G, R(, A); 16-bit ones as
// x RRRRR GGGGG BBBBB, widened by a plain shift of 3 (31 becomes 248). Rows
// are stored bottom row first unless bit 5 of the descriptor is set. Asked
// for the file's samples (Image::keepSamples), 32-bit pixels whose
// descriptor gives 8 alpha bits keep their alpha.
//
// Run-length data are packets: a byte h, then one pixel repeated (h & 0x7F) + 1
// times when bit 7 is set, or that many literal pixels when it is clear.
// Packets may run from one row into the next; one that runs past the last
// pixel of the picture makes the file refused, never clipped.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "readers/tga_reader.h"
#include "readers/reader_limits.h"
#include "base/split_over_threads.h"

namespace {

struct TgaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t colourMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t colourMapFirst = 0;
  std::uint16_t colourMapLength = 0;
  std::uint8_t colourMapEntrySize = 0;
  std::uint16_t xOrigin = 0;
  std::uint16_t yOrigin = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t pixelDepth = 0;
  std::uint8_t descriptor = 0;
};

constexpr std::uint8_t kUncompressedTrueColour = 2;
constexpr std::uint8_t kRunLengthTrueColour = 10;
constexpr std::uint8_t kTopToBottom = 0x20;

int ReadTgaHeader(FileBuffer& b, TgaHeader& h) {
  return b.ReadU8(h.idLength) && b.ReadU8(h.colourMapType) && b.ReadU8(h.imageType) &&
         b.ReadU16LE(h.colourMapFirst) && b.ReadU16LE(h.colourMapLength) && b.ReadU8(h.colourMapEntrySize) &&
         b.ReadU16LE(h.xOrigin) && b.ReadU16LE(h.yOrigin) && b.ReadU16LE(h.width) && b.ReadU16LE(h.height) &&
         b.ReadU8(h.pixelDepth) && b.ReadU8(h.descriptor);
}

// One stored pixel as R, G, B.
inline void DecodeTgaPixel(const std::uint8_t* p, unsigned depth, std::uint8_t rgb[3]) {
  if (depth == 16) {
    const unsigned v = p[0] | (p[1] << 8);
    rgb[0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
    rgb[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
    rgb[2] = static_cast<std::uint8_t>((v & 31) << 3);
  } else {  // 24 and 32 bits: blue, green, red (, alpha, ignored)
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
  }
}

// n stored pixels (n >= 1, all present) as R, G, B, or B, G, R for a load
// into the bitmap, the depth fixed at compile time so that the loop is
// straight. All but the last pixel go as one 4-byte load and store (the
// store's fourth byte is overwritten by the next pixel); the last byte by
// byte, so nothing is read or written past the n pixels.
template <unsigned Depth, bool Bgr>
void DecodeTgaPixels(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t n) {
  constexpr unsigned kBytes = Depth / 8;
  for (std::uint64_t k = 0; k + 1 < n; ++k, src += kBytes, dst += 3) {
    std::uint32_t v;
    if constexpr (Depth == 16) {
      const std::uint32_t x = src[0] | (src[1] << 8);
      const std::uint32_t r = ((x >> 10) & 31) << 3, g = ((x >> 5) & 31) << 3, b = (x & 31) << 3;
      v = Bgr ? b | (g << 8) | (r << 16) : r | (g << 8) | (b << 16);
    } else {
      std::memcpy(&v, src, 4);                     // B, G, R, and the next byte or alpha
      if constexpr (!Bgr) v = __builtin_bswap32(v) >> 8;  // R, G, B, 0
    }
    std::memcpy(dst, &v, 4);
  }
  std::uint8_t rgb[3];
  DecodeTgaPixel(src, Depth, rgb);
  dst[0] = rgb[Bgr ? 2 : 0], dst[1] = rgb[1], dst[2] = rgb[Bgr ? 0 : 2];
}

void DecodeTgaPixels(unsigned depth, const std::uint8_t* src, std::uint8_t* dst, std::uint64_t n, bool bgr) {
  if (n == 0) return;
  if (bgr) {
    if (depth == 16) DecodeTgaPixels<16, true>(src, dst, n);
    else if (depth == 24) DecodeTgaPixels<24, true>(src, dst, n);
    else DecodeTgaPixels<32, true>(src, dst, n);
  } else {
    if (depth == 16) DecodeTgaPixels<16, false>(src, dst, n);
    else if (depth == 24) DecodeTgaPixels<24, false>(src, dst, n);
    else DecodeTgaPixels<32, false>(src, dst, n);
  }
}

// n stored 32-bit pixels as R, G, B, A, for a load that keeps the file's alpha.
void DecodeTgaPixelsRgba(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t n) {
  for (std::uint64_t k = 0; k < n; ++k, src += 4, dst += 4) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
}

// Where the next pixels of the picture go. The target is always top row
// first (rowBytes from a row to the next: negative in the bitmap), so a file
// stored bottom row first has its rows placed turned over as they are
// decoded. A span of pixels never crosses the end of a row.
class PixelPlace {
 public:
  PixelPlace(std::uint8_t* pixels, std::uint64_t width, std::uint64_t height, bool bottomUp, std::uint64_t pixelBytes,
             std::int64_t rowBytes)
      : pixels_(pixels),
        width_(width),
        bytes_(pixelBytes),
        rowBytes_(bottomUp ? -rowBytes : rowBytes),
        rowOffset_(bottomUp ? rowBytes * static_cast<std::int64_t>(height - 1) : 0) {}

  std::uint8_t* Here() const { return pixels_ + rowOffset_ + static_cast<std::int64_t>(bytes_ * column_); }
  std::uint64_t LeftInRow() const { return width_ - column_; }
  // Moves on by n pixels, at most to the end of the row.
  void Advance(std::uint64_t n) {
    column_ += n;
    if (column_ < width_) return;
    column_ = 0;
    // Past the last row the offset is never used again.
    rowOffset_ += rowBytes_;
  }

 private:
  std::uint8_t* pixels_;
  std::uint64_t width_, bytes_;
  std::int64_t rowBytes_;
  std::int64_t rowOffset_;  // of the current row from the first
  std::uint64_t column_ = 0;
};

}  // namespace

int TgaReader::LoadTga(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParseTga(image));
}

int TgaReader::DecodeTga(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseTga(image));
}

int TgaReader::ParseTga(Image& image) noexcept {
  TgaHeader h;
  if (!ReadTgaHeader(buffer, h)) return Fail("TGA: file too short for the header");
  if (h.colourMapType != 0) return Fail("TGA: colour-map type %u not supported", h.colourMapType);
  if (h.imageType != kUncompressedTrueColour && h.imageType != kRunLengthTrueColour) {
    return Fail("TGA: unsupported image type %u", h.imageType);
  }
  if (h.pixelDepth != 16 && h.pixelDepth != 24 && h.pixelDepth != 32) {
    return Fail("TGA: pixel depth %u not supported", h.pixelDepth);
  }
  buffer.Skip(h.idLength);  // colour-map type 0: no colour map follows the ID

  if (h.width == 0 || h.height == 0) return Fail("TGA: picture has no pixels (%u x %u)", h.width, h.height);
  if (!CheckPictureSize("TGA", h.width, h.height)) return 0;

  // Before allocating, compare with the bytes the pixels need at the least:
  // all of them uncompressed, one packet per 128 pixels run-length encoded.
  const std::uint64_t pixelCount = std::uint64_t{h.width} * h.height;
  const std::uint64_t pixelBytes = h.pixelDepth / 8;
  const std::uint64_t have = buffer.Remaining();
  if (h.imageType == kUncompressedTrueColour) {
    const std::uint64_t need = pixelCount * pixelBytes;
    if (!CheckBytes("TGA: pixel data too short", have, need)) return 0;
  } else {
    const std::uint64_t need = (pixelCount + 127) / 128 * (1 + pixelBytes);
    if (!CheckBytes("TGA: run-length data too short", have, need, true)) return 0;
  }

  // Asked for the file's samples, 32-bit pixels whose descriptor gives 8
  // bits of alpha keep it: R, G, B, A in the samples, the bitmap made from them.
  // Else the rows go where the caller reads them (PictureRows), each pixel
  // written once before the parse succeeds.
  const bool keepAlpha = image.keepSamples && h.pixelDepth == 32 && (h.descriptor & 0x0F) == 8;
  PictureRows rows;
  if (keepAlpha ? !AllocateSamples(image, SampleType::U8, 4, h.width, h.height)
                : !AllocateRows(image, h.width, h.height, rows, true)) {
    return 0;
  }
  image.isBottomUp = (h.descriptor & kTopToBottom) ? 0 : 1;
  std::uint8_t* const target = keepAlpha ? image.samples.Data() : rows.Row(0);
  const std::uint64_t outBytes = keepAlpha ? 4 : 3;
  const std::int64_t targetRow = keepAlpha ? 4 * static_cast<std::int64_t>(h.width) : rows.RowStep();
  const bool bgr = rows.IntoBitmap();
  const int red = rows.Red(), blue = rows.Blue();
  const auto decode = [&](const std::uint8_t* src, std::uint8_t* dst, std::uint64_t n) {
    if (keepAlpha) DecodeTgaPixelsRgba(src, dst, n);
    else DecodeTgaPixels(h.pixelDepth, src, dst, n, bgr);
  };

  // Every store goes to its final place, so the rows need no turning after.
  const unsigned depth = h.pixelDepth;
  if (h.imageType == kUncompressedTrueColour) {
    // The length was checked above, so the rows are decoded in bands of rows
    // at once, each band reading its own rows.
    std::uint8_t* const pixels = target;
    const std::uint64_t storedRow = h.width * pixelBytes;
    const bool bottomUp = image.isBottomUp != 0;
    const bool read = ForEachRowPiece(buffer, h.height, storedRow, pixelCount * 3,
                                      [&](std::uint64_t first, std::uint64_t last, const std::uint8_t* stored) {
                                        for (std::uint64_t fileRow = first; fileRow < last; ++fileRow) {
                                          const std::uint64_t row = bottomUp ? h.height - 1 - fileRow : fileRow;
                                          decode(stored + (fileRow - first) * storedRow,
                                                 pixels + static_cast<std::int64_t>(row) * targetRow, h.width);
                                        }
                                      });
    if (!read) return Fail("%s", kReadCutShort);
  } else {
    // Packets are parsed from the buffer directly, each length checked once
    // against the bytes left; the reasons are those of a read that fails.
    // Read on demand, they come a chunk at a time, and a packet is parsed
    // only when the chunk holds its longest reach or ends with the file.
    const std::uint64_t longestPacket = 1 + 128 * pixelBytes;
    PixelPlace place(target, h.width, h.height, image.isBottomUp != 0, outBytes, targetRow);
    std::uint64_t index = 0;  // pixels stored so far
    while (index < pixelCount) {
      if (StopRequested()) return Fail("%s", kStopped);
      // A chunk at a time in memory too, so that a stop is seen between them.
      const std::uint64_t left = buffer.Remaining();
      const std::uint64_t reach = std::min(left, FileBuffer::kChunkBytes);
      if (buffer.Fetch(reach) < reach) return Fail("%s", kReadCutShort);
      const std::uint8_t* const start = buffer.Cursor();
      const std::uint8_t* p = start;
      const std::uint8_t* const end = start + reach;
      const bool lastChunk = reach == left;
      if (p == end) return Fail("TGA: run-length data end before the last pixel");
      for (; index < pixelCount && (lastChunk || static_cast<std::uint64_t>(end - p) >= longestPacket);) {
        if (p == end) return Fail("TGA: run-length data end before the last pixel");
        const std::uint8_t packet = *p++;
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        if (count > pixelCount - index) return Fail("TGA: run-length packet overflows the picture");
        if (packet & 0x80u) {  // one pixel, count times
          if (static_cast<std::uint64_t>(end - p) < pixelBytes) {
            return Fail("TGA: run-length data end before the last pixel");
          }
          std::uint8_t rgb[4];
          if (keepAlpha) {
            DecodeTgaPixelsRgba(p, rgb, 1);
          } else {
            std::uint8_t decoded[3];
            DecodeTgaPixel(p, depth, decoded);
            rgb[red] = decoded[0], rgb[1] = decoded[1], rgb[blue] = decoded[2];
          }
          p += pixelBytes;
          for (std::uint64_t k = 0; k < count;) {
            const std::uint64_t span = std::min(count - k, place.LeftInRow());
            std::uint8_t* out = place.Here();
            if (keepAlpha) {
              for (std::uint64_t j = 0; j < span; ++j, out += 4) std::memcpy(out, rgb, 4);
            } else {
              for (std::uint64_t j = 0; j < span; ++j, out += 3) out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
            }
            place.Advance(span);
            k += span;
          }
        } else {  // count pixels as stored; all of them must be there
          if (static_cast<std::uint64_t>(end - p) < count * pixelBytes) {
            return Fail("TGA: run-length data end before the last pixel");
          }
          for (std::uint64_t k = 0; k < count;) {
            const std::uint64_t span = std::min(count - k, place.LeftInRow());
            decode(p, place.Here(), span);
            p += span * pixelBytes;
            place.Advance(span);
            k += span;
          }
        }
        index += count;
      }
      buffer.Skip(static_cast<std::uint64_t>(p - start));
    }
  }
  // Bytes after the last pixel (a footer, say) are never read.
  image.isBottomUp = 0;
  return keepAlpha ? BitmapOfSamples(image) : 1;
}
