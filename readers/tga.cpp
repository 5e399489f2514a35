// Truevision TGA reader.
//
// An 18-byte little-endian header (ID length, colour-map type, image type,
// colour-map first entry, length and entry size, x and y origin, width, height,
// pixel depth, image descriptor), the image ID, then the pixels. We read true
// colour only: image type 2 (uncompressed) and 10 (run-length), 16, 24 or 32
// bits per pixel. 24 and 32-bit pixels are stored B, G, R(, A); 16-bit ones as
// x RRRRR GGGGG BBBBB, widened by a plain shift of 3 (31 becomes 248). Rows
// are stored bottom row first unless bit 5 of the descriptor is set.
//
// Run-length data are packets: a byte h, then one pixel repeated (h & 0x7F) + 1
// times when bit 7 is set, or that many literal pixels when it is clear.
// Packets may run from one row into the next; one that runs past the last
// pixel of the picture makes the file refused, never clipped.
#include <cstdint>

#include "image/dib.h"
#include "readers/image_reader.h"
#include "readers/reader_limits.h"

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

// One pixel at the cursor as R, G, B; 0 when the data end first.
int ReadTgaPixel(FileBuffer& b, unsigned depth, std::uint8_t rgb[3]) {
  std::uint8_t stored[4];
  if (!b.ReadBlock(stored, depth / 8)) return 0;
  DecodeTgaPixel(stored, depth, rgb);
  return 1;
}

}  // namespace

int ImageReader::LoadTga(Image& image, const char* path) noexcept {
  if (!BeginLoad(image, path)) return 0;
  return Finish(image, ParseTga(image));
}

int ImageReader::DecodeTga(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseTga(image));
}

int ImageReader::ParseTga(Image& image) noexcept {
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
  if (!PictureSizeAllowed(h.width, h.height)) return Fail("%s", kTooLarge);

  // Before allocating, compare with the bytes the pixels need at the least:
  // all of them uncompressed, one packet per 128 pixels run-length encoded.
  const std::uint64_t pixelCount = std::uint64_t{h.width} * h.height;
  const std::uint64_t pixelBytes = h.pixelDepth / 8;
  const std::uint64_t have = buffer.Remaining();
  if (h.imageType == kUncompressedTrueColour) {
    const std::uint64_t need = pixelCount * pixelBytes;
    if (have < need) {
      return Fail("TGA: pixel data too short (%llu bytes, %llu needed)", static_cast<unsigned long long>(have),
                  static_cast<unsigned long long>(need));
    }
  } else {
    const std::uint64_t need = (pixelCount + 127) / 128 * (1 + pixelBytes);
    if (have < need) {
      return Fail("TGA: run-length data too short (%llu bytes, at least %llu needed)",
                  static_cast<unsigned long long>(have), static_cast<unsigned long long>(need));
    }
  }

  if (!AllocatePixels(image, h.width, h.height)) return 0;
  image.isBottomUp = (h.descriptor & kTopToBottom) ? 0 : 1;

  std::uint8_t* out = image.pixels.get();
  const std::uint64_t byteCount = pixelCount * 3;
  std::uint64_t i = 0;
  std::uint8_t rgb[3] = {};
  if (h.imageType == kUncompressedTrueColour) {
    // The length was checked above, so the loop reads the buffer directly.
    const std::uint8_t* p = buffer.Cursor();
    for (; i < byteCount; i += 3, p += pixelBytes) DecodeTgaPixel(p, h.pixelDepth, out + i);
    buffer.Skip(pixelCount * pixelBytes);
  } else {
    while (i < byteCount) {
      std::uint8_t packet;
      if (!buffer.ReadU8(packet)) return Fail("TGA: run-length data end before the last pixel");
      const std::uint64_t count = (packet & 0x7Fu) + 1;
      if (count * 3 > byteCount - i) return Fail("TGA: run-length packet overflows the picture");
      const bool run = packet & 0x80u;
      for (std::uint64_t k = 0; k < count; ++k, i += 3) {
        if ((!run || k == 0) && !ReadTgaPixel(buffer, h.pixelDepth, rgb)) {
          return Fail("TGA: run-length data end before the last pixel");
        }
        out[i] = rgb[0], out[i + 1] = rgb[1], out[i + 2] = rgb[2];
      }
    }
  }
  // Bytes after the last pixel (a footer, say) are never read.

  if (image.isBottomUp) {
    FlipRows(image.pixels.get(), static_cast<std::uint32_t>(image.stride), static_cast<std::uint32_t>(image.height));
    image.isBottomUp = 0;
  }
  return 1;
}
