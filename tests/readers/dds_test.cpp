/*
 * Checks DdsReader against files built byte by byte and against pictures that outside tools write
 * or decode. Dds and Dxt make a 128-byte header, the tests append the surface bytes, and DecodeDds
 * turns the whole into an Image or a reason for refusal. One table holds decodes and refusals with
 * their exact pixels or messages, and a sweep then cuts valid files at each length. The last two
 * parameterized tests run ImageMagick and Pillow through the shell and compare flat RGB bytes;
 * they skip when the tools they need are absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/tool_pictures.h"
#include "readers/dds_reader.h"

namespace {

using fixture::Bytes;

// These two flag bits say how the header's shared pitchOrLinearSize field is meant: bytes in the
// whole surface, or bytes in one row.
constexpr std::uint32_t kLinearSize = 0x80000;
constexpr std::uint32_t kPitch = 0x8;

// The defaults describe a complete 1 x 1 picture of 32 bits with blue in the lowest byte, so a
// case names only the fields it changes. Designated initializers must keep the order of
// declaration here.
struct DdsFields {
  std::string magic = "DDS ";
  std::uint32_t flags = 0x1007 | kPitch;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t pitchOrLinearSize = 4;
  std::string fourCC = "";  // empty: 0, uncompressed
  std::uint32_t bitCount = 32;
  std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0xFF000000;
};

// Writes the header only; callers append the surface. Height goes before width, as the format
// stores them, so swapping the two would turn every picture that is not square.
Bytes Dds(const DdsFields& f) {
  Bytes b;
  b.Text(f.magic).U32LE(124).U32LE(f.flags).U32LE(f.height).U32LE(f.width).U32LE(f.pitchOrLinearSize);
  b.U32LE(0).U32LE(1).Fill(44, 0);  // depth, mipmap count, reserved
  // The pixel format's own flags: 0x40 announces channel masks, 0x4 a FourCC code. An empty fourCC
  // string selects the first and is written as four zero bytes.
  b.U32LE(32).U32LE(f.fourCC.empty() ? 0x40 : 0x4);
  if (f.fourCC.empty()) b.U32LE(0);
  else b.Text(f.fourCC);
  b.U32LE(f.bitCount).U32LE(f.red).U32LE(f.green).U32LE(f.blue).U32LE(f.alpha);
  b.U32LE(0x1000).Fill(16, 0);  // capabilities, reserved
  // Catches a magic or FourCC that is not four characters long, which would shift every later
  // field.
  EXPECT_EQ(b.size(), 128u);
  return b;
}

// A compressed file of w x h whose linear size is given.
DdsFields DxtFields(const std::string& code, std::uint32_t w, std::uint32_t h, std::uint32_t linearSize) {
  // The bit count and masks are zero, so nothing but the linear size gives the surface a length.
  // The refusals that clear the linear-size flag rely on this.
  return {.flags = 0x1007 | kLinearSize, .width = w, .height = h, .pitchOrLinearSize = linearSize, .fourCC = code,
          .bitCount = 0, .red = 0, .green = 0, .blue = 0, .alpha = 0};
}
// linearSize is written as given and never checked against w and h, which lets cases understate or
// overstate it.
Bytes Dxt(const std::string& code, std::uint32_t w, std::uint32_t h, std::uint32_t linearSize) {
  return Dds(DxtFields(code, w, h, linearSize));
}

// A DXT colour part: two endpoints and one index byte per row.
Bytes& ColourPart(Bytes& b, unsigned c0, unsigned c1, unsigned r0, unsigned r1, unsigned r2, unsigned r3) {
  // Endpoints are little-endian RGB565. These 8 bytes are a whole DXT1 block; in DXT3 and DXT5
  // they follow 8 alpha bytes, which the caller must append first.
  return b.U16LE(c0).U16LE(c1).U8(r0).U8(r1).U8(r2).U8(r3);
}
// Gives all 16 texels of a block the same palette index, 0 to 3.
Bytes& SameIndex(Bytes& b, unsigned c0, unsigned c1, unsigned index) {
  // 0x55 is 01 01 01 01 in binary, so the product repeats the two-bit index four times: index 2
  // gives 0xAA, or 10 10 10 10.
  const unsigned row = index * 0x55;
  return ColourPart(b, c0, c1, row, row, row, row);
}

std::vector<COLORREF> All(std::size_t n, COLORREF c) { return std::vector<COLORREF>(n, c); }

// One row of the table. A case that must load has pixels and an empty reason; one that must fail
// has the exact message and a size of 0 x 0.
struct DdsCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};

// gtest finds this overload by argument type and prints the case's name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const DdsCase& c, std::ostream* os) { *os << c.name; }

// The colour the reader is expected to give index 3 of a three-colour DXT1 block, the entry that
// the format reserves for transparent texels.
constexpr COLORREF kCyan = RGB(0, 255, 255);

// gtest calls this while it registers the tests, so every file is built before the first test body
// runs. Each block appends its surface to a fresh header and then records the case.
std::vector<DdsCase> Cases() {
  std::vector<DdsCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };

  // Compressed colours.
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // 0xF800 has red 31 and nothing else. The reader widens by shifting, so 31 << 3 gives 248, not
    // 255.
    SameIndex(b, 0xF800, 0x001F, 0);
    EXPECT_EQ(b.size(), 136u);
    ok("Dxt1FourColourIndex0IsShiftedRed", b, 4, 4, All(16, RGB(248, 0, 0)));
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // The first endpoint is the larger, so index 2 is (2 * c0 + c1) / 3, rounded down: red 2 * 248
    // / 3 = 165 and blue 248 / 3 = 82.
    SameIndex(b, 0xF800, 0x001F, 2);
    ok("Dxt1FourColourIndex2IsTwoThirdsRed", b, 4, 4, All(16, RGB(165, 0, 82)));
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // Index 3 swaps the weights to (c0 + 2 * c1) / 3, so red and blue trade places.
    SameIndex(b, 0xF800, 0x001F, 3);
    ok("Dxt1FourColourIndex3IsTwoThirdsBlue", b, 4, 4, All(16, RGB(82, 0, 165)));
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // With the smaller endpoint first the block has three colours, and index 2 is the plain mean:
    // (248 + 0) / 2 = 124.
    SameIndex(b, 0x001F, 0xF800, 2);
    ok("Dxt1ThreeColourIndex2IsTheMean", b, 4, 4, All(16, RGB(124, 0, 124)));
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    SameIndex(b, 0x001F, 0xF800, 3);
    ok("Dxt1ThreeColourIndex3IsCyan", b, 4, 4, All(16, kCyan));
  }
  {  // equal endpoints are three-colour mode too
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // A comparison written as >= in place of > would pick four colours here and give the endpoint
    // colour instead of cyan.
    SameIndex(b, 0x1234, 0x1234, 3);
    ok("Dxt1EqualEndpointsIndex3IsCyan", b, 4, 4, All(16, kCyan));
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // Green has six bits and shifts by two, so 63 << 2 gives 252 beside 248 for red and blue.
    SameIndex(b, 0xFFFF, 0x0000, 0);
    ok("Dxt1WhiteEndpointIsShifted", b, 4, 4, All(16, RGB(248, 252, 248)));
  }
  {  // row r of the block in byte 4 + r, column k in bits 2k and 2k + 1
    Bytes b = Dxt("DXT1", 4, 4, 8);
    // The leftmost pixel sits in the lowest bits: 0xE4 is 11 10 01 00 and reads 0 1 2 3 from the
    // left, while 0x1B is its mirror. Uneven rows expose swapped rows and reversed bits, which a
    // uniform block cannot.
    ColourPart(b, 0xF800, 0x001F, 0xE4, 0x1B, 0x00, 0xFF);  // 0 1 2 3 / 3 2 1 0 / 0... / 3...
    const COLORREF c0 = RGB(248, 0, 0), c1 = RGB(0, 0, 248), c2 = RGB(165, 0, 82), c3 = RGB(82, 0, 165);
    ok("Dxt1IndexBitsByRowAndColumn", b, 4, 4, {c0, c1, c2, c3, c3, c2, c1, c0, c0, c0, c0, c0, c3, c3, c3, c3});
  }
  for (const char* code : {"DXT3", "DXT5"}) {
    // Alpha bytes of 0, 255 and a mixed pattern must all leave the colour alone. The value goes
    // into the case name as well, to keep the names distinct.
    for (unsigned alpha : {0x00u, 0xFFu, 0x5Au}) {
      Bytes b = Dxt(code, 4, 4, 16);
      // The alpha half comes first in the 16-byte block; the colour half starts at byte 8.
      b.Fill(8, alpha);
      SameIndex(b, 0xF800, 0x001F, 2);
      ok(std::string(code) + "IgnoresAlphaBytes" + std::to_string(alpha), b, 4, 4, All(16, RGB(165, 0, 82)));
    }
  }
  // The endpoints' order picks the three-colour mode in DXT1 blocks only:
  // DXT3 and DXT5 blend four colours whichever endpoint is larger. One block
  // with indices 0 1 2 3 in every row.
  {
    const COLORREF red = RGB(248, 0, 0), blue = RGB(0, 0, 248);
    const COLORREF redish = RGB(165, 0, 82), blueish = RGB(82, 0, 165), mean = RGB(124, 0, 124);
    // 0x1234 splits into red 2, green 17 and blue 20, and the shifts give 2 * 8 = 16, 17 * 4 = 68
    // and 20 * 8 = 160.
    const COLORREF grey = RGB(16, 68, 160);  // 0x1234 widened
    struct Order {
      const char* name;
      unsigned c0, c1;
      COLORREF dxt1[4], dxt35[4];
    };
    // Each row lists the palette by index for both modes. With blue first, DXT1 takes the mean and
    // cyan, while DXT3 and DXT5 still blend by thirds, so index 2 leans to blue and index 3 to
    // red. Equal endpoints blend to themselves, except for DXT1's index 3.
    const Order orders[] = {
        {"RedOverBlue", 0xF800, 0x001F, {red, blue, redish, blueish}, {red, blue, redish, blueish}},
        {"BlueOverRed", 0x001F, 0xF800, {blue, red, mean, kCyan}, {blue, red, blueish, redish}},
        {"EqualEndpoints", 0x1234, 0x1234, {grey, grey, grey, kCyan}, {grey, grey, grey, grey}},
    };
    for (const char* code : {"DXT1", "DXT3", "DXT5"}) {
      const bool dxt1 = std::string(code) == "DXT1";
      for (const Order& o : orders) {
        // A DXT1 block is 8 bytes; the alpha half makes the other two 16. The linear size has to
        // match for the file to hold exactly one block.
        Bytes b = Dxt(code, 4, 4, dxt1 ? 8 : 16);
        if (!dxt1) b.Fill(8, 0xFF);  // opaque alpha
        ColourPart(b, o.c0, o.c1, 0xE4, 0xE4, 0xE4, 0xE4);
        const COLORREF* c = dxt1 ? o.dxt1 : o.dxt35;
        std::vector<COLORREF> px;
        for (int k = 0; k < 16; ++k) px.push_back(c[k % 4]);
        ok(std::string(code) + o.name, b, 4, 4, px);
      }
    }
  }
  {  // 8 x 4: two blocks side by side, then a mipmap that is never read
    Bytes b = Dxt("DXT1", 8, 4, 16);
    SameIndex(b, 0xF800, 0x001F, 0);
    SameIndex(b, 0xF800, 0x001F, 1);
    // The linear size of 16 is used up by the two blocks above, so green in the result would mean
    // that the reader ran on into the mipmap.
    SameIndex(b, 0x07E0, 0x0000, 0);  // 4 x 2 mipmap
    std::vector<COLORREF> px;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) px.push_back(x < 4 ? RGB(248, 0, 0) : RGB(0, 0, 248));
    }
    ok("Dxt1BlocksInRowOrderAndMipmapIgnored", b, 8, 4, px);
  }
  {  // 6 x 5: two blocks to a row, two block rows; margins cut at the edges
    // Both sides round up to whole blocks: 2 across and 2 down, 4 * 8 = 32 bytes. The last block
    // supplies only 2 x 1 visible pixels, and the rest of it is dropped.
    Bytes b = Dxt("DXT1", 6, 5, 32);
    SameIndex(b, 0xF800, 0x0000, 0);  // red
    SameIndex(b, 0x07E0, 0x0000, 0);  // green
    SameIndex(b, 0x001F, 0x0000, 0);  // blue
    SameIndex(b, 0xFFFF, 0x0000, 0);  // white
    std::vector<COLORREF> px;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Block edges lie at x = 4 and y = 4, so each of the four colours marks the area of one
        // block.
        px.push_back(y < 4 ? (x < 4 ? RGB(248, 0, 0) : RGB(0, 252, 0)) : (x < 4 ? RGB(0, 0, 248) : RGB(248, 252, 248)));
      }
    }
    ok("Dxt1SizeNotAMultipleOf4ReadsWholeBlockRows", b, 6, 5, px);
  }

  // Writers that count only whole blocks in the linear size (or write 0)
  // still store every block: the file's blocks are read.
  {
    // Two blocks of 16 bytes make 32, yet the header says 16. The second block must still be
    // decoded and not left black.
    Bytes b = Dxt("DXT3", 8, 4, 16);
    b.Fill(8, 0xFF);
    SameIndex(b, 0xF800, 0x001F, 0);
    b.Fill(8, 0xFF);
    SameIndex(b, 0xF800, 0x001F, 1);
    std::vector<COLORREF> px;
    for (int k = 0; k < 32; ++k) px.push_back(k % 8 < 4 ? RGB(248, 0, 0) : RGB(0, 0, 248));
    ok("LinearSizeSmallerThanTheBlocks", b, 8, 4, px);
  }
  {
    // 6 / 4 rounded down counts one block, hence the 8; the two right-hand columns come from a
    // second block that is in the file.
    Bytes b = Dxt("DXT1", 6, 4, 8);  // two blocks to the row, as the writers store them
    SameIndex(b, 0xF800, 0x0000, 0);
    SameIndex(b, 0x07E0, 0x0000, 0);
    std::vector<COLORREF> px;
    for (int k = 0; k < 24; ++k) px.push_back(k % 6 < 4 ? RGB(248, 0, 0) : RGB(0, 252, 0));
    ok("PartBlockColumnNeedsItsBlock", b, 6, 4, px);
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 0);
    SameIndex(b, 0xF800, 0x001F, 2);
    ok("LinearSizeZero", b, 4, 4, All(16, RGB(165, 0, 82)));
  }

  // Uncompressed layouts.
  {
    Bytes b = Dds({});
    // Read as a little-endian number, the pixel is 0x281E140A. The blue mask takes the low byte,
    // 10, and the red mask takes 30, so the result runs opposite to the stored bytes.
    b.U8(10).U8(20).U8(30).U8(40);
    ok("A8R8G8B8FirstPixel", b, 1, 1, {RGB(30, 20, 10)});
  }
  {  // ABGR order: the masks say where each channel is
    Bytes b = Dds({.red = 0x000000FF, .blue = 0x00FF0000});
    b.U8(10).U8(20).U8(30).U8(40);
    ok("A8B8G8R8FollowsTheMasks", b, 1, 1, {RGB(10, 20, 30)});
  }
  {
    Bytes b = Dds({.width = 2, .pitchOrLinearSize = 8, .alpha = 0});
    // 99 appears in no expected channel, so it shows up if the fourth byte is taken for a colour
    // or for the start of the next pixel.
    b.U8(10).U8(20).U8(30).U8(99).U8(1).U8(2).U8(3).U8(99);
    ok("X8R8G8B8SkipsTheFourthByte", b, 2, 1, {RGB(30, 20, 10), RGB(3, 2, 1)});
  }
  {
    // Three bytes a pixel with no padding: the second pixel begins at byte 3.
    Bytes b = Dds({.width = 2, .pitchOrLinearSize = 6, .bitCount = 24, .alpha = 0});
    b.U8(10).U8(20).U8(30).U8(1).U8(2).U8(3);
    ok("R8G8B8", b, 2, 1, {RGB(30, 20, 10), RGB(3, 2, 1)});
  }
  {
    Bytes b = Dds({.width = 4, .pitchOrLinearSize = 8, .bitCount = 16, .red = 0xF800, .green = 0x07E0, .blue = 0x001F,
                   .alpha = 0});
    // Unlike DXT endpoints, masked channels scale by 255 / max and round down. 0x8410 holds 16, 32
    // and 16: 16 * 255 / 31 = 131 and 32 * 255 / 63 = 129, while a full channel reaches 255.
    b.U16LE(0xFFFF).U16LE(0x8410).U16LE(0xF800).U16LE(0x001F);
    ok("R5G6B5ScalesToTheFullRange", b, 4, 1, {RGB(255, 255, 255), RGB(131, 129, 131), RGB(255, 0, 0), RGB(0, 0, 255)});
  }
  {
    Bytes b = Dds({.width = 3, .pitchOrLinearSize = 6, .bitCount = 16, .red = 0x7C00, .green = 0x03E0, .blue = 0x001F,
                   .alpha = 0x8000});
    // 0xFFFF has bit 15 set and 0x7C00 has it clear; both must decode from their lower 15 bits
    // alone. 0x4210 is 16 in each channel, hence 131.
    b.U16LE(0xFFFF).U16LE(0x4210).U16LE(0x7C00);
    ok("A1R5G5B5IgnoresBit15", b, 3, 1, {RGB(255, 255, 255), RGB(131, 131, 131), RGB(255, 0, 0)});
  }
  {
    Bytes b = Dds({.width = 2, .pitchOrLinearSize = 4, .bitCount = 16, .red = 0x0F00, .green = 0x00F0, .blue = 0x000F,
                   .alpha = 0xF000});
    // Four bits widen by 255 / 15 = 17, so the digits 1, 2, 3 become 17, 34, 51. The leading F is
    // alpha and leaves no trace.
    b.U16LE(0xF123).U16LE(0x0FFF);
    ok("A4R4G4B4TimesSeventeen", b, 2, 1, {RGB(17, 34, 51), RGB(255, 255, 255)});
  }
  {  // 2 x 2 rows one after another, with data after the surface
    Bytes b = Dds({.width = 2, .height = 2, .pitchOrLinearSize = 8});
    // The number goes into the blue byte, which makes each pixel tell its own place in the file.
    for (unsigned v : {1u, 2u, 3u, 4u}) b.U8(v).U8(0).U8(0).U8(0);
    b.Fill(16, 0xEE);
    ok("RowsTopFirst", b, 2, 2, {RGB(0, 0, 1), RGB(0, 0, 2), RGB(0, 0, 3), RGB(0, 0, 4)});
  }
  {  // a pitch larger than a row does not move the rows apart
    // A row is 2 * 4 = 8 bytes although the pitch says 12. The file holds just 16 bytes, so
    // stepping by the pitch would start the second row at its second pixel, 4.
    Bytes b = Dds({.width = 2, .height = 2, .pitchOrLinearSize = 12});
    for (unsigned v : {1u, 2u, 3u, 4u}) b.U8(v).U8(0).U8(0).U8(0);
    ok("PitchOtherThanRowBytesReadsConsecutiveRows", b, 2, 2, {RGB(0, 0, 1), RGB(0, 0, 2), RGB(0, 0, 3), RGB(0, 0, 4)});
  }
  {  // a pitch smaller than a row neither overruns nor drops the rows
    // Only a pitch of 0 is refused, as the PitchZero case shows; 1 loads, because the rows are
    // measured from width and bit count.
    Bytes b = Dds({.width = 2, .height = 2, .pitchOrLinearSize = 1});
    for (unsigned v : {1u, 2u, 3u, 4u}) b.U8(v).U8(0).U8(0).U8(0);
    ok("PitchSmallerThanARow", b, 2, 2, {RGB(0, 0, 1), RGB(0, 0, 2), RGB(0, 0, 3), RGB(0, 0, 4)});
  }
  {  // a linear size of 10 holds two whole pixels: the rest stays black
    // 10 / 4 gives two whole pixels, and the two bytes left over must not become part of a third.
    // The zeros in the expected list are black.
    Bytes b = Dds({.flags = 0x1007 | kLinearSize, .width = 2, .height = 2, .pitchOrLinearSize = 10});
    b.U8(1).U8(0).U8(0).U8(0).U8(2).U8(0).U8(0).U8(0).U8(3).U8(0);
    ok("UncompressedLinearSizeShortOfThePictureLeavesBlack", b, 2, 2, {RGB(0, 0, 1), RGB(0, 0, 2), 0, 0});
  }
  {  // the bit count sets the row length, the masks the pixel's bytes
    // At 16 bits a row is 2 * 16 / 8 = 4 bytes, so two rows hold 8. The masks span 32 bits and
    // take 4 bytes a pixel, which leaves data for two pixels out of four.
    Bytes b = Dds({.width = 2, .height = 2, .pitchOrLinearSize = 8, .bitCount = 16});
    for (unsigned v : {1u, 2u}) b.U8(v).U8(0).U8(0).U8(0);
    ok("BitCountShorterThanThePixelsDecodesWhatTheRowsHold", b, 2, 2, {RGB(0, 0, 1), RGB(0, 0, 2), 0, 0});
  }

  // Refusals.
  {
    Bytes b = Dds({});
    // One byte below the full header, the closest length that must fail.
    b.v.resize(127);
    fails("HeaderOf127Bytes", b, "DDS: file too short for the header");
  }
  fails("EmptyFile", Bytes{}, "DDS: file too short for the header");
  {
    Bytes b = Dds({.magic = "DDS\t"});
    // The refusals add surface bytes wherever the size is not the point, so that the expected
    // message can come only from the field under test.
    b.Fill(4, 0);
    fails("WrongMagic", b, "DDS: not a DDS file (wrong magic)");
  }
  for (const char* code : {"DXT2", "DXT4", "ATI2", "DX10"}) {
    Bytes b = Dxt(code, 4, 4, 16);
    b.Fill(16, 0);
    fails(std::string("FourCC") + code, b, std::string("DDS: unsupported FourCC \"") + code + "\"");
  }
  {
    // An empty code makes Dds write the mask flag and a zero FourCC, which the next line
    // overwrites.
    Bytes b = Dxt("", 4, 4, 16);
    // Offset 84 is the low byte of the FourCC field: 4 for the magic, 72 up to the pixel format, 8
    // for its size and flags. A code that is a number and not text is reported in hexadecimal.
    b.v[84] = 0x71;  // D3DFMT_A16B16G16R16F as a number
    b.Fill(128, 0);
    fails("FourCCNumber", b, "DDS: unsupported FourCC 0x00000071");
  }
  {
    // Colour channels of five bits are accepted with one alpha bit or none, but not with eight.
    // The message counts the bits in each mask.
    Bytes b = Dds({.width = 2, .pitchOrLinearSize = 4, .bitCount = 16, .red = 0x7C00, .green = 0x03E0,
                   .blue = 0x001F, .alpha = 0xFF000000});
    b.Fill(4, 0);
    fails("EightBitAlphaWithFiveBitColour", b, "DDS: unsupported pixel masks (alpha 8, red 5, green 5, blue 5 bits)");
  }
  {
    Bytes b = Dds({.bitCount = 8, .red = 0xFF, .green = 0, .blue = 0, .alpha = 0});
    b.Fill(4, 0);
    fails("LuminanceMasks", b, "DDS: unsupported pixel masks (alpha 0, red 8, green 0, blue 0 bits)");
  }
  {
    // Four is a minimum for each side and not a required multiple, since 6 x 5 loads above.
    Bytes b = Dxt("DXT1", 2, 8, 16);
    b.Fill(16, 0);
    fails("Dxt1TwoPixelsWide", b, "DDS: compressed picture smaller than 4 x 4 (2 x 8)");
  }
  {
    Bytes b = Dxt("DXT5", 8, 3, 32);
    b.Fill(32, 0);
    fails("Dxt5ThreePixelsHigh", b, "DDS: compressed picture smaller than 4 x 4 (8 x 3)");
  }
  // No surface follows the header, so the expected message also fixes the order: an empty picture
  // is reported ahead of missing data.
  fails("WidthZero", Dds({.width = 0}), "DDS: picture has no pixels (0 x 1)");
  fails("HeightZero", Dxt("DXT1", 4, 0, 8), "DDS: picture has no pixels (4 x 0)");
  // 16385 * 16384 is 268451840, one row or column's worth (16384) above the limit of 2^28 =
  // 268435456.
  fails("MoreThan2To28Pixels", Dds({.width = 16385, .height = 16384}), "DDS: picture too large (16385 x 16384)");
  // 65536 * 65536 is 2^32, which is 0 in 32 bits and would slip under the limit, so the product
  // has to be taken in a wider type.
  fails("HugeSizesWhoseProductWrapsIn32Bits", Dxt("DXT1", 0x10000, 0x10000, 8), "DDS: picture too large (65536 x 65536)");
  {  // claims 2^28 pixels, holds none: refused before allocating
    // Exactly 2^28 pixels pass the size limit, so the next check has to stop the file: 2^28 * 4 =
    // 1073741824 bytes are needed.
    Bytes b = Dds({.width = 16384, .height = 16384, .pitchOrLinearSize = 65536});
    fails("LargestPictureWithoutItsDataFailsBeforeAllocating", b,
          "DDS: surface data too short (0 bytes, 1073741824 needed)");
  }
  {
    Bytes b = Dds({.pitchOrLinearSize = 0});
    b.Fill(4, 0);
    fails("PitchZero", b, "DDS: surface size is 0");
  }
  {
    // One pixel of 4 bits is 1 * 4 / 8 = 0 whole bytes.
    Bytes b = Dds({.bitCount = 4});
    b.Fill(4, 0);
    fails("RowBytesZero", b, "DDS: row size is 0");
  }
  {  // a compressed file without the linear-size flag has no row length
    DdsFields f = DxtFields("DXT1", 4, 4, 8);
    // Clearing the flag sends the reader to the row length, which is 4 * 0 / 8 = 0 because
    // DxtFields leaves the bit count at zero.
    f.flags = 0x1007;
    Bytes b = Dds(f);
    b.Fill(8, 0);
    fails("CompressedWithoutLinearSizeFlag", b, "DDS: row size is 0");
  }
  {
    Bytes b = Dxt("DXT1", 4, 4, 8);
    b.Fill(7, 0);
    fails("Dxt1CutInItsBlock", b, "DDS: surface data too short (7 bytes, 8 needed)");
  }
  {
    // An overstated size is taken at its word: 16 bytes are demanded although the one block needs
    // 8 and is present. Only an understated size is raised to what the blocks need.
    Bytes b = Dxt("DXT1", 4, 4, 16);
    b.Fill(8, 0);
    fails("LinearSizeLargerThanTheFile", b, "DDS: surface data too short (8 bytes, 16 needed)");
  }
  {  // a DXT linear size short of the blocks, or 0, is ignored when the file holds them all
    Bytes b = Dxt("DXT1", 4, 4, 0);
    b.Fill(7, 0);
    fails("LinearSizeZeroFileCutInItsBlock", b, "DDS: surface data too short (7 bytes, 8 needed)");
  }
  {
    Bytes b = Dxt("DXT3", 8, 4, 16);
    b.Fill(31, 0);
    fails("LinearSizeSmallerThanTheBlocksFileCutInTheLast", b, "DDS: surface data too short (31 bytes, 32 needed)");
  }
  {
    Bytes b = Dxt("DXT1", 6, 4, 8);
    b.Fill(15, 0);
    fails("PartBlockColumnCutShort", b, "DDS: surface data too short (15 bytes, 16 needed)");
  }
  {  // without the linear-size flag a compressed file still has no length but its rows
    DdsFields f = DxtFields("DXT1", 4, 4, 1);
    f.flags = 0x1007;
    // 4 * 2 / 8 = 1 byte a row and four rows make a surface of 4 bytes. The file holds 8, but the
    // message counts the 4 that the header accounts for.
    f.bitCount = 2;  // rows of 1 byte
    Bytes b = Dds(f);
    b.Fill(8, 0);
    fails("CompressedWithoutLinearSizeFlagRowsShortOfTheBlocks", b, "DDS: compressed data too short (4 bytes, 8 needed)");
  }
  {
    Bytes b = Dds({.width = 2, .height = 2, .pitchOrLinearSize = 8});
    b.Fill(15, 0);
    fails("UncompressedRowsCutShort", b, "DDS: surface data too short (15 bytes, 16 needed)");
  }
  return cases;
}

class DdsTableTest : public ::testing::TestWithParam<DdsCase> {};

// Successes and refusals share this body. The expected reason, empty for a success, tells the
// fixture's check which outcome to look for.
TEST_P(DdsTableTest, Decodes) {
  const DdsCase& c = GetParam();
  DdsReader reader;
  Image image;
  const int ok = reader.DecodeDds(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

// gtest requires names that are unique and made of letters, digits and underscores, so a new case
// must choose its name accordingly.
INSTANTIATE_TEST_SUITE_P(Dds, DdsTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DdsCase>& info) { return info.param.name; });

// Uses the same block as the two-thirds-red case in the table, so a different result here points
// to the file path and not to the decoder.
TEST(DdsReaderTest, LoadsFromAFileAsFromBytes) {
  Bytes b = Dxt("DXT1", 4, 4, 8);
  SameIndex(b, 0xF800, 0x001F, 2);
  fixture::TempFile file(b.v, ".dds");
  DdsReader reader;
  Image image;
  ASSERT_EQ(reader.LoadDds(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 4, 4, All(16, RGB(165, 0, 82)));
}

TEST(DdsReaderTest, MissingFileAndNullPathFail) {
  DdsReader reader;
  Image image;
  EXPECT_EQ(reader.LoadDds(image, nullptr), 0);
  EXPECT_STREQ(reader.Reason(), "no file name");
  EXPECT_EQ(reader.LoadDds(image, "/nonexistent/swirlwarp.dds"), 0);
  // The text for a missing file is left open here; it only has to be there.
  EXPECT_STRNE(reader.Reason(), "");
  fixture::ExpectEmpty(image);
}

TEST(DdsReaderTest, FailureAfterSuccessLeavesTheImageEmpty) {
  Bytes good = Dxt("DXT1", 4, 4, 8);
  SameIndex(good, 0xF800, 0x001F, 0);
  DdsReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeDds(image, good.data(), good.size()), 1);
  // The header alone is enough, because DXT2 is refused by its code. The image still holds the
  // first picture at this point and has to lose it.
  Bytes bad = Dxt("DXT2", 4, 4, 8);
  EXPECT_EQ(reader.DecodeDds(image, bad.data(), bad.size()), 0);
  fixture::ExpectEmpty(image);
}

// Collects the picture top row first. The bitmap is dereferenced, so call this only after a load
// that succeeded.
std::vector<COLORREF> PixelsOf(const Image& image) {
  std::vector<COLORREF> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(GetPixel(*image.bitmap, x, y));
  return out;
}

// Every prefix of a valid file loads or fails cleanly; only the whole surface
// loads, whatever part of it a prefix holds.
void SweepPrefixes(const Bytes& file, std::size_t surfaceEnd) {
  // One reader serves every length, so anything it kept from the previous call would show up in
  // the next. The image is new each time.
  DdsReader reader;
  Image full;
  ASSERT_EQ(reader.DecodeDds(full, file.data(), file.size()), 1) << reader.Reason();
  const std::vector<COLORREF> all = PixelsOf(full);
  // The bound is inclusive: the last round decodes the complete file.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    Image image;
    const int ok = reader.DecodeDds(image, file.data(), length);
    // surfaceEnd counts from the start of the file, header included. A DXT5 surface of 64 bytes
    // ends at 192, so a prefix of 130 must report 2 bytes, 64 needed.
    if (length < surfaceEnd) {
      EXPECT_EQ(ok, 0);
      fixture::ExpectEmpty(image);
      EXPECT_STRNE(reader.Reason(), "");
      EXPECT_EQ(std::string(reader.Reason()), length < 128 ? "DDS: file too short for the header"
                                                          : "DDS: surface data too short (" +
                                                                std::to_string(length - 128) + " bytes, " +
                                                                std::to_string(surfaceEnd - 128) + " needed)");
    } else {
      ASSERT_EQ(ok, 1) << reader.Reason();
      EXPECT_EQ(PixelsOf(image), all);
    }
  }
}

TEST(DdsTruncationTest, Dxt5WithMipmap) {
  Bytes b = Dxt("DXT5", 8, 8, 64);
  for (unsigned k = 0; k < 4; ++k) {
    b.Fill(8, 0x11 * k);
    // The arithmetic varies the blocks while keeping the first endpoint the larger one. 0x39 * k
    // peaks at 0xAB for k = 3 and so still fits in a byte.
    ColourPart(b, 0xF800 - k * 0x0800, 0x001F + k, 0xE4, 0x1B, 0x39 * k, 0x93);
  }
  // Taken before the mipmap is added: prefixes of 192 to 208 bytes must all load and give the same
  // picture.
  const std::size_t surfaceEnd = b.size();
  b.Fill(16, 0x77);  // a 4 x 4 mipmap
  SweepPrefixes(b, surfaceEnd);
}

// The linear size counts whole blocks only: the file must still hold the
// part blocks of the right and bottom edges.
TEST(DdsTruncationTest, Dxt1UnderstatedLinearSize) {
  // Four blocks of 8 bytes are stored, so every prefix under 128 + 32 = 160 bytes must fail even
  // though the header counts only 8.
  Bytes b = Dxt("DXT1", 6, 5, 8);
  SameIndex(b, 0xF800, 0x001F, 0);
  SameIndex(b, 0x07E0, 0x001F, 1);
  SameIndex(b, 0x001F, 0xF800, 2);
  SameIndex(b, 0xFFFF, 0x0000, 3);
  SweepPrefixes(b, b.size());
}

TEST(DdsTruncationTest, UncompressedR5G6B5Rows) {
  Bytes b = Dds({.width = 3, .height = 3, .pitchOrLinearSize = 6, .bitCount = 16, .red = 0xF800, .green = 0x07E0,
                 .blue = 0x001F, .alpha = 0});
  // The largest value is 0x1234 * 9 = 0xA3D4, which stays within 16 bits, so all nine pixels
  // differ.
  for (unsigned k = 0; k < 9; ++k) b.U16LE(0x1234 * (k + 1));
  SweepPrefixes(b, b.size());
}

// Files written by ImageMagick and Pillow, compared with what the tool itself
// decodes. We widen DXT endpoints by a plain shift (31 -> 248) where
// ImageMagick repeats the top bits (31 -> 255), so the compressed rows allow a
// difference of 7.
struct ToolFile {
  const char* name;
  const char* write;  // a shell command writing f.dds from src.ppm
  // Chooses which tool decodes f.dds for the comparison; Pillow must then be installed as well as
  // ImageMagick.
  bool usePillowToRead;
  // The largest difference allowed in any one channel byte; 0 asks for an exact match.
  int tolerance;
};

using fixture::Shell;

// A file that cannot be opened gives an empty vector, which the callers' size checks then turn
// into a failure.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DdsRealFileTest : public ::testing::TestWithParam<ToolFile> {};

// Draws a source picture, lets a tool write it as DDS, has a tool decode that file to raw RGB, and
// compares the bytes with the reader's. The 13 x 9 size makes compressed files end in part blocks
// on both edges.
TEST_P(DdsRealFileTest, MatchesTheTool) {
  const ToolFile& t = GetParam();
  const std::string magick = "convert-im6.q16";
  const std::string py = "/usr/bin/python3";
  // ImageMagick is needed even for the Pillow rows, because it draws src.ppm.
  if (!Shell(magick + " -version")) GTEST_SKIP() << "ImageMagick is not installed";
  if (t.usePillowToRead && !Shell(py + " -c 'import PIL'")) GTEST_SKIP() << "Pillow is not installed";
  // Process id and case name keep the folders apart when tests run side by side.
  const std::string dir = ::testing::TempDir() + "swirlwarp_dds_" + std::to_string(::getpid()) + "_" + t.name;
  ASSERT_TRUE(Shell("mkdir -p " + dir));
  // A 13 x 9 picture of smooth gradients and a few hard edges.
  const std::string source = "cd " + dir + " && " + magick +
                             " -size 13x9 gradient:red-blue \\( -size 13x9 gradient:lime-black -rotate 90 -resize 13x9! "
                             "\\) -compose lighten -composite -fill white -draw 'rectangle 2,2 5,4' src.ppm";
  ASSERT_TRUE(Shell(source));
  std::string write = t.write;
  // The loop has no step of its own: it ends because the replacement does not contain the
  // placeholder, so each pass removes one.
  for (std::size_t at; (at = write.find("$IM")) != std::string::npos;) write.replace(at, 3, magick);
  for (std::size_t at; (at = write.find("$PY")) != std::string::npos;) write.replace(at, 3, py);
  // A tool built without support for this format is a reason to skip, not a failure of the reader.
  if (!Shell("cd " + dir + " && " + write)) GTEST_SKIP() << "the tool cannot write this file: " << write;
  const std::string reference =
      t.usePillowToRead ? py + " -c \"from PIL import Image; im = Image.open('f.dds').convert('RGB'); "
                               "open('ref.rgb', 'wb').write(im.tobytes())\""
                        : magick + " f.dds -depth 8 rgb:ref.rgb";
  ASSERT_TRUE(Shell("cd " + dir + " && " + reference)) << reference;
  const std::vector<std::uint8_t> file = ReadFile(dir + "/f.dds"), ref = ReadFile(dir + "/ref.rgb");
  DdsReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeDds(image, file.data(), file.size()), 1) << reader.Reason();
  ASSERT_EQ(image.width, 13);
  ASSERT_EQ(image.height, 9);
  ASSERT_EQ(ref.size(), 13u * 9u * 3u);
  int worst = 0;
  // Both sides are widened to int so the difference can go negative before abs. The comparison
  // relies on image.pixels being packed RGB, top row first, with no padding after a 39-byte row.
  for (std::size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(int{image.pixels[k]} - int{ref[k]}));
  EXPECT_LE(worst, t.tolerance);
  RecordProperty("largest_difference", worst);
  Shell("rm -rf " + dir);
}

INSTANTIATE_TEST_SUITE_P(
    Dds, DdsRealFileTest,
    ::testing::Values(ToolFile{"MagickUncompressed", "$IM src.ppm -define dds:compression=none f.dds", false, 0},
                      ToolFile{"MagickUncompressedAlpha",
                               "$IM src.ppm -alpha set -channel A -fx 0.5 +channel -define dds:compression=none f.dds",
                               false, 0},
                      ToolFile{"MagickDxt1", "$IM src.ppm -define dds:compression=dxt1 f.dds", false, 7},
                      ToolFile{"MagickDxt5", "$IM src.ppm -alpha set -define dds:compression=dxt5 f.dds", false, 7},
                      ToolFile{"PillowRgb", "$PY -c \"from PIL import Image; Image.open('src.ppm').save('f.dds')\"", true, 0},
                      ToolFile{"PillowRgba",
                               "$PY -c \"from PIL import Image; Image.open('src.ppm').convert('RGBA').save('f.dds')\"",
                               true, 0}),
    [](const ::testing::TestParamInfo<ToolFile>& info) { return std::string(info.param.name); });

// Hand-built blocks as the other decoders read them: DXT3 and DXT5 blocks in
// either endpoint order, DXT1 four-colour blocks, and linear sizes short of
// the blocks. The tools widen endpoints by repeating the top bits, so values
// may differ by up to 7.
struct PeerFile {
  std::string name;
  Bytes file;
  int width, height;
};

void PrintTo(const PeerFile& f, std::ostream* os) { *os << f.name; }

// Builds files that the reader and both tools should decode alike; no expected pixels are stored,
// since the tools supply them at run time.
std::vector<PeerFile> PeerFiles() {
  // Endpoint pairs in both orders, with every index in each row.
  const unsigned pairs[][2] = {{0x001F, 0xF800}, {0xF800, 0x001F}, {0x07E0, 0xFFE0}, {0xA554, 0x2B6D}};
  // Each byte is one row of four indices. Within a group the rows differ, so a mix-up of rows or
  // columns changes the picture.
  const unsigned rows[][4] = {{0xE4, 0x1B, 0x4E, 0xB1}, {0x1B, 0xE4, 0xB1, 0x4E}, {0x39, 0x93, 0xC6, 0x6C},
                              {0xFF, 0xAA, 0x55, 0x00}};
  std::vector<PeerFile> files;
  for (const char* code : {"DXT3", "DXT5"}) {
    Bytes b = Dxt(code, 8, 8, 64);
    for (int k = 0; k < 4; ++k) {
      b.Fill(2, 0xFF).Fill(6, 0);  // DXT5: alpha 255 everywhere; DXT3: some texels transparent, colour kept
      ColourPart(b, pairs[k][0], pairs[k][1], rows[k][0], rows[k][1], rows[k][2], rows[k][3]);
    }
    files.push_back({std::string(code) + "EndpointsInBothOrders", b, 8, 8});
  }
  {
    Bytes b = Dxt("DXT1", 8, 8, 32);
    for (int k = 0; k < 4; ++k) {
      // Putting the larger endpoint first holds DXT1 in four-colour mode. In the other mode this
      // reader paints index 3 cyan, a choice that other decoders need not share.
      const unsigned high = std::max(pairs[k][0], pairs[k][1]), low = std::min(pairs[k][0], pairs[k][1]);
      ColourPart(b, high, low, rows[k][0], rows[k][1], rows[k][2], rows[k][3]);
    }
    files.push_back({"Dxt1FourColourBlocks", b, 8, 8});
  }
  {
    Bytes b = Dxt("DXT5", 6, 5, 16);  // four blocks stored, one counted
    for (int k = 0; k < 4; ++k) {
      b.Fill(2, 0xFF).Fill(6, 0);
      ColourPart(b, pairs[k][0], pairs[k][1], rows[k][0], rows[k][1], rows[k][2], rows[k][3]);
    }
    files.push_back({"Dxt5LinearSizeOfOneBlock", b, 6, 5});
  }
  {
    // A width of 5 takes two blocks, 16 bytes, against a stated size of 0. The second block
    // contributes a single column, blue from its index 1.
    Bytes b = Dxt("DXT1", 5, 4, 0);
    SameIndex(b, 0xF800, 0x001F, 2);
    SameIndex(b, 0x07E0, 0x001F, 1);
    files.push_back({"Dxt1LinearSizeZero", b, 5, 4});
  }
  return files;
}

class DdsPeerDecodeTest : public ::testing::TestWithParam<PeerFile> {};

// The reader decodes before any tool is looked for, so a refusal or a wrong size fails the test
// even on a machine without the tools.
TEST_P(DdsPeerDecodeTest, MatchesImageMagickAndPillow) {
  const PeerFile& f = GetParam();
  const std::string magick = "convert-im6.q16";
  const std::string py = "/usr/bin/python3";
  DdsReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeDds(image, f.file.data(), f.file.size()), 1) << reader.Reason();
  ASSERT_EQ(image.width, f.width);
  ASSERT_EQ(image.height, f.height);
  const std::string dir = ::testing::TempDir() + "swirlwarp_dds_peer_" + std::to_string(::getpid()) + "_" + f.name;
  ASSERT_TRUE(Shell("mkdir -p " + dir));
  {
    // The inner scope closes the stream, which flushes the file to disk before a tool opens it.
    std::ofstream out(dir + "/f.dds", std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.file.data()), static_cast<std::streamsize>(f.file.size()));
  }
  const struct {
    const char* tool;
    std::string available, decode;
  } peers[] = {
      {"ImageMagick", magick + " -version", magick + " f.dds -depth 8 rgb:ref.rgb"},
      {"Pillow", py + " -c 'import PIL'",
       py + " -c \"from PIL import Image; open('ref.rgb', 'wb').write(Image.open('f.dds').convert('RGB').tobytes())\""},
  };
  int checked = 0;
  for (const auto& peer : peers) {
    if (!Shell(peer.available)) continue;
    SCOPED_TRACE(peer.tool);
    // Removing the old output first keeps one tool's result from standing in for the other's.
    ASSERT_TRUE(Shell("cd " + dir + " && rm -f ref.rgb && " + peer.decode)) << peer.decode;
    const std::vector<std::uint8_t> ref = ReadFile(dir + "/ref.rgb");
    ASSERT_EQ(ref.size(), std::size_t(f.width) * f.height * 3);
    int worst = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(int{image.pixels[k]} - int{ref[k]}));
    EXPECT_LE(worst, 7);
    // One installed tool is enough to pass; the skip below applies only when both are missing.
    ++checked;
  }
  Shell("rm -rf " + dir);
  if (checked == 0) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
}

INSTANTIATE_TEST_SUITE_P(Dds, DdsPeerDecodeTest, ::testing::ValuesIn(PeerFiles()),
                         [](const ::testing::TestParamInfo<PeerFile>& info) { return info.param.name; });

}  // namespace
