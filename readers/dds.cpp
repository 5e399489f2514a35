// DirectDraw surface (DDS) reader.
//
// The file is the magic "DDS " and a 124-byte little-endian header (size,
// flags, height, width, pitch or linear size, depth, mipmap count, reserved
// words, then the pixel format: size, flags, FourCC, RGB bit count and the red,
// green, blue and alpha masks, then capabilities), 128 bytes in all; the
// surface data of the top-level picture start at offset 128. Mipmaps, cube
// faces and volume slices that may follow are never read.
//
// We read uncompressed surfaces (FourCC 0) in five layouts, chosen by the
// number of set bits of the alpha, red, green and blue masks, and the block
// formats DXT1, DXT3 and DXT5 (only DXT1 blocks have the three-colour mode).
// Colour is kept, alpha dropped. Uncompressed 4-, 5- and 6-bit channels are
// scaled to the full range; the endpoints of compressed blocks are widened by
// plain shifts (31 becomes 248).
//
// The surface is one run of bytes: the linear size when header flag 0x80000
// says the pitch field holds one (for DXT at least the blocks' size), else
// height rows of (bit count x width) / 8 bytes one after another.
// Uncompressed pixels follow one another through the surface; those it does
// not reach stay black. Blocks of 4 x 4 pixels lie in row order, (width + 3) /
// 4 to a block row; texels beyond the picture's right and bottom edges are
// dropped.
#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/split_over_threads.h"
#include "readers/dds_reader.h"
#include "readers/reader_limits.h"

namespace {

struct DdsHeader {
  std::uint32_t magic = 0;
  std::uint32_t flags = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t pitchOrLinearSize = 0;
  std::uint32_t fourCC = 0;
  std::uint32_t rgbBitCount = 0;
  std::uint32_t redMask = 0;
  std::uint32_t greenMask = 0;
  std::uint32_t blueMask = 0;
  std::uint32_t alphaMask = 0;
};

constexpr std::size_t kHeaderBytes = 128;
constexpr std::uint32_t kLinearSizeFlag = 0x80000;

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint8_t>(a) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

constexpr std::uint32_t kMagic = FourCC('D', 'D', 'S', ' ');
constexpr std::uint32_t kDxt1 = FourCC('D', 'X', 'T', '1');
constexpr std::uint32_t kDxt3 = FourCC('D', 'X', 'T', '3');
constexpr std::uint32_t kDxt5 = FourCC('D', 'X', 'T', '5');

inline std::uint32_t U32At(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

int ReadDdsHeader(FileBuffer& b, DdsHeader& h) {
  std::uint8_t raw[kHeaderBytes];
  if (!b.ReadBlock(raw, sizeof raw)) return 0;
  h.magic = U32At(raw + 0);
  h.flags = U32At(raw + 8);
  h.height = U32At(raw + 12);
  h.width = U32At(raw + 16);
  h.pitchOrLinearSize = U32At(raw + 20);
  h.fourCC = U32At(raw + 84);
  h.rgbBitCount = U32At(raw + 88);
  h.redMask = U32At(raw + 92);
  h.greenMask = U32At(raw + 96);
  h.blueMask = U32At(raw + 100);
  h.alphaMask = U32At(raw + 104);
  return 1;
}

unsigned CountBits(std::uint32_t mask) { return static_cast<unsigned>(std::popcount(mask)); }

// One colour channel of an uncompressed pixel: its place in the pixel's
// little-endian value and its width.
struct Channel {
  unsigned shift = 0;
  unsigned bits = 8;
};

struct UncompressedLayout {
  unsigned bytes = 0;  // per pixel
  Channel red, green, blue;
};

// The mask's own place when it is one run of set bits within the pixel;
// otherwise the layout's usual place.
Channel PlaceChannel(std::uint32_t mask, unsigned usualShift, unsigned pixelBytes) {
  Channel c;
  c.bits = CountBits(mask);
  c.shift = usualShift;
  const unsigned shift = static_cast<unsigned>(std::countr_zero(mask));
  const bool oneRun = ((mask >> shift) == (std::uint32_t{1} << c.bits) - 1);
  if (oneRun && shift + c.bits <= 8 * pixelBytes) c.shift = shift;
  return c;
}

// 0 when the masks name no layout we read.
int ChooseLayout(const DdsHeader& h, UncompressedLayout& layout) {
  const unsigned a = CountBits(h.alphaMask), r = CountBits(h.redMask), g = CountBits(h.greenMask),
                 b = CountBits(h.blueMask);
  unsigned rShift = 0, gShift = 0;
  if (a == 8 && r == 8 && g == 8 && b == 8) {
    layout.bytes = 4, rShift = 16, gShift = 8;
  } else if (a == 1 && r == 5 && g == 5 && b == 5) {
    layout.bytes = 2, rShift = 10, gShift = 5;
  } else if (a == 4 && r == 4 && g == 4 && b == 4) {
    layout.bytes = 2, rShift = 8, gShift = 4;
  } else if (a == 0 && r == 8 && g == 8 && b == 8) {
    // A 32-bit pixel without alpha keeps its unused fourth byte.
    layout.bytes = h.rgbBitCount == 32 ? 4 : 3, rShift = 16, gShift = 8;
  } else if (a == 0 && r == 5 && g == 6 && b == 5) {
    layout.bytes = 2, rShift = 11, gShift = 5;
  } else {
    return 0;
  }
  layout.red = PlaceChannel(h.redMask, rShift, layout.bytes);
  layout.green = PlaceChannel(h.greenMask, gShift, layout.bytes);
  layout.blue = PlaceChannel(h.blueMask, 0, layout.bytes);
  return 1;
}

// A channel of 4, 5, 6 or 8 bits brought to 0..255, rounding down.
inline std::uint8_t Widen(std::uint32_t value, const Channel& c) {
  const std::uint32_t v = (value >> c.shift) & ((std::uint32_t{1} << c.bits) - 1);
  switch (c.bits) {
    case 4: return static_cast<std::uint8_t>(v * 17);
    case 5: return static_cast<std::uint8_t>(v * 255 / 31);
    case 6: return static_cast<std::uint8_t>(v * 255 / 63);
    default: return static_cast<std::uint8_t>(v);
  }
}

// Decodes `count` pixels from src, one after another (the offset runs on
// from one row into the next).
void DecodeDdsPixels(const UncompressedLayout& layout, const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
  const std::uint64_t bytes = layout.bytes;
  for (std::uint64_t k = 0; k < count; ++k, src += bytes, dst += 3) {
    std::uint32_t v = 0;
    for (std::uint64_t j = 0; j < bytes; ++j) v |= static_cast<std::uint32_t>(src[j]) << (8 * j);
    dst[0] = Widen(v, layout.red);
    dst[1] = Widen(v, layout.green);
    dst[2] = Widen(v, layout.blue);
  }
}

// The four colours of a block's colour part (8 bytes: two 5-6-5 endpoints,
// then four bytes of 2-bit indices), R, G, B each. Only DXT1 has the
// three-colour mode (colour 0 not above colour 1); DXT3 and DXT5 carry alpha
// apart and always blend four colours, whatever the endpoints' order.
void DecodeDxtColours(const std::uint8_t* part, bool threeColourMode, std::uint8_t colours[4][3]) {
  const unsigned colour0 = part[0] | (part[1] << 8), colour1 = part[2] | (part[3] << 8);
  unsigned c[2][3];
  for (int e = 0; e < 2; ++e) {
    const unsigned v = e == 0 ? colour0 : colour1;
    c[e][0] = ((v >> 11) & 31) << 3;
    c[e][1] = ((v >> 5) & 63) << 2;
    c[e][2] = (v & 31) << 3;
  }
  const bool fourColours = !threeColourMode || colour0 > colour1;
  for (int k = 0; k < 3; ++k) {
    colours[0][k] = static_cast<std::uint8_t>(c[0][k]);
    colours[1][k] = static_cast<std::uint8_t>(c[1][k]);
    if (fourColours) {
      colours[2][k] = static_cast<std::uint8_t>((2 * c[0][k] + c[1][k]) / 3);
      colours[3][k] = static_cast<std::uint8_t>((c[0][k] + 2 * c[1][k]) / 3);
    } else {  // three colours and transparent, shown cyan
      colours[2][k] = static_cast<std::uint8_t>((c[0][k] + c[1][k]) / 2);
    }
  }
  if (!fourColours) colours[3][0] = 0, colours[3][1] = 255, colours[3][2] = 255;
}

// Stores the block's texels that fall inside the picture; `at` is its
// top-left pixel, `across` and `down` how many of its columns and rows lie
// inside.
void WriteDxtTexels(const PictureRows& rows, std::uint64_t x, std::uint64_t y, const std::uint8_t* part,
                    const std::uint8_t colours[4][3], unsigned across, unsigned down) {
  for (unsigned r = 0; r < down; ++r) {
    std::uint8_t* dst = rows.Pixel(x, y + r);
    for (unsigned k = 0; k < across; ++k, dst += 3) {
      const std::uint8_t* c = colours[(part[4 + r] >> (2 * k)) & 3];
      dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
    }
  }
}

// The block rows [first, last) of a width x height picture from src, which
// holds them.
// The colours are put in the rows' order of the channels before the texels
// take them.
void DecodeDxtBlockRows(const std::uint8_t* src, unsigned blockBytes, const PictureRows& rows, std::uint64_t first,
                        std::uint64_t last) {
  const std::uint64_t width = rows.Width(), height = rows.Height();
  const std::uint64_t blocksAcross = (width + 3) / 4;
  const unsigned colourPart = blockBytes == 16 ? 8 : 0;  // DXT3 and DXT5 lead with alpha, unused
  const std::uint8_t* block = src;
  for (std::uint64_t by = first; by < last; ++by) {
    const unsigned down = static_cast<unsigned>(std::min<std::uint64_t>(4, height - 4 * by));
    for (std::uint64_t bx = 0; bx < blocksAcross; ++bx, block += blockBytes) {
      const unsigned across = static_cast<unsigned>(std::min<std::uint64_t>(4, width - 4 * bx));
      std::uint8_t colours[4][3];
      DecodeDxtColours(block + colourPart, blockBytes == 8, colours);
      if (rows.IntoBitmap()) {
        for (auto& c : colours) std::swap(c[0], c[2]);
      }
      WriteDxtTexels(rows, 4 * bx, 4 * by, block + colourPart, colours, across, down);
    }
  }
}

}  // namespace

int DdsReader::LoadDds(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParseDds(image));
}

int DdsReader::DecodeDds(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseDds(image));
}

int DdsReader::ParseDds(Image& image) noexcept {
  DdsHeader h;
  if (!ReadDdsHeader(buffer, h)) return Fail("DDS: file too short for the header");
  if (h.magic != kMagic) return Fail("DDS: not a DDS file (wrong magic)");
  const bool compressed = h.fourCC != 0;
  if (compressed && h.fourCC != kDxt1 && h.fourCC != kDxt3 && h.fourCC != kDxt5) {
    char code[5];
    bool printable = true;
    for (int k = 0; k < 4; ++k) {
      code[k] = static_cast<char>((h.fourCC >> (8 * k)) & 0xFF);
      printable = printable && code[k] >= 0x20 && code[k] < 0x7F;
    }
    code[4] = '\0';
    if (printable) return Fail("DDS: unsupported FourCC \"%s\"", code);
    return Fail("DDS: unsupported FourCC 0x%08X", h.fourCC);
  }
  if (h.width == 0 || h.height == 0) return Fail("DDS: picture has no pixels (%u x %u)", h.width, h.height);
  if (!CheckPictureSize("DDS", h.width, h.height)) return 0;

  UncompressedLayout layout;
  if (!compressed && !ChooseLayout(h, layout)) {
    return Fail("DDS: unsupported pixel masks (alpha %u, red %u, green %u, blue %u bits)", CountBits(h.alphaMask),
                CountBits(h.redMask), CountBits(h.greenMask), CountBits(h.blueMask));
  }
  if (compressed && (h.width < 4 || h.height < 4)) {
    return Fail("DDS: compressed picture smaller than 4 x 4 (%u x %u)", h.width, h.height);
  }

  // The surface's length, all of which the file must hold. Blocks come
  // (width + 3) / 4 to a block row: writers that leave out the last partial
  // block column or row in the linear size still store those blocks, so for
  // DXT the blocks set the least length and an understated linear size
  // (0 included) is ignored; a larger one must be present in full.
  const unsigned blockBytes = h.fourCC == kDxt1 ? 8 : 16;
  const std::uint64_t blocksBytes =
      (std::uint64_t{h.width} + 3) / 4 * ((std::uint64_t{h.height} + 3) / 4) * blockBytes;
  std::uint64_t surfaceBytes = 0;
  if (h.flags & kLinearSizeFlag) {
    surfaceBytes = h.pitchOrLinearSize;
    if (compressed) surfaceBytes = std::max(surfaceBytes, blocksBytes);
    if (surfaceBytes == 0) return Fail("DDS: surface size is 0");
  } else {
    if (h.pitchOrLinearSize == 0) return Fail("DDS: surface size is 0");
    const std::uint64_t rowBytes = std::uint64_t{h.rgbBitCount} * h.width / 8;
    if (rowBytes == 0) return Fail("DDS: row size is 0");
    surfaceBytes = rowBytes * h.height;  // rows one after another, whatever the pitch says
  }
  if (!NeedBytes("DDS: surface data too short", surfaceBytes)) return 0;
  // Rows by pitch: no length of their own for blocks.
  if (compressed && !CheckBytes("DDS: compressed data too short", surfaceBytes, blocksBytes)) return 0;

  PictureRows target;
  if (!AllocateRows(image, h.width, h.height, target)) return 0;
  // Rows of pixels (of blocks, compressed) in bands, each band reading its
  // own; uncompressed, only the pixels that lie wholly within the surface's
  // bytes, the rest staying black.
  const std::uint64_t width = h.width, height = h.height;
  const std::uint64_t surfaceStart = buffer.pos;
  bool read = true;
  if (compressed) {
    const std::uint64_t rowBytes = (width + 3) / 4 * blockBytes;
    read = ForEachRowPiece(buffer, (height + 3) / 4, rowBytes, width * height * 3,
                           [&](std::uint64_t first, std::uint64_t last, const std::uint8_t* src) {
                             DecodeDxtBlockRows(src, blockBytes, target, first, last);
                           });
  } else {
    const std::uint64_t reached = std::min(width * height, surfaceBytes / layout.bytes);  // whole pixels
    const std::uint64_t rowBytes = width * layout.bytes, rows = reached / width;
    read = ForEachRowPiece(buffer, rows, rowBytes, rows * width * 3,
                           [&](std::uint64_t first, std::uint64_t last, const std::uint8_t* src) {
                             for (std::uint64_t y = first; y < last; ++y) {
                               DecodeDdsPixels(layout, src + (y - first) * rowBytes, target.Row(y), width);
                             }
                             target.ToBitmapOrder(first, last);
                           });
    const std::uint64_t rest = reached - rows * width;  // of a last row cut short
    if (read && rest) {
      const std::uint64_t n = rest * layout.bytes;
      ByteBuffer tail(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n))));
      if (!tail) return Fail("%s", kOutOfMemory);
      read = buffer.ReadAt(buffer.pos, tail.get(), n) == n;
      if (read) {
        DecodeDdsPixels(layout, tail.get(), target.Row(rows), rest);
        target.ToBitmapOrder(rows, rows + 1);
      }
    }
  }
  if (!read) return Fail("%s", kReadCutShort);
  buffer.pos = surfaceStart;
  buffer.Skip(surfaceBytes);  // whatever follows (mipmaps, faces) is never read
  return 1;
}
