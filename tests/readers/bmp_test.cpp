/*
 * Tests a BMP reader against files built in memory. A BmpFile describes a picture; Encode turns it
 * into bytes, and Expected works out the colours from the same description without calling the
 * reader, so a decoding mistake cannot cancel itself out. The parameterized suites cover headers
 * and depths, colour masks, run-length codes, truncated pixel data and refusals, while the single
 * tests cover offsets, the loader, a target already in use and loading from disk. Pixel lists run
 * top row first throughout, whatever order the file stores its rows in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "readers/bmp_loader.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/bmp_reader.h"

namespace {

using fixture::Bytes;

// Values of the header's compression field. With the 64-byte header, 3 and 4 mean Huffman and
// RLE24 instead, so RefusalCases reuses kBitfields and kJpeg there for their numbers alone.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6;

// A BMP file described by its fields; the test encodes it on its own terms.
struct BmpFile {
  std::uint32_t headerSize = 40;
  int bits = 24;
  std::uint32_t compression = kRgb;
  std::int32_t width = 5;
  std::int32_t height = 3;  // negative: rows stored top row first
  unsigned planes = 1;
  std::uint32_t colorsUsed = 0;
  std::vector<COLORREF> palette;  // written as given (3 or 4 bytes an entry)
  // Red, green, blue, alpha. Encode places them inside or after the header depending on
  // headerSize, and Expected does not use the alpha mask.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::vector<std::uint32_t> values;  // per pixel, top row first: index, 16/32-bit value, or COLORREF for 24
  std::vector<std::uint8_t> rle;      // run-length data, when compressed
  char magic[2] = {'B', 'M'};
  bool explicitOffset = false;
  std::uint32_t offset = 0;
};

// Subtracting in unsigned arithmetic keeps INT_MIN defined: its magnitude 2147483648 does not fit
// an int32_t, and RefusalCases passes that height.
std::uint32_t AbsHeight(const BmpFile& f) { return f.height < 0 ? 0u - static_cast<std::uint32_t>(f.height) : f.height; }

// Encodes one picture row, where y counts from the top. Depths up to 8 pack the leftmost pixel
// into the highest bits, so 4-bit values 1, 2 become the byte 0x12; 16 and 32 bits go out low byte
// first, and 24 bits as blue, green, red. The row is then zero-filled to a multiple of 4 bytes.
std::vector<std::uint8_t> Row(const BmpFile& f, std::uint32_t y) {
  std::vector<std::uint8_t> row;
  std::uint32_t bitBuffer = 0;
  int bitCount = 0;
  for (std::int32_t x = 0; x < f.width; ++x) {
    const std::uint32_t v = f.values[y * f.width + x];
    switch (f.bits) {
      case 1: case 2: case 4: case 8:
        bitBuffer = (bitBuffer << f.bits) | v;
        bitCount += f.bits;
        if (bitCount == 8) row.push_back(static_cast<std::uint8_t>(bitBuffer)), bitBuffer = 0, bitCount = 0;
        break;
      case 16:
        row.push_back(v & 0xFF), row.push_back((v >> 8) & 0xFF);
        break;
      case 24:
        row.push_back(GetBValue(v)), row.push_back(GetGValue(v)), row.push_back(GetRValue(v));
        break;
      default:
        for (int k = 0; k < 4; ++k) row.push_back((v >> (8 * k)) & 0xFF);
    }
  }
  // A last byte that is only partly filled is shifted up so its pixels sit in the high bits. Five
  // 1-bit pixels leave bitCount at 5 and move left by 3.
  if (bitCount) row.push_back(static_cast<std::uint8_t>(bitBuffer << (8 - bitCount)));
  while (row.size() % 4) row.push_back(0);
  return row;
}

// Builds the file as a 14-byte file header, the info header, masks if they follow it, palette,
// then pixels. Fields are written as given, even when contradictory, because the refusal cases
// need invalid files. Pixel data is left out when the number of values does not match width times
// height, which lets a case claim a huge size without supplying its pixels.
std::vector<std::uint8_t> Encode(const BmpFile& f) {
  const bool os2Core = f.headerSize == 12;
  // Only the 40-byte header has its masks behind it. From 52 bytes on they lie within the header
  // at byte 40, where the code below writes them.
  const bool masksAfterHeader = f.headerSize == 40 && (f.compression == kBitfields || f.compression == kAlphaBitfields);
  const std::uint32_t maskBytes = masksAfterHeader ? (f.compression == kAlphaBitfields ? 16 : 12) : 0;
  const std::uint32_t paletteBytes = static_cast<std::uint32_t>(f.palette.size()) * (os2Core ? 3 : 4);
  // For a 2-entry palette behind a 12-byte header this gives 14 + 12 + 2 * 3 = 32. An explicit
  // offset replaces the sum but does not change what is written before the pixels.
  const std::uint32_t offset = f.explicitOffset ? f.offset : 14 + f.headerSize + maskBytes + paletteBytes;

  Bytes pixels;
  if (f.compression == kRle8 || f.compression == kRle4) {
    pixels.Append(f.rle);
  } else if (f.values.size() == static_cast<std::size_t>(f.width) * AbsHeight(f)) {
    for (std::uint32_t i = 0; i < AbsHeight(f); ++i) {
      const std::uint32_t y = f.height < 0 ? i : AbsHeight(f) - 1 - i;  // the file's row order
      pixels.Append(Row(f, y));
    }
  }

  Bytes b;
  b.U8(f.magic[0]).U8(f.magic[1]).U32LE(offset + static_cast<std::uint32_t>(pixels.size())).U16LE(0).U16LE(0);
  b.U32LE(offset);
  Bytes h;
  h.U32LE(f.headerSize);
  if (os2Core) {
    h.U16LE(static_cast<unsigned>(f.width)).U16LE(static_cast<unsigned>(f.height)).U16LE(f.planes).U16LE(f.bits);
  } else {
    h.S32LE(f.width).S32LE(f.height).U16LE(f.planes).U16LE(f.bits);
    h.U32LE(f.compression).U32LE(static_cast<std::uint32_t>(pixels.size())).U32LE(2835).U32LE(2835);
    h.U32LE(f.colorsUsed).U32LE(0);
    for (int k = 0; k < 4; ++k) h.U32LE(f.masks[k]);
    // Up to here h holds 56 bytes, and resizing fits it to the declared size. A 16-byte header
    // ends after the bit depth, a 40-byte one loses the masks, a 52-byte one loses only alpha, and
    // longer ones are filled up. The minimum of 4 keeps the size field itself when the declared
    // size is 0.
    h.v.resize(std::max<std::uint32_t>(f.headerSize, 4), 0x5A);  // later fields (colour space, profile): never read
  }
  b.Append(h.v);
  for (std::uint32_t k = 0; k < maskBytes / 4; ++k) b.U32LE(f.masks[k]);
  for (COLORREF c : f.palette) {
    b.U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c));
    if (!os2Core) b.U8(0);
  }
  // Pads or cuts everything before the pixels so that they start exactly at the stated offset.
  b.v.resize(offset, 0);
  b.Append(pixels.v);
  return b.v;
}

// Brings a masked field to 0..255, rounded to nearest. With a 5-bit mask, field value 16 gives (16
// * 255 + 15) / 31 = 132.
unsigned Scale(std::uint32_t v, std::uint32_t mask) {
  // A zero mask has no lowest set bit: countr_zero would return 32, and shifting a 32-bit value by
  // 32 is undefined.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  // 64 bits are needed because a full 32-bit mask, as in the Full32BitRed case, times 255
  // overflows 32 bits.
  const std::uint64_t m = mask >> shift, field = (v & mask) >> shift;
  return static_cast<unsigned>((field * 255 + m / 2) / m);
}

// What the file shows, worked out from its description.
std::vector<COLORREF> Expected(const BmpFile& f) {
  std::vector<COLORREF> out;
  std::uint32_t r = f.masks[0], g = f.masks[1], b = f.masks[2];
  const bool bitfields = f.compression == kBitfields || f.compression == kAlphaBitfields;
  // Without bitfields the masks in the description are ignored in favour of the format's defaults,
  // 5-5-5 for 16 bits and 8-8-8 for 32.
  if (!bitfields && f.bits == 16) r = 0x7C00, g = 0x03E0, b = 0x001F;
  if (!bitfields && f.bits == 32) r = 0xFF0000, g = 0xFF00, b = 0xFF;
  std::size_t shown = f.palette.size();
  // The 12- and 16-byte headers have no colours-used field, so there the whole palette counts.
  // Elsewhere a nonzero count can shorten it, and an index past the end is expected to show black.
  if (f.bits <= 8 && f.colorsUsed && f.headerSize != 12 && f.headerSize != 16) shown = std::min<std::size_t>(shown, f.colorsUsed);
  for (std::uint32_t v : f.values) {
    if (f.bits <= 8) out.push_back(v < shown ? f.palette[v] : 0);
    else if (f.bits == 24) out.push_back(v);
    else out.push_back(RGB(Scale(v, r), Scale(v, g), Scale(v, b)));
  }
  return out;
}

// Each component stays above 0 for any index used here, so a palette colour can never pass for the
// black of a missing pixel or a bad index. Index 1 gives RGB(77, 239, 58).
COLORREF PaletteColour(unsigned i) { return RGB(40 + (i * 37) % 200, 250 - (i * 11) % 240, 5 + (i * 53) % 250); }

// Pixel values that exercise every bit of every depth.
std::uint32_t Value(int bits, int x, int y) {
  switch (bits) {
    case 1: case 2: case 4: case 8: return static_cast<std::uint32_t>(x * 7 + y * 3 + 1) % (1u << bits);
    // Within the 5 by 3 picture the sum stays below 0x8000, so the top bit is set separately for x
    // = 1. The 5-5-5 layout must ignore that bit, while masks such as 5-6-5 use it.
    case 16: return (static_cast<std::uint32_t>(x * 4099 + y * 977 + 123) & 0xFFFF) | (x == 1 ? 0x8000 : 0);
    case 24: return RGB(x * 50 + 3, 255 - y * 60, x * y * 17);
    // Column 2 gets a full top byte, which must not leak into the colours when the layout is
    // 8-8-8.
    default: return static_cast<std::uint32_t>(x * 0x1234567 + y * 0x89ABCD + 0x55) | (x == 2 ? 0xFF000000u : 0);
  }
}

struct BmpCase {
  std::string name;
  BmpFile file;
  std::vector<COLORREF> expected;  // top row first
};

// Makes googletest print the case name in failure messages rather than the raw contents of the
// struct.
void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }

// Every header size with every depth it allows, bottom-up and top-down.
std::vector<BmpCase> HeaderDepthCases() {
  std::vector<BmpCase> cases;
  for (std::uint32_t header : {12u, 16u, 64u, 40u, 52u, 56u, 108u, 124u}) {
    std::vector<int> depths = {1, 2, 4, 8, 24};
    if (header != 12) depths.insert(depths.end(), {16, 32});
    for (int bits : depths) {
      for (bool topDown : {false, true}) {
        if (topDown && header == 12) continue;  // 16-bit unsigned height
        BmpFile f;
        f.headerSize = header;
        f.bits = bits;
        f.height = topDown ? -3 : 3;
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 5; ++x) f.values.push_back(Value(bits, x, y));
        if (bits <= 8) {
          const unsigned full = 1u << bits;
          unsigned entries = full;
          // Windows headers: a short colours-used count (2 and 8 bits), or 0.
          if (header >= 40 || header == 64) {
            // Some pixels deliberately index past the shortened palette. With 2 bits, x = 2, y = 0
            // gives 15 % 4 = 3 where only 0 to 2 exist; with 8 bits, x = 4, y = 0 gives 29 against
            // 20 entries. Both must be black.
            if (bits == 2) f.colorsUsed = entries = 3;
            if (bits == 8) f.colorsUsed = entries = 20;
          }
          for (unsigned i = 0; i < entries; ++i) f.palette.push_back(PaletteColour(i));
        } else if (header >= 52) {
          // Masks in the header mean nothing without BI_BITFIELDS.
          f.masks[0] = 1, f.masks[1] = 2, f.masks[2] = 4;
        }
        // Googletest needs parameter names that are unique and made of letters, digits and
        // underscores, so header, depth and direction all go into the name.
        std::string name = "Header" + std::to_string(header) + "Bits" + std::to_string(bits) + (topDown ? "TopDown" : "");
        cases.push_back({name, f, Expected(f)});
      }
    }
  }
  return cases;
}

struct MaskSet {
  const char* name;
  int bits;
  std::uint32_t compression;
  std::uint32_t r, g, b, a;
};

// Crosses five header sizes with each mask set, so the same masks are read both from behind the
// header (40) and from within it (52 and up). The sets include reversed colour order, fields wider
// than 8 bits, a 1-bit field and absent channels.
std::vector<BmpCase> BitfieldCases() {
  const MaskSet sets[] = {
      {"565", 16, kBitfields, 0xF800, 0x07E0, 0x001F, 0},
      {"555", 16, kBitfields, 0x7C00, 0x03E0, 0x001F, 0},
      {"4444", 16, kAlphaBitfields, 0x0F00, 0x00F0, 0x000F, 0xF000},
      {"1_10_5", 16, kBitfields, 0x8000, 0x7FE0, 0x001F, 0},
      {"8888", 32, kAlphaBitfields, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      {"BgrOrder", 32, kBitfields, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
      {"101010", 32, kBitfields, 0x3FF00000, 0x000FFC00, 0x000003FF, 0},
      {"Full32BitRed", 32, kBitfields, 0xFFFFFFFF, 0, 0, 0},
      {"AllZeroMeans888", 32, kBitfields, 0, 0, 0, 0},
  };
  std::vector<BmpCase> cases;
  for (std::uint32_t header : {40u, 52u, 56u, 108u, 124u}) {
    for (const MaskSet& m : sets) {
      BmpFile f;
      f.headerSize = header;
      f.bits = m.bits;
      f.compression = m.compression;
      f.masks[0] = m.r, f.masks[1] = m.g, f.masks[2] = m.b, f.masks[3] = m.a;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) f.values.push_back(Value(m.bits, x, y));
      // The file keeps its zero masks; only the copy used to work out the expected colours gets
      // the default ones.
      BmpFile shown = f;  // all masks 0: the 8-8-8 default
      if (m.r == 0 && m.g == 0 && m.b == 0) shown.masks[0] = 0xFF0000, shown.masks[1] = 0xFF00, shown.masks[2] = 0xFF;
      cases.push_back({"Header" + std::to_string(header) + "Masks" + m.name, f, Expected(shown)});
    }
  }
  return cases;
}

class BmpTableTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpTableTest, MatchesTheFileDescription) {
  const BmpCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = Encode(c.file);
  BmpReader reader;
  Image image;
  // An ASSERT, so a failed decode ends the test with the reader's reason instead of going on to
  // compare a picture that was never made.
  ASSERT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 1) << reader.Reason();
  fixture::ExpectPicture(image, c.file.width, static_cast<int>(AbsHeight(c.file)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(HeadersAndDepths, BmpTableTest, ::testing::ValuesIn(HeaderDepthCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Bitfields, BmpTableTest, ::testing::ValuesIn(BitfieldCases()),
                         [](const auto& info) { return info.param.name; });

// Run-length files: the codes and what they leave black.
constexpr COLORREF kBlack = 0;
// Entry 0 is blue, not black, so a pixel the codes skip can be told from one that was written with
// index 0.
const std::vector<COLORREF> kRlePalette = {RGB(9, 9, 200), RGB(250, 10, 10), RGB(10, 250, 10), RGB(10, 10, 250)};

struct RleCase {
  std::string name;
  std::uint32_t headerSize;
  std::uint32_t compression;
  int width, height;
  std::vector<std::uint8_t> codes;
  std::vector<COLORREF> expected;  // top row first
};

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

// Codes fill the picture from the bottom row up, while the expected lists start at the top, so the
// first codes match the last line of colours. Pixels that no code reaches stay black.
std::vector<RleCase> RleCases() {
  const COLORREF p1 = kRlePalette[1], p2 = kRlePalette[2], p3 = kRlePalette[3], K = kBlack;
  std::vector<RleCase> cases;
  const std::vector<std::uint8_t> rle8 = {
      // bottom row: run of 2, literal 3 (odd: one pad byte), end of line; x = 5 left black
      0x02, 0x01, 0x00, 0x03, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00,
      // middle row: delta right by 2, a run of 9 clamped at the row's end, end of line
      0x00, 0x02, 0x02, 0x00, 0x09, 0x02, 0x00, 0x00,
      // top row: index 7 is beyond the palette, then end of bitmap; what follows is not read
      0x01, 0x07, 0x01, 0x03, 0x00, 0x01, 0x06, 0x01};
  for (std::uint32_t header : {40u, 64u, 124u}) {
    cases.push_back({"Rle8CodesHeader" + std::to_string(header), header, kRle8, 6, 3, rle8,
                     {K, p3, K, K, K, K,  //
                      K, K, p2, p2, p2, p2,  //
                      p1, p1, p2, p3, p1, K}});
  }
  // After one pixel at x = 0 the delta (1, 1) moves one right and one row up, so the next run
  // lands at x = 2 in the top row.
  cases.push_back({"Rle8DeltaMovesUp", 40, kRle8, 3, 2, {0x01, 0x01, 0x00, 0x02, 0x01, 0x01, 0x01, 0x02}, {K, K, p2, p1, K, K}});
  cases.push_back({"Rle8EndsWithoutEndOfBitmap", 40, kRle8, 3, 2, {0x03, 0x03}, {K, K, K, p3, p3, p3}});
  cases.push_back({"Rle8RowsBeyondThePictureAreDropped", 40, kRle8, 2, 1, {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01},
                   {p1, p1}});
  cases.push_back({"Rle8LiteralPastTheRowIsClamped", 40, kRle8, 2, 1, {0x00, 0x03, 0x01, 0x02, 0x03, 0x00}, {p1, p2}});
  // The literal announces 4 pixels but only 2 bytes follow. Those two are kept, and the third
  // pixel of the row stays black.
  cases.push_back({"Rle8LiteralCutByTheEndOfData", 40, kRle8, 3, 1, {0x00, 0x04, 0x03, 0x02}, {p3, p2, K}});
  // The run 05 12 alternates the two nibbles as 1, 2, 1, 2, 1. The literal of 3 takes two bytes,
  // 31 20, whose last nibble is unused; two bytes are already even, so no pad follows.
  cases.push_back({"Rle4RunAlternatesNibbles", 40, kRle4, 5, 2,
                   {0x05, 0x12, 0x00, 0x00, 0x00, 0x03, 0x31, 0x20, 0x00, 0x01},
                   {p3, p1, p2, K, K,  //
                    p1, p2, p1, p2, p1}});
  // Five nibbles fill three bytes, so a pad byte follows before the run 01 30. If the pad were not
  // skipped, 00 01 would read as end of bitmap and the last pixel would stay black.
  cases.push_back({"Rle4OddLiteralIsPadded", 40, kRle4, 6, 1, {0x00, 0x05, 0x12, 0x31, 0x20, 0x00, 0x01, 0x30}, {p1, p2, p3, p1, p2, p3}});
  cases.push_back({"Rle4IndexBeyondPaletteIsBlack", 64, kRle4, 3, 1, {0x03, 0x1F}, {p1, K, p1}});
  return cases;
}

class BmpRleTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRleTest, DecodesTheCodes) {
  const RleCase& c = GetParam();
  BmpFile f;
  f.headerSize = c.headerSize;
  // The depth has to agree with the compression, since the reader refuses mismatched pairs such as
  // BI_RLE8 with 4 bits.
  f.bits = c.compression == kRle8 ? 8 : 4;
  f.compression = c.compression;
  f.width = c.width;
  f.height = c.height;
  f.palette = kRlePalette;
  f.colorsUsed = 4;
  f.rle = c.codes;
  const std::vector<std::uint8_t> bytes = Encode(f);
  BmpReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 1) << reader.Reason();
  fixture::ExpectPicture(image, c.width, c.height, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rle, BmpRleTest, ::testing::ValuesIn(RleCases()), [](const auto& info) { return info.param.name; });

// Palettes and offsets as files have them.
TEST(BmpReaderTest, OffsetInsideThePaletteShortensIt) {
  BmpFile f;
  f.headerSize = 12;
  f.bits = 8;
  f.width = 3;
  f.height = 1;
  f.values = {0, 1, 2};
  // The 12-byte header has no colour count, so only the pixel offset, 14 + 12 + 6 = 32, tells that
  // two entries exist. Index 2 then has no colour and shows black.
  f.palette = {RGB(1, 2, 3), RGB(4, 5, 6)};  // 2 entries where 256 would be
  const std::vector<std::uint8_t> bytes = Encode(f);
  BmpReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 3, 1, {RGB(1, 2, 3), RGB(4, 5, 6), kBlack});
}

TEST(BmpReaderTest, OffsetPointingIntoTheHeadersIsTakenAsThePaletteEnd) {
  BmpFile f;
  f.bits = 24;
  f.width = 2;
  f.height = 1;
  f.values = {RGB(1, 2, 3), RGB(4, 5, 6)};
  f.explicitOffset = true;
  f.offset = 14 + 40;
  std::vector<std::uint8_t> bytes = Encode(f);
  // Encode put the pixels at the given offset; claim offset 0 instead.
  bytes[10] = bytes[11] = bytes[12] = bytes[13] = 0;
  BmpReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 2, 1, {RGB(1, 2, 3), RGB(4, 5, 6)});
}

// Pixel data cut short: what is missing shows black, not palette entry 0.
struct CutCase {
  std::string name;
  int bits;
  bool topDown;
  std::size_t keepPixelBytes;  // of the pixel data
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class BmpCutShortTest : public ::testing::TestWithParam<CutCase> {};

// Encodes a whole 5 by 3 picture, cuts the file within its pixel data, and blackens in the
// expected colours each pixel that lost at least one bit. Decoding must still succeed.
TEST_P(BmpCutShortTest, MissingPixelsAreBlack) {
  const CutCase& c = GetParam();
  BmpFile f;
  f.bits = c.bits;
  f.width = 5;
  f.height = c.topDown ? -3 : 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) f.values.push_back(Value(c.bits, x, y));
  if (c.bits <= 8)
    for (unsigned i = 0; i < (1u << c.bits); ++i) f.palette.push_back(PaletteColour(i));
  std::vector<std::uint8_t> bytes = Encode(f);
  // The pixel start is counted back from the end of the file, as the three rows are of equal
  // length and come last.
  const std::size_t offset = bytes.size() - Row(f, 0).size() * 3;
  bytes.resize(offset + c.keepPixelBytes);

  std::vector<COLORREF> expected = Expected(f);
  const std::size_t rowBytes = Row(f, 0).size();
  // This holds bits per pixel, so that the sum below also works for depths under 8.
  const std::size_t bytesPerPixelNumerator = static_cast<std::size_t>(c.bits);
  for (int fileRow = 0; fileRow < 3; ++fileRow) {
    // File row 0 is the bottom picture row unless the file is top-down, so a cut removes the top
    // of an ordinary picture.
    const int y = c.topDown ? fileRow : 2 - fileRow;
    for (int x = 0; x < 5; ++x) {
      // Present when every bit of the pixel lies within the kept bytes.
      const std::size_t endBit = (fileRow * rowBytes) * 8 + (x + 1) * bytesPerPixelNumerator;
      // For Bits24InAPixel a row is 16 bytes and 23 bytes, or 184 bits, are kept. In the second
      // file row, x = 1 ends at bit 128 + 48 = 176 and stays, while x = 2 ends at 200 and turns
      // black.
      if (endBit > c.keepPixelBytes * 8) expected[y * 5 + x] = kBlack;
    }
  }
  BmpReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 5, 3, expected);
}

INSTANTIATE_TEST_SUITE_P(CutShort, BmpCutShortTest,
                         ::testing::Values(CutCase{"Bits8InTheSecondRow", 8, false, 8 + 3},
                                           CutCase{"Bits8TopDownInTheSecondRow", 8, true, 8 + 3},
                                           CutCase{"Bits1NoPixelData", 1, false, 0},
                                           CutCase{"Bits4InTheFirstRow", 4, false, 2},
                                           CutCase{"Bits24InAPixel", 24, false, 16 + 7},
                                           CutCase{"Bits16TopDown", 16, true, 12 + 5},
                                           CutCase{"Bits32", 32, false, 20 + 6}),
                         [](const auto& info) { return info.param.name; });

// Refusals, each with its reason.
struct RefusalCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  // A valid 2 by 2, 24-bit file. Each case spoils as little of it as it can, so that the reason
  // under test is the one reported.
  auto base = [] {
    BmpFile f;
    f.width = 2;
    f.height = 2;
    f.values = {1, 2, 3, 4};
    return f;
  };
  // Takes the description by value and encodes it at once, so a block may go on changing its f for
  // the next case.
  auto refuse = [&](std::string name, BmpFile f, std::string reason) {
    cases.push_back({std::move(name), Encode(f), std::move(reason)});
  };
  {
    BmpFile f = base();
    f.magic[0] = 'B', f.magic[1] = 'A';
    refuse("OS2ArrayMagic", f, "BMP: no BM signature");
  }
  cases.push_back({"PngFile", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0}, "BMP: no BM signature"});
  cases.push_back({"OneByte", {'B'}, "BMP: file too short for its header"});
  {
    std::vector<std::uint8_t> bytes = Encode(base());
    // The header declares 40 bytes but only 30 remain after the file header.
    bytes.resize(14 + 30);
    cases.push_back({"InfoHeaderCut", bytes, "BMP: file too short for its header"});
  }
  for (std::uint32_t size : {0u, 20u, 32u, 48u, 100u, 128u}) {
    BmpFile f = base();
    f.headerSize = size;
    // Without this, size 0 would give offset 14 and Encode would cut off the size field, leaving
    // pixel bytes to be read in its place.
    f.explicitOffset = true;  // where the pixels would follow such a header
    f.offset = 14 + std::max(size, 4u);
    std::vector<std::uint8_t> bytes = Encode(f);
    cases.push_back({"HeaderSize" + std::to_string(size), bytes, "BMP: unknown header size " + std::to_string(size)});
  }
  {
    BmpFile f = base();
    f.planes = 2;
    refuse("Planes2", f, "BMP: 2 planes, must be 1");
    f.planes = 0;
    refuse("Planes0", f, "BMP: 0 planes, must be 1");
  }
  for (int bits : {0, 3, 7, 48, 64}) {
    BmpFile f = base();
    f.bits = bits;
    // With no values Encode writes no pixel data, so the refusal has to come from the header.
    f.values.clear();
    refuse("BitDepth" + std::to_string(bits), f, "BMP: bit depth " + std::to_string(bits) + " not supported");
  }
  struct Mismatch {
    const char* name;
    int bits;
    std::uint32_t compression;
    const char* reason;
  } mismatches[] = {
      {"Rle8With4Bits", 4, kRle8, "BMP: BI_RLE8 does not go with bit depth 4"},
      {"Rle4With8Bits", 8, kRle4, "BMP: BI_RLE4 does not go with bit depth 8"},
      {"BitfieldsWith24Bits", 24, kBitfields, "BMP: BI_BITFIELDS does not go with bit depth 24"},
      {"AlphaBitfieldsWith8Bits", 8, kAlphaBitfields, "BMP: BI_ALPHABITFIELDS does not go with bit depth 8"},
      {"Rle8With24Bits", 24, kRle8, "BMP: BI_RLE8 does not go with bit depth 24"},
      {"EmbeddedJpeg", 0, kJpeg, "BMP: embedded JPEG not supported"},
      {"EmbeddedPng", 0, kPng, "BMP: embedded PNG not supported"},
      {"Compression9", 24, 9, "BMP: compression 9 not supported"},
      {"CmykCompression11", 32, 11, "BMP: compression 11 not supported"},
  };
  // The JPEG and PNG entries have depth 0, which on its own is refused as an unsupported depth
  // above. Here the compression must be named instead, and that fixes which check comes first.
  for (const Mismatch& m : mismatches) {
    BmpFile f = base();
    f.bits = m.bits;
    f.compression = m.compression;
    f.values.clear();
    f.rle = {0, 1};
    if (m.bits <= 8 && m.bits) f.palette = {0, 0};
    if (m.compression == kBitfields) f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
    refuse(m.name, f, m.reason);
  }
  {
    BmpFile f = base();
    f.headerSize = 64;
    f.bits = 1;
    f.compression = kBitfields;
    f.palette = {0, 0};
    f.values = {0, 1, 1, 0};
    refuse("OS2HuffmanCompression", f, "BMP: OS/2 Huffman compression not supported");
    f.bits = 24;
    f.compression = kJpeg;
    f.palette.clear();
    refuse("OS2Rle24Compression", f, "BMP: OS/2 RLE24 compression not supported");
  }
  {
    BmpFile f = base();
    f.headerSize = 12;
    f.bits = 16;
    refuse("CoreHeaderWith16Bits", f, "BMP: bit depth 16 not allowed with the 12-byte header");
  }
  {
    BmpFile f = base();
    f.width = 0;
    f.values.clear();
    refuse("WidthZero", f, "BMP: width 0");
    f.width = -2;
    refuse("NegativeWidth", f, "BMP: negative width -2");
    // The width is made valid again so that the height is the only fault left.
    f.width = 2;
    f.height = 0;
    refuse("HeightZero", f, "BMP: height 0");
    f.height = INT_MIN;
    refuse("HeightMinus2To31", f, "BMP: height -2147483648 out of range");
  }
  {
    BmpFile f = base();
    f.bits = 8;
    f.compression = kRle8;
    f.height = -2;
    f.palette = {0};
    f.rle = {0, 1};
    refuse("TopDownRle8", f, "BMP: top-down run-length pictures not allowed");
    f.bits = 4;
    f.compression = kRle4;
    refuse("TopDownRle4", f, "BMP: top-down run-length pictures not allowed");
  }
  {
    BmpFile f = base();
    f.bits = 16;
    f.compression = kBitfields;
    // 0xF00F has bits 0 to 3 and 12 to 15 set with a hole between. The next mask, 0x1F0000, is in
    // one piece but lies above the 16 bits of a pixel.
    f.masks[0] = 0xF00F, f.masks[1] = 0x00F0, f.masks[2] = 0x0F00;
    refuse("MaskWithAGap", f, "BMP: colour mask 0x0000F00F is not contiguous");
    f.masks[0] = 0x1F0000;
    refuse("MaskBeyond16Bits", f, "BMP: colour mask 0x001F0000 does not fit 16 bits");
  }
  {
    BmpFile f = base();
    f.compression = kBitfields;
    f.bits = 32;
    f.values.clear();
    std::vector<std::uint8_t> bytes = Encode(f);
    // The uncut file is 14 + 40 + 12 = 66 bytes; cutting it to 62 leaves two of the three masks.
    bytes.resize(14 + 40 + 8);
    cases.push_back({"MasksCutShort", bytes, "BMP: file too short for its colour masks"});
  }
  {
    BmpFile f = base();
    // 16385 * 16384 is 2^28 + 16384, just over the limit. The height is negative to check that its
    // magnitude is what counts and what the message shows.
    f.width = 16385;
    f.height = -16384;
    f.values.clear();
    refuse("MoreThan2To28Pixels", f, "BMP: picture too large (16385 x 16384)");
    // The product needs 64 bits: in 32-bit arithmetic INT_MAX * INT_MAX wraps to 1 and would look
    // like a tiny picture.
    f.width = INT_MAX;
    f.height = INT_MAX;
    f.bits = 1;
    refuse("LargestSizes", f, "BMP: picture too large (2147483647 x 2147483647)");
  }
  return cases;
}

class BmpRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusalTest, RefusesWithItsReason) {
  const RefusalCase& c = GetParam();
  BmpReader reader;
  Image image;
  EXPECT_EQ(reader.DecodeBmp(image, c.bytes.data(), c.bytes.size()), 0);
  EXPECT_EQ(reader.Reason(), c.reason);
  // A refusal must leave nothing behind in the image, as well as returning 0 and setting the
  // reason.
  fixture::ExpectEmpty(image);
}

INSTANTIATE_TEST_SUITE_P(Refusals, BmpRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BmpReaderTest, LoaderKeepsTheFileDepthWithPaletteOrMasks) {
  BmpFile f;
  f.bits = 4;
  f.width = 3;
  f.height = 2;
  f.values = {1, 2, 3, 4, 5, 6};
  for (unsigned i = 0; i < 16; ++i) f.palette.push_back(PaletteColour(i));
  std::vector<std::uint8_t> bytes = Encode(f);
  // Goes to the loader directly, because DecodeBmp's image has 32-bit pixels and would not show
  // the depth, palette and masks kept from the file.
  Bitmap s = DecodeBmpImage(bytes.data(), bytes.size(), 1u << 28);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bitsPerPixel, 4);
  EXPECT_EQ(s->palette.size(), 16u);
  EXPECT_EQ(GetPixelAnyDepth(*s, 0, 0), PaletteColour(1));
  // Pixel (2, 1) is the last of the six values, index 6. Together with (0, 0) it shows that the
  // bottom-up rows were put the right way round.
  EXPECT_EQ(GetPixelAnyDepth(*s, 2, 1), PaletteColour(6));

  BmpFile g;
  g.bits = 16;
  g.compression = kBitfields;
  g.masks[0] = 0xF800, g.masks[1] = 0x07E0, g.masks[2] = 0x001F;
  g.width = 1;
  g.height = 1;
  g.values = {0xFFFF};
  bytes = Encode(g);
  s = DecodeBmpImage(bytes.data(), bytes.size(), 1u << 28);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bitsPerPixel, 16);
  EXPECT_EQ(s->redMask, 0xF800u);
  EXPECT_EQ(s->greenMask, 0x07E0u);
}

TEST(BmpReaderTest, ANonEmptyTargetIsLeftAsItWas) {
  BmpFile f;
  f.width = 1;
  f.height = 1;
  f.values = {RGB(1, 2, 3)};
  const std::vector<std::uint8_t> bytes = Encode(f);
  Image image;
  // The file itself is valid, so the pixels already held by the target are the only ground for
  // refusal. Both they and the odd width of 7 must survive it.
  image.pixels = AllocZeroed(3);
  image.width = 7;
  BmpReader reader;
  EXPECT_EQ(reader.DecodeBmp(image, bytes.data(), bytes.size()), 0);
  EXPECT_STREQ(reader.Reason(), "BMP: the target image is not empty");
  EXPECT_TRUE(image.pixels);
  EXPECT_EQ(image.width, 7);
}

TEST(BmpReaderTest, LoadsFromAFile) {
  BmpFile f;
  f.bits = 8;
  f.width = 2;
  f.height = 2;
  f.values = {0, 1, 1, 0};
  // Two entries for an 8-bit file with a colour count of 0: the offset 14 + 40 + 8 = 62 marks the
  // end of the palette.
  f.palette = {RGB(200, 0, 0), RGB(0, 0, 200)};
  fixture::TempFile file(Encode(f), ".bmp");
  BmpReader reader;
  Image image;
  ASSERT_EQ(reader.LoadBmp(image, file.path().c_str()), 1) << reader.Reason();
  EXPECT_EQ(image.bitsPerPixel, 32);
  fixture::ExpectPicture(image, 2, 2, {RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 0, 200), RGB(200, 0, 0)});
}

// A caller that reads only the bitmap (the command line, the window, the
// module) gets it as a full load builds it, and no 32-bit copy beside it.
TEST(BmpReaderTest, ForTheBitmapAloneMakesNoPixels) {
  for (const int bits : {8, 24}) {
    BmpFile f;
    f.bits = bits;
    f.width = 2;
    f.height = 2;
    f.palette = {RGB(200, 0, 0), RGB(0, 0, 200)};
    f.values = bits == 8 ? std::vector<std::uint32_t>{0, 1, 1, 0}
                         : std::vector<std::uint32_t>{RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 0, 200), RGB(200, 0, 0)};
    if (bits == 24) f.palette.clear();
    fixture::TempFile file(Encode(f), ".bmp");
    Image full, alone;
    // Has to be set before loading, as it is the caller's request to the reader and not a result.
    alone.bitmapOnly = true;
    BmpReader reader;
    ASSERT_EQ(reader.LoadBmp(full, file.path().c_str()), 1) << reader.Reason();
    ASSERT_EQ(reader.LoadBmp(alone, file.path().c_str()), 1) << reader.Reason();
    EXPECT_TRUE(full.pixels) << bits;
    EXPECT_FALSE(alone.pixels) << bits;
    ASSERT_TRUE(alone.bitmap && full.bitmap);
    // Holds for the 8-bit file too: its palette is already resolved in the 24-bit bitmap.
    ASSERT_EQ(alone.bitmap->bitsPerPixel, 24);
    // Must hold before the comparison below, which reads as many bytes from full's bitmap as
    // alone's has.
    ASSERT_EQ(alone.bitmap->ByteSize(), full.bitmap->ByteSize());
    EXPECT_TRUE(std::equal(alone.bitmap->bits.get(), alone.bitmap->bits.get() + alone.bitmap->ByteSize(),
                           full.bitmap->bits.get()))
        << bits;
    EXPECT_EQ(GetPixel(*alone.bitmap, 1, 0), RGB(0, 0, 200));
    EXPECT_EQ(alone.width, 2);
    EXPECT_EQ(alone.height, 2);
    alone.Reset();
    EXPECT_TRUE(alone.bitmapOnly);  // the holder's request outlasts a reset
  }
}

}  // namespace
