/*
 * Builds small TGA files in memory, decodes them and compares the result with the expected size
 * and colours, or with the exact reason for a refusal. Cases() starts each file with Tga(), which
 * writes the header and the ID field, and then appends pixels or run-length packets in file order.
 * One parameterised test sends that table through DecodeTga; a separate test reads a file from
 * disk with LoadTga.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/tga_reader.h"

namespace {

using fixture::Bytes;

// The defaults describe one uncompressed 24-bit pixel, top row first, so a case names just the
// fields it changes. Designated initialisers must keep the order of declaration.
struct TgaFields {
  unsigned idLength = 0;
  unsigned colourMapType = 0;
  unsigned imageType = 2;
  unsigned width = 1;
  unsigned height = 1;
  unsigned depth = 24;
  unsigned descriptor = 0x20;
};

// The header is 3 + 5 + 4 + 4 + 2 = 18 bytes, so pixels start at 18 + idLength. The caller appends
// exactly the bytes a case wants, even too few.
Bytes Tga(const TgaFields& f) {
  Bytes b;
  b.U8(f.idLength).U8(f.colourMapType).U8(f.imageType);
  b.U16LE(0).U16LE(0).U8(0);  // colour-map specification: unused
  b.U16LE(0).U16LE(0);        // origin: unused
  b.U16LE(f.width).U16LE(f.height).U8(f.depth).U8(f.descriptor);
  b.Fill(f.idLength, 'I');
  return b;
}

// Pixel bytes as stored: B, G, R for 24 bits, B, G, R, A for 32.
Bytes& Px24(Bytes& b, COLORREF c) { return b.U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c)); }
Bytes& Px32(Bytes& b, COLORREF c, unsigned alpha) { return Px24(b, c).U8(alpha); }

// The three channels differ within each colour, so swapped red and blue show up.
constexpr COLORREF kA = RGB(30, 20, 10);
constexpr COLORREF kB = RGB(200, 100, 50);
constexpr COLORREF kC = RGB(1, 2, 3);
constexpr COLORREF kD = RGB(255, 128, 0);

struct TgaCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};

void PrintTo(const TgaCase& c, std::ostream* os) { *os << c.name; }

std::vector<TgaCase> Cases() {
  std::vector<TgaCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };

  {  // stored blue 10, green 20, red 30
    Bytes b = Tga({});
    b.U8(10).U8(20).U8(30);
    ok("Uncompressed24IsStoredBlueGreenRed", b, 1, 1, {RGB(30, 20, 10)});
  }
  // 2 x 2 with the rows in file order A B / C D.
  for (unsigned descriptor : {0x00u, 0x08u, 0x20u, 0x28u, 0x30u, 0x10u}) {
    Bytes b = Tga({.width = 2, .height = 2, .descriptor = descriptor});
    Px24(Px24(Px24(Px24(b, kA), kB), kC), kD);
    // Bit 0x20 alone decides the row order; 0x10 is expected to leave the columns as stored.
    const bool topFirst = descriptor & 0x20;
    ok("Descriptor" + std::to_string(descriptor) + (topFirst ? "KeepsFileOrder" : "TurnsBottomRowFirst"), b, 2, 2,
       topFirst ? std::vector<COLORREF>{kA, kB, kC, kD} : std::vector<COLORREF>{kC, kD, kA, kB});
  }
  {  // 16 bits: x RRRRR GGGGG BBBBB, widened by a plain shift
    Bytes b = Tga({.width = 7, .depth = 16});
    // 0x7FFF and 0xFFFF differ in the top bit, which is dropped. 31 << 3 gives 248, not 255, and
    // 0x0421 has 1 in each channel, giving 8.
    for (unsigned v : {0x7FFFu, 0xFFFFu, 0x7C00u, 0x03E0u, 0x001Fu, 0x0421u, 0x8000u}) b.U16LE(v);
    ok("Depth16ShiftsFiveBitChannels", b, 7, 1,
       {RGB(248, 248, 248), RGB(248, 248, 248), RGB(248, 0, 0), RGB(0, 248, 0), RGB(0, 0, 248), RGB(8, 8, 8), 0});
  }
  {
    Bytes b = Tga({.width = 3, .depth = 32});
    Px32(Px32(Px32(b, kA, 0), kB, 255), kC, 77);
    ok("Depth32IgnoresAlpha", b, 3, 1, {kA, kB, kC});
  }
  {
    Bytes b = Tga({.idLength = 255});
    EXPECT_EQ(b.size(), 273u);
    Px24(b, kB);
    ok("IdLength255MovesPixelsToOffset273", b, 1, 1, {kB});
  }
  {
    Bytes b = Tga({.width = 2});
    Px24(Px24(b, kA), kB).Text("TRUEVISION-XFILE.").U8(0);
    ok("BytesAfterTheLastPixelAreNotRead", b, 2, 1, {kA, kB});
  }
  {  // run-length
    Bytes b = Tga({.imageType = 10, .width = 128, .descriptor = 0});
    // 0xFF has the run bit set and 127 below it: 127 + 1 = 128 pixels from one stored colour.
    Px24(b.U8(0xFF), kD);
    ok("RunPacketFFFills128Pixels", b, 128, 1, std::vector<COLORREF>(128, kD));
  }
  {
    Bytes b = Tga({.imageType = 10});
    Px24(b.U8(0x00), kC);
    ok("RawPacket00CarriesOnePixel", b, 1, 1, {kC});
  }
  {  // 3 x 2 bottom-up: a run of 4 crosses into the next row, then 2 raw pixels
    Bytes b = Tga({.imageType = 10, .width = 3, .height = 2, .descriptor = 0});
    // 0x83 repeats kA 3 + 1 = 4 times, filling the first stored row and one pixel of the second.
    // Turning the rows over then puts A B C on top.
    Px24(b.U8(0x83), kA);
    Px24(Px24(b.U8(0x01), kB), kC);
    ok("PacketsRunAcrossRows", b, 3, 2, {kA, kB, kC, kA, kA, kA});
  }
  {
    Bytes b = Tga({.imageType = 10, .width = 3, .depth = 16});
    b.U8(0x81).U16LE(0x7C00).U8(0x00).U16LE(0x001F);
    ok("RunLength16", b, 3, 1, {RGB(248, 0, 0), RGB(248, 0, 0), RGB(0, 0, 248)});
  }
  {
    Bytes b = Tga({.imageType = 10, .width = 3, .depth = 32});
    Px32(Px32(b.U8(0x01), kA, 1), kB, 2);
    Px32(b.U8(0x80), kC, 3);
    ok("RunLength32", b, 3, 1, {kA, kB, kC});
  }

  // Refusals.
  {
    Bytes b = Tga({.colourMapType = 1});
    Px24(b, kA);
    fails("ColourMapType1EvenWithImageType2", b, "TGA: colour-map type 1 not supported");
  }
  for (unsigned type : {0u, 1u, 3u, 9u, 11u, 32u}) {
    Bytes b = Tga({.imageType = type});
    Px24(b, kA);
    fails("ImageType" + std::to_string(type), b, "TGA: unsupported image type " + std::to_string(type));
  }
  for (unsigned depth : {8u, 15u, 0u, 64u}) {
    Bytes b = Tga({.depth = depth});
    // Eight bytes are enough for one pixel even at 64 bits, so the depth and not missing data
    // causes the refusal.
    b.Fill(8, 0);
    fails("PixelDepth" + std::to_string(depth), b, "TGA: pixel depth " + std::to_string(depth) + " not supported");
  }
  {
    Bytes b = Tga({});
    b.v.resize(17);
    fails("HeaderOf17Bytes", b, "TGA: file too short for the header");
  }
  {
    Bytes b = Tga({.width = 2});
    Px24(b, kA).U8(1).U8(2);
    fails("CutInItsLastPixel", b, "TGA: pixel data too short (5 bytes, 6 needed)");
  }
  {
    Bytes b = Tga({.idLength = 10});
    // 18 header bytes and 2 of the 10 ID bytes remain. The pixels would start at 28, past the end,
    // and the count left must be 0, not a negative number wrapped round.
    b.v.resize(20);
    fails("IdLongerThanTheFile", b, "TGA: pixel data too short (0 bytes, 3 needed)");
  }
  {  // claims 2^28 pixels, holds none: refused before the 768 MiB are allocated
    Bytes b = Tga({.width = 16384, .height = 16384});
    fails("LargestPictureWithoutItsDataFailsBeforeAllocating", b,
          "TGA: pixel data too short (0 bytes, 805306368 needed)");
  }
  // One column more than 16384 x 16384 = 2^28 pixels, a size that passes this limit in the case
  // above.
  fails("MoreThan2To28Pixels", Tga({.width = 16385, .height = 16384}), "TGA: picture too large (16385 x 16384)");
  fails("Largest16BitSizes", Tga({.width = 65535, .height = 65535}), "TGA: picture too large (65535 x 65535)");
  fails("WidthZero", Tga({.width = 0}), "TGA: picture has no pixels (0 x 1)");
  fails("HeightZero", Tga({.imageType = 10, .height = 0}), "TGA: picture has no pixels (1 x 0)");
  {
    Bytes b = Tga({.imageType = 10, .width = 2});
    Px24(b.U8(0x82), kA);  // 3 pixels into a 2-pixel picture
    fails("RunPacketOverflows", b, "TGA: run-length packet overflows the picture");
  }
  {
    Bytes b = Tga({.imageType = 10, .width = 3});
    Px24(Px24(b.U8(0x01), kA), kB);
    Px24(Px24(b.U8(0x01), kA), kB);  // 2 more where 1 is left
    fails("RawPacketOverflowsAfterGoodPixels", b, "TGA: run-length packet overflows the picture");
  }
  {
    Bytes b = Tga({.imageType = 10, .width = 2});
    // The 6 bytes pass the smallest possible length of 4, so the missing byte is noticed while the
    // packet is decoded.
    Px24(b.U8(0x01), kA).U8(1).U8(2);
    fails("RunLengthCutInItsLastPixel", b, "TGA: run-length data end before the last pixel");
  }
  {
    Bytes b = Tga({.imageType = 10, .width = 3});
    // Two runs of 1 pixel pass the length check, since 3 pixels could fit in one 4-byte packet,
    // but the third pixel has no packet.
    Px24(b.U8(0x80), kA);
    Px24(b.U8(0x80), kA);
    fails("RunLengthEndsBeforeTheLastPacket", b, "TGA: run-length data end before the last pixel");
  }
  {  // 256 pixels need two packets of at least 4 bytes each
    Bytes b = Tga({.imageType = 10, .width = 256});
    Px24(b.U8(0xFF), kA);
    fails("RunLengthShorterThanAnyCoding", b, "TGA: run-length data too short (4 bytes, at least 8 needed)");
  }
  return cases;
}

class TgaTableTest : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaTableTest, Decodes) {
  const TgaCase& c = GetParam();
  TgaReader reader;
  Image image;
  const int ok = reader.DecodeTga(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

// The case name becomes part of the test name, so it must be unique and use just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tga, TgaTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TgaCase>& info) { return info.param.name; });

TEST(TgaReaderTest, LoadsFromAFileAsFromBytes) {
  Bytes b = Tga({.imageType = 10, .width = 2, .height = 2, .descriptor = 0});
  // The stored rows are A A and B C; bottom-up order puts B C on top.
  Px24(b.U8(0x81), kA);
  Px24(Px24(b.U8(0x01), kB), kC);
  fixture::TempFile file(b.v, ".tga");
  TgaReader reader;
  Image image;
  ASSERT_EQ(reader.LoadTga(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 2, 2, {kB, kC, kA, kA});
}

}  // namespace
