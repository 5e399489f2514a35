/*
 * Checks PsdReader on PSD files assembled byte by byte and on files written by ImageMagick. A
 * builder writes everything up to the compression value; a case then appends its image data, or
 * cuts the bytes back to make a broken file. The table of cases goes through one parameterized
 * test that expects either pixels or a reason. Further tests load from a path, reuse an image
 * after a failure and sweep the prefixes of a file. The last group runs convert in a shell, checks
 * the layout it wrote, and compares the reader's picture with the source and with Pillow.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/psd_reader.h"

namespace {

using fixture::Bytes;
using fixture::Grey;

// Writes the high half first, so 0x00010002 becomes 00 01 00 02. It returns the same buffer, so
// that a chain of calls can go on.
Bytes& U32BE(Bytes& b, std::uint32_t x) { return b.U16BE(x >> 16).U16BE(x & 0xFFFF); }

// The defaults describe a 1 x 1 RGB file of 8 bits, uncompressed, and a case names just what
// differs. Designated initializers must follow the order of declaration, so moving a field here
// breaks the calls that use it. Nothing is validated, which lets the cases build files that must
// be refused.
struct PsdFields {
  std::string signature = "8BPS";
  unsigned version = 1;
  unsigned channels = 3;
  std::uint32_t height = 1;
  std::uint32_t width = 1;
  unsigned depth = 8;
  unsigned mode = 3;
  // Its size is written as the length of the section.
  std::vector<std::uint8_t> colourModeData = {};
  std::uint32_t resources = 0;  // bytes of image resources
  std::uint32_t layers = 0;     // bytes of layer and mask information
  // 0 is raw data, 1 PackBits; other values serve the refusals.
  unsigned compression = 0;
};

// Header, the three sections and the compression value; the image data follow.
Bytes Psd(const PsdFields& f) {
  // The header takes 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes. With empty sections the three
  // length fields start at 26, 30 and 34 and the compression value at 38; the cases that cut a
  // file with resize count on these offsets.
  Bytes b;
  // The six reserved bytes are not zero, so a reader that insists on zeros there would fail.
  b.Text(f.signature).U16BE(f.version).Fill(6, 0xEE).U16BE(f.channels);
  U32BE(b, f.height);
  U32BE(b, f.width);
  b.U16BE(f.depth).U16BE(f.mode);
  U32BE(b, static_cast<std::uint32_t>(f.colourModeData.size())).Append(f.colourModeData);
  // The filler is not zero: a skip that stops too early would read letters as a length or as the
  // compression value.
  U32BE(b, f.resources).Fill(f.resources, 'R');
  U32BE(b, f.layers).Fill(f.layers, 'L');
  return b.U16BE(f.compression);
}

// The table of row lengths PackBits data start with, filled with v.
Bytes& RowTable(Bytes& b, unsigned rows, unsigned v = 0xFFFF) {
  // The table needs one entry of two bytes for each row of each channel, so rows is height x
  // channels. The default 0xFFFF is far from the true lengths, which shows up a reader that relies
  // on them.
  for (unsigned i = 0; i < rows; ++i) b.U16BE(v);
  return b;
}

// Stores 256 reds, then 256 greens, then 256 blues. Entry 128 has its red 128 at byte 128, its
// green 127 at 384 and its blue 64 at 640. PaletteEntry must follow the same formulas.
std::vector<std::uint8_t> Palette768() {
  std::vector<std::uint8_t> p(768);
  for (unsigned i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i), p[256 + i] = 255 - i, p[512 + i] = i / 2;
  return p;
}
constexpr COLORREF PaletteEntry(unsigned i) { return RGB(i, 255 - i, i / 2); }

struct PsdCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};

void PrintTo(const PsdCase& c, std::ostream* os) { *os << c.name; }

std::vector<PsdCase> Cases() {
  std::vector<PsdCase> cases;
  // The file is taken by value, so a block may go on changing its Bytes after the call and use
  // them for another case.
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };

  // Raw data, one plane after another.
  {
    Bytes b = Psd({.height = 2, .width = 2});
    b.U8(10).U8(20).U8(30).U8(40);  // red
    b.U8(1).U8(2).U8(3).U8(4);      // green
    b.U8(5).U8(6).U8(7).U8(8);      // blue
    ok("RawRgbPlanesInOrder", b, 2, 2, {RGB(10, 1, 5), RGB(20, 2, 6), RGB(30, 3, 7), RGB(40, 4, 8)});
  }
  {
    Bytes b = Psd({.channels = 4, .width = 2});
    // Pixel 0 has alpha 0 and still shows its full colour: nothing is blended.
    b.U8(10).U8(11).U8(20).U8(21).U8(30).U8(31).U8(0).U8(255);
    ok("RgbWithAlphaShowsTheColourChannelsOnly", b, 2, 1, {RGB(10, 20, 30), RGB(11, 21, 31)});
  }
  {
    Bytes b = Psd({.channels = 2, .width = 2, .mode = 1});
    // A mean of both channels would give 53 for the first pixel instead of 7.
    b.U8(7).U8(200).U8(99).U8(99);
    ok("GreyWithTwoChannelsShowsChannel0", b, 2, 1, {Grey(7), Grey(200)});
  }
  {
    Bytes b = Psd({.channels = 1, .height = 3, .mode = 1});
    b.U8(0).U8(128).U8(255);
    ok("GreyColumnTopRowFirst", b, 1, 3, {Grey(0), Grey(128), Grey(255)});
  }
  {
    Bytes b = Psd({.channels = 1, .width = 4, .mode = 2, .colourModeData = Palette768()});
    b.U8(0).U8(1).U8(128).U8(255);
    ok("IndexedTakesRedsGreensBluesOfThePalette", b, 4, 1,
       {PaletteEntry(0), PaletteEntry(1), PaletteEntry(128), PaletteEntry(255)});
  }
  // A palette counts only at exactly 768 bytes. With 767 or 769 bytes of 0x77, index 5 would show
  // that grey if the table were used anyway; black is expected, and the load still succeeds.
  for (std::size_t length : {0u, 767u, 769u, 3u}) {
    Bytes b = Psd({.channels = 1, .width = 2, .mode = 2, .colourModeData = std::vector<std::uint8_t>(length, 0x77)});
    b.U8(5).U8(0x77);
    ok("IndexedWithColourData" + std::to_string(length) + "BytesIsBlack", b, 2, 1, {0, 0});
  }
  {
    Bytes b = Psd({.channels = 4, .width = 2, .mode = 4});
    // The sums are 101 and 1019; a quarter of them is 25.25 and 254.75, cut to 25 and 254.
    b.U8(10).U8(255).U8(20).U8(255).U8(30).U8(255).U8(41).U8(254);
    ok("CmykIsTheGreyMeanRoundedDown", b, 2, 1, {Grey(25), Grey(254)});
  }
  {
    Bytes b = Psd({.channels = 3, .width = 1, .mode = 9});
    // 358 / 3 = 119.33, cut to 119.
    b.U8(100).U8(128).U8(130);
    ok("LabIsTheGreyMeanOfItsThreeChannels", b, 1, 1, {Grey(119)});
  }
  for (unsigned mode : {0u, 7u, 8u, 5u, 65535u}) {
    Bytes b = Psd({.channels = 1, .width = 2, .mode = mode});
    b.U8(33).U8(250);
    ok("Mode" + std::to_string(mode) + "OneChannelShowsItAsGrey", b, 2, 1, {Grey(33), Grey(250)});
  }
  {  // 1 / 24 in single precision lies above the true value, 1 / 25 below
    Bytes b24 = Psd({.channels = 24, .mode = 7});
    b24.Fill(24, 1);
    ok("TwentyFourOnesOver24ChannelsGive1", b24, 1, 1, {Grey(1)});
    Bytes b25 = Psd({.channels = 25, .mode = 7});
    b25.Fill(25, 1);
    ok("TwentyFiveOnesOver25ChannelsGive0", b25, 1, 1, {Grey(0)});
    // 1 / 50 in single precision is also a little low, so 50 x 255 = 12750 comes out just under
    // 255 and is cut to 254. An integer division would give 255 and fail here.
    Bytes b50 = Psd({.channels = 50, .mode = 7});
    b50.Fill(50, 255);
    ok("FiftyChannelsOf255Give254", b50, 1, 1, {Grey(254)});
  }
  {
    Bytes b = Psd({.channels = 2, .width = 2});
    b.U8(10).U8(11).U8(20).U8(21);
    ok("RgbWithTwoChannelsHasNoBlue", b, 2, 1, {RGB(10, 20, 0), RGB(11, 21, 0)});
    // In RGB mode a lone channel stays red, while the modes of the loop above show it as grey.
    Bytes one = Psd({.channels = 1});
    one.U8(99);
    ok("RgbWithOneChannelShowsRedOnly", one, 1, 1, {RGB(99, 0, 0)});
  }
  {
    // 300 needs two bytes of the length field, and the odd lengths 5 and 17 show that no padding
    // is expected.
    Bytes b = Psd({.colourModeData = std::vector<std::uint8_t>(5, 1), .resources = 300, .layers = 17});
    b.U8(1).U8(2).U8(3);
    ok("SectionsAreSkippedByTheirLengths", b, 1, 1, {RGB(1, 2, 3)});
  }
  {
    Bytes b = Psd({.channels = 1, .mode = 1});
    b.U8(42).Text("trailing bytes");
    ok("BytesAfterTheImageDataAreIgnored", b, 1, 1, {Grey(42)});
  }

  // PackBits.
  {  // 3 x 2 grey: a run of 5 covers row 0 and the start of row 1
    Bytes b = Psd({.channels = 1, .height = 2, .width = 3, .mode = 1, .compression = 1});
    // A header n above 128 repeats the next byte 257 - n times, one below 128 brings n + 1 literal
    // bytes. So 0xFC gives 257 - 252 = 5 nines, and 0x00 the single 4.
    RowTable(b, 2).U8(0xFC).U8(9).U8(0x00).U8(4);
    ok("RunSpansTheEndOfARow", b, 3, 2, {Grey(9), Grey(9), Grey(9), Grey(9), Grey(9), Grey(4)});
  }
  {  // 2 x 1 RGB: the first run fills red and the green of pixel 0
    Bytes b = Psd({.width = 2, .compression = 1});
    // 0xFE repeats 50 three times: both reds and the first green. The three literals are the
    // second green, 60, and the two blues, 70 and 80.
    RowTable(b, 3).U8(0xFE).U8(50).U8(0x02).U8(60).U8(70).U8(80);
    ok("RunSpansTheEndOfAChannel", b, 2, 1, {RGB(50, 50, 70), RGB(50, 60, 80)});
  }
  {
    Bytes b = Psd({.channels = 1, .width = 3, .mode = 1, .compression = 1});
    // 0x80 has no value byte. Taking the byte after it as one would swallow the 0xFF or the 0x00
    // header that follows.
    RowTable(b, 1).U8(0x80).U8(0xFF).U8(6).U8(0x80).U8(0x00).U8(7);
    ok("Header128IsSkippedAnd255RepeatsTwice", b, 3, 1, {Grey(6), Grey(6), Grey(7)});
  }
  {
    Bytes b = Psd({.channels = 1, .width = 128, .mode = 1, .compression = 1});
    // 257 - 129 = 128, the longest run a header can ask for.
    RowTable(b, 1).U8(0x81).U8(200);
    ok("Header129Repeats128Times", b, 128, 1, std::vector<COLORREF>(128, Grey(200)));
  }
  {
    Bytes b = Psd({.channels = 1, .width = 128, .mode = 1, .compression = 1});
    RowTable(b, 1).U8(0x7F);
    std::vector<COLORREF> want;
    for (unsigned i = 0; i < 128; ++i) b.U8(i * 2), want.push_back(Grey(i * 2));
    ok("Header127Brings128Literals", b, 128, 1, want);
  }
  {  // the row lengths say nothing about the rows
    Bytes b = Psd({.channels = 1, .height = 2, .width = 2, .mode = 1, .compression = 1});
    // Neither 0 nor 1234 is the length of a row here; the run of four fills both rows by itself.
    b.U16BE(0).U16BE(1234).U8(0xFD).U8(3);
    ok("RowLengthsAreNotUsed", b, 2, 2, {Grey(3), Grey(3), Grey(3), Grey(3)});
  }
  {  // a run or literal that goes past the last byte stores what fits
    Bytes b = Psd({.channels = 1, .width = 2, .mode = 1, .compression = 1});
    // The run asks for 128 bytes with room for one.
    RowTable(b, 1).U8(0x00).U8(1).U8(0x81).U8(2);
    ok("RunPastTheLastByteIsCut", b, 2, 1, {Grey(1), Grey(2)});
    Bytes lit = Psd({.channels = 1, .width = 2, .mode = 1, .compression = 1});
    RowTable(lit, 1).U8(0x03).U8(1).U8(2).U8(3).U8(4).Text("tail");
    ok("LiteralPastTheLastByteIsCutAndTheRestIgnored", lit, 2, 1, {Grey(1), Grey(2)});
  }
  {
    Bytes b = Psd({.channels = 4, .width = 2, .mode = 4, .compression = 1});
    // 0xFA repeats 100 seven times, all of the 4 x 2 bytes but the last. Pixel 1 is then 100 + 100
    // + 100 + 1 = 301, and 301 / 4 is cut to 75.
    RowTable(b, 4).U8(0xFA).U8(100).U8(0x00).U8(1);  // the last K is 1
    ok("PackBitsCmyk", b, 2, 1, {Grey(100), Grey(301 / 4)});
  }
  {
    Bytes b = Psd({.channels = 1, .width = 2, .mode = 2, .colourModeData = Palette768(), .compression = 1});
    RowTable(b, 1).U8(0x01).U8(17).U8(200);
    ok("PackBitsIndexed", b, 2, 1, {PaletteEntry(17), PaletteEntry(200)});
  }

  // 16 bits a channel: big-endian, reduced by (v x 255 + 32767) / 65535.
  {
    Bytes b = Psd({.width = 2, .depth = 16});
    // 128 and 129 lie on either side of a rounding step: 128 x 255 + 32767 = 65407 stays below
    // 65535 and gives 0, while 129 gives 65662 and so 1. Keeping just the high byte would give 0
    // for both.
    b.U16BE(0).U16BE(65535).U16BE(128).U16BE(129).U16BE(0x8080).U16BE(0x7F7F);
    ok("Raw16BitRgbIsReducedByTheRule", b, 2, 1, {RGB(0, 0, 128), RGB(255, 1, 127)});
  }
  {  // the first run ends in the middle of pixel 1's sample
    Bytes b = Psd({.channels = 1, .width = 2, .depth = 16, .mode = 1, .compression = 1});
    // The bytes unpack to C8 C8 C8 00, so the samples are 0xC8C8 and 0xC800, which reduce to 200
    // and 199. Unpacking has to work on bytes, with the samples put together afterwards.
    RowTable(b, 1).U8(0xFE).U8(0xC8).U8(0x00).U8(0x00);
    ok("PackBits16BitRunEndsInsideASample", b, 2, 1, {Grey((0xC8C8 * 255 + 32767) / 65535), Grey((0xC800 * 255 + 32767) / 65535)});
  }
  {  // the grey mean is taken at 16 bits, then reduced: the high bytes alone would give 0
    Bytes b = Psd({.channels = 4, .depth = 16, .mode = 4});
    b.U16BE(0x00FF).U16BE(0x00FF).U16BE(0x00FE).U16BE(0x0100);
    ok("Cmyk16BitIsTheGreyMeanOf16BitSamples", b, 1, 1, {Grey((255 * 255 + 32767) / 65535)});
  }
  {
    Bytes b = Psd({.channels = 2, .width = 1, .depth = 16, .mode = 1});
    // 1000 x 255 + 32767 = 287767, over 65535 gives 4. A mean with the second channel would start
    // from 500 and give 2.
    b.U16BE(1000).U16BE(0);
    ok("Grey16BitWithAlphaShowsChannel0", b, 1, 1, {Grey(4)});
  }

  // Refusals.
  fails("EmptyFile", Bytes{}, "PSD: file too short for the header");
  {
    Bytes b = Psd({});
    // One byte less than the header.
    b.v.resize(25);
    fails("HeaderOf25Bytes", b, "PSD: file too short for the header");
  }
  {
    Bytes b = Psd({.signature = "8BPB"});
    b.Fill(3, 0);
    fails("WrongSignature", b, "PSD: not a PSD file (no 8BPS signature)");
  }
  // 256 is stored as 01 00, which a reader with the wrong byte order would take for version 1. The
  // image data are complete, so the version is the one thing to refuse.
  for (unsigned version : {0u, 2u, 256u}) {
    Bytes b = Psd({.version = version});
    b.Fill(3, 0);
    fails("Version" + std::to_string(version), b, "PSD: version " + std::to_string(version) + " not supported");
  }
  {
    Bytes b = Psd({.channels = 0});
    b.Fill(3, 0);
    fails("NoChannels", b, "PSD: no channels");
  }
  for (unsigned depth : {1u, 32u, 0u}) {
    Bytes b = Psd({.depth = depth});
    b.Fill(6, 0);
    fails("Depth" + std::to_string(depth), b,
          "PSD: depth " + std::to_string(depth) + " bits per channel not supported");
  }
  {  // indexed files are 8-bit only
    Bytes b = Psd({.channels = 1, .depth = 16, .mode = 2, .colourModeData = Palette768()});
    b.Fill(2, 0);
    fails("Indexed16Bit", b, "PSD: depth 16 bits per channel not supported");
  }
  {
    Bytes b = Psd({.channels = 3, .width = 2, .depth = 16});
    b.Fill(3 * 2 * 2 - 1, 0);
    fails("Raw16BitOneByteShort", b, "PSD: image data too short (11 bytes, 12 needed)");
  }
  // No image data follow in these size cases, yet the reason names the size: it is checked before
  // the data are.
  fails("WidthZero", Psd({.width = 0}), "PSD: picture has no pixels (0 x 1)");
  fails("HeightZero", Psd({.height = 0, .compression = 1}), "PSD: picture has no pixels (1 x 0)");
  fails("MoreThan2To28Pixels", Psd({.height = 16384, .width = 16385}), "PSD: picture too large (16385 x 16384)");
  // 65536 x 65536 = 2^32, so a product kept in 32 bits would be 0 and slip under the limit.
  fails("SizesWhoseProductWrapsTo0In32Bits", Psd({.height = 65536, .width = 65536}), "PSD: picture too large (65536 x 65536)");
  fails("LargestWidth", Psd({.width = 0xFFFFFFFF}), "PSD: picture too large (4294967295 x 1)");
  {  // 2^28 pixels claimed, none there: refused before 256 MiB are allocated
    // 16384 x 16384 is exactly 2^28 and passes the size limit, which leaves the missing data as
    // the reason.
    Bytes b = Psd({.channels = 1, .height = 16384, .width = 16384, .mode = 1});
    fails("LargestPictureWithoutItsDataFailsBeforeAllocating", b,
          "PSD: image data too short (0 bytes, 268435456 needed)");
    // 65535 channels x 16384 rows x 2 bytes = 2147450880 bytes for the table alone.
    Bytes rle = Psd({.channels = 65535, .height = 16384, .width = 16384, .mode = 7, .compression = 1});
    fails("LargestPackBitsWithoutItsRowLengths", rle,
          "PSD: file too short for the row lengths (0 bytes, 2147450880 needed)");
  }
  // 0x100 is stored as 01 00, which would pass for PackBits with its bytes swapped.
  for (unsigned compression : {2u, 3u, 0x100u}) {
    Bytes b = Psd({.compression = compression});
    b.Fill(3, 0);
    fails("Compression" + std::to_string(compression), b,
          "PSD: compression " + std::to_string(compression) + " not supported");
  }
  {
    Bytes b = Psd({.height = 2, .width = 2});
    b.Fill(11, 1);
    fails("RawDataCutInTheLastByte", b, "PSD: image data too short (11 bytes, 12 needed)");
  }
  {
    Bytes b = Psd({});
    // Ends the file right after the header, where the first length field should start.
    b.v.resize(26);
    fails("NoColourModeDataLength", b, "PSD: file too short for the colour mode data");
    // Goes on with the same 26 bytes. In 32 bits 30 + 0xFFFFFFFF would wrap to 29, a place inside
    // the file; the reason names the next section, the one that cannot be reached.
    U32BE(b, 0xFFFFFFFF).Fill(40, 0);
    fails("ColourModeDataLongerThanTheFile", b, "PSD: file too short for the image resources");
  }
  {
    Bytes b = Psd({});
    // Keeps the header and an empty colour mode section; 99 of the 100 bytes announced follow.
    b.v.resize(30);
    U32BE(b, 100).Fill(99, 0);
    fails("ResourcesLongerThanTheFile", b, "PSD: file too short for the layer and mask information");
  }
  {
    Bytes b = Psd({});
    b.v.resize(34);
    // Another length that would wrap: 38 + 0xFFFFFFF0 is 22 in 32 bits.
    U32BE(b, 0xFFFFFFF0).Fill(10, 0);
    fails("LayersLongerThanTheFile", b, "PSD: file too short for the compression value");
  }
  {
    Bytes b = Psd({.channels = 1, .mode = 2});
    b.v.resize(26);
    // The same kind of cut in an indexed file is reported as a short palette, not as a missing
    // next section.
    U32BE(b, 768).Fill(700, 0);
    fails("PaletteCutShort", b, "PSD: file too short for the palette");
  }
  {
    Bytes b = Psd({.channels = 2, .height = 3, .mode = 1, .compression = 1});
    // Five entries and one byte are 11 bytes; two channels of three rows need 12.
    RowTable(b, 5).U8(0);
    fails("RowLengthsCutShort", b, "PSD: file too short for the row lengths (11 bytes, 12 needed)");
  }
  {  // 300 bytes need 3 runs of 2 bytes at the least
    Bytes b = Psd({.channels = 1, .width = 300, .mode = 1, .compression = 1});
    // A run covers 128 bytes at most, so 300 bytes take three runs of two bytes. Five bytes are
    // refused by this count, whatever they hold.
    RowTable(b, 1).U8(0x81).U8(1).U8(0x81).U8(2).U8(0xD4);
    fails("RunLengthShorterThanAnyCoding", b, "PSD: run-length data too short (5 bytes, at least 6 needed)");
  }
  {
    Bytes b = Psd({.channels = 1, .width = 4, .mode = 1, .compression = 1});
    // Two bytes are enough for the least count of four pixels, so the failure has to come from
    // unpacking: skips store nothing.
    RowTable(b, 1).U8(0x80).U8(0x80);
    fails("StreamOfSkipsOnly", b, "PSD: run-length data end before the last channel is full");
    Bytes lit = Psd({.channels = 1, .width = 4, .mode = 1, .compression = 1});
    RowTable(lit, 1).U8(0x03).U8(1).U8(2).U8(3);
    fails("LiteralCutShort", lit, "PSD: run-length data end before the last channel is full");
    Bytes run = Psd({.channels = 2, .width = 150, .mode = 1, .compression = 1});
    // Six bytes meet the least count for 2 x 150 bytes. The two runs store 256 of the 300, and the
    // last header has no byte left to repeat.
    RowTable(run, 2).U8(0x81).U8(1).U8(0x81).U8(2).U8(0x80).U8(0x81);
    fails("RunWithoutItsValue", run, "PSD: run-length data end before the last channel is full");
    Bytes past = Psd({.channels = 1, .width = 2, .mode = 1, .compression = 1});
    // The two literals present would fill the picture, but the header announces three.
    // LiteralPastTheLastByteIsCutAndTheRestIgnored is the counterpart that loads, with its surplus
    // bytes present.
    RowTable(past, 1).U8(0x02).U8(1).U8(2);
    fails("LiteralPastTheLastByteMustStillBeThere", past, "PSD: run-length data end before the last channel is full");
  }
  return cases;
}

class PsdTableTest : public ::testing::TestWithParam<PsdCase> {};

TEST_P(PsdTableTest, Decodes) {
  const PsdCase& c = GetParam();
  PsdReader reader;
  Image image;
  const int ok = reader.DecodePsd(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Psd, PsdTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PsdCase>& info) { return info.param.name; });

TEST(PsdReaderTest, LoadsFromAFileAsFromBytes) {
  Bytes b = Psd({.height = 2, .width = 1, .resources = 12, .compression = 1});
  // Six entries for three channels of two rows. The run of four 40s fills red and green, the
  // literals 1 and 2 are blue, and a skip is left over at the end.
  RowTable(b, 6).U8(0xFD).U8(40).U8(0x01).U8(1).U8(2).U8(0x80);
  fixture::TempFile file(b.v, ".psd");
  PsdReader reader;
  Image image;
  ASSERT_EQ(reader.LoadPsd(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 1, 2, {RGB(40, 40, 1), RGB(40, 40, 2)});
}

TEST(PsdReaderTest, NullPathAndMissingFileFailCleanly) {
  PsdReader reader;
  Image image;
  EXPECT_EQ(reader.LoadPsd(image, nullptr), 0);
  EXPECT_STREQ(reader.Reason(), "no file name");
  fixture::ExpectEmpty(image);
  EXPECT_EQ(reader.LoadPsd(image, (::testing::TempDir() + "swirlwarp_no_such_file.psd").c_str()), 0);
  // The wording for a missing file is left open; it must just not be empty.
  EXPECT_STRNE(reader.Reason(), "");
  fixture::ExpectEmpty(image);
}

TEST(PsdReaderTest, AFailedLoadEmptiesAPictureLoadedBefore) {
  Bytes good = Psd({.channels = 1, .mode = 1});
  good.U8(5);
  PsdReader first;
  Image image;
  ASSERT_EQ(first.DecodePsd(image, good.data(), good.size()), 1) << first.Reason();
  Bytes bad = Psd({.compression = 2});
  // A new reader gets the image the first one filled, so emptying it cannot depend on what a
  // reader remembers of its own loads.
  PsdReader second;
  EXPECT_EQ(second.DecodePsd(image, bad.data(), bad.size()), 0);
  fixture::ExpectEmpty(image);
}

void SweepPrefixes(const Bytes& file, int width, int height, const std::vector<COLORREF>& want) {
  fixture::SweepPrefixes(file, &PsdReader::DecodePsd, width, height, want);
}

TEST(PsdTruncationTest, PackBitsRgbWithSections) {
  Bytes b = Psd({.channels = 4, .height = 2, .width = 3, .colourModeData = {1, 2}, .resources = 5, .layers = 3,
                 .compression = 1});
  // Planes hold six bytes. Red is six 10s; green is 1 2 3 and half of the run of 20s, whose other
  // half is the top row of blue. 0xF8 repeats 7 nine times, for the bottom row of blue and the
  // whole fourth channel.
  RowTable(b, 8).U8(0xFB).U8(10).U8(0x02).U8(1).U8(2).U8(3).U8(0x80).U8(0xFB).U8(20).U8(0xF8).U8(7);
  SweepPrefixes(b, 3, 2,
                {RGB(10, 1, 20), RGB(10, 2, 20), RGB(10, 3, 20), RGB(10, 20, 7), RGB(10, 20, 7), RGB(10, 20, 7)});
}

TEST(PsdTruncationTest, RawIndexed) {
  Bytes b = Psd({.channels = 1, .height = 2, .width = 2, .mode = 2, .colourModeData = Palette768()});
  b.U8(0).U8(9).U8(90).U8(255);
  SweepPrefixes(b, 2, 2, {PaletteEntry(0), PaletteEntry(9), PaletteEntry(90), PaletteEntry(255)});
}

// Files written by ImageMagick, read by us and compared pixel by pixel with
// the picture they were made from and with what Pillow reads from them. A
// CMYK file shows grey, so it is compared with the mean of its stored planes
// instead. Skipped when ImageMagick is not installed; the Pillow comparison
// is skipped when Pillow is not.
bool Shell(const std::string& command) { return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which then fails in StoredLayout or in the
  // comparison with the source.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RealCase {
  std::string name;
  bool grey;             // the source is a greymap
  std::string options;   // for convert, between the source and the PSD
  unsigned mode;         // the colour mode and compression the file must have
  unsigned compression;
};

// The colour mode, compression and offset of the image data of a PSD file,
// found by walking its sections; false when the file is too short.
bool StoredLayout(const std::vector<std::uint8_t>& d, unsigned& mode, unsigned& compression, std::size_t& data) {
  // Reads four bytes unchecked, so the size has to be tested before a call.
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (d[at + 2] << 8) | d[at + 3];
  };
  // The 26 bytes of the header and the first length field.
  if (d.size() < 30) return false;
  mode = (d[24] << 8) | d[25];
  std::size_t at = 26;
  for (int section = 0; section < 3; ++section) {
    if (d.size() < at + 4) return false;
    // Steps over the length field and its section. The result may lie past the end of the file,
    // which the next size test catches.
    at += 4 + u32(at);
  }
  if (d.size() < at + 2) return false;
  compression = (d[at] << 8) | d[at + 1];
  data = at + 2;
  return true;
}

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class PsdRealFileTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(PsdRealFileTest, MatchesTheSourceAndPillow) {
  const RealCase& c = GetParam();
  if (!Shell("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
  // Process number and case name keep tests that run side by side out of each other's directory.
  const std::string dir = ::testing::TempDir() + "swirlwarp_psd_real_" + std::to_string(::getpid()) + "_" + c.name;
  ASSERT_TRUE(Shell("mkdir -p '" + dir + "'"));

  // A 37 x 23 picture with every kind of neighbour; few colours, so that the
  // palette rows keep them all.
  const int w = 37, h = 23;
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool flat = x < 12;  // long runs for PackBits
      // Four reds, five greens and three blues make 60 colours, and the flat columns add five
      // more: 65, well within a palette of 256.
      const std::uint8_t r = flat ? 200 : static_cast<std::uint8_t>((x * 7) % 4 * 60);
      const std::uint8_t g = static_cast<std::uint8_t>((y % 5) * 50);
      const std::uint8_t bl = flat ? 30 : static_cast<std::uint8_t>(((x + y) % 3) * 100);
      if (c.grey) rgb.insert(rgb.end(), {r, r, r});
      else rgb.insert(rgb.end(), {r, g, bl});
    }
  }
  {
    std::ofstream src(dir + "/src.ppm", std::ios::binary);
    src << "P6\n" << w << " " << h << "\n255\n";
    src.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  const std::string psd = dir + "/f.psd";
  ASSERT_TRUE(Shell("cd '" + dir + "' && convert src.ppm " + c.options + " f.psd"));

  const std::vector<std::uint8_t> stored = ReadAll(psd);
  unsigned mode = 0, compression = 0;
  std::size_t data = 0;
  // Makes sure convert wrote the kind of file the case stands for; otherwise a PackBits case could
  // pass on raw data.
  ASSERT_TRUE(StoredLayout(stored, mode, compression, data));
  EXPECT_EQ(mode, c.mode);
  EXPECT_EQ(compression, c.compression);

  PsdReader reader;
  Image image;
  ASSERT_EQ(reader.LoadPsd(image, psd.c_str()), 1) << reader.Reason();
  std::vector<COLORREF> want;
  if (c.mode == 4) {  // CMYK: the grey mean of the four planes as stored (raw)
    // The planes are read straight from the file below, which works on uncompressed data alone. A
    // CMYK case added with RLE stops here.
    ASSERT_EQ(compression, 0u);
    const std::size_t plane = static_cast<std::size_t>(w) * h;
    // Covers the highest index the loop reads, data + 4 x plane - 1; a plane is 37 x 23 = 851
    // bytes.
    ASSERT_GE(stored.size(), data + 4 * plane);
    for (std::size_t i = 0; i < plane; ++i) {
      unsigned sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum += stored[data + k * plane + i];
      want.push_back(Grey(sum / 4));
    }
    fixture::ExpectPicture(image, w, h, want);
    Shell("rm -rf '" + dir + "'");
    return;
  }
  for (std::size_t i = 0; i < rgb.size(); i += 3) want.push_back(RGB(rgb[i], rgb[i + 1], rgb[i + 2]));
  fixture::ExpectPicture(image, w, h, want);

  // The exit status of the import tells whether Pillow is there. Without it the test still stands
  // on the comparison with the source.
  if (Shell("/usr/bin/python3 -c 'import PIL'")) {
    ASSERT_TRUE(Shell("cd '" + dir +
                      "' && /usr/bin/python3 -c \"from PIL import Image; "
                      "open('pillow.rgb', 'wb').write(Image.open('f.psd').convert('RGB').tobytes())\""));
    // Compares Pillow's bytes with the source, not with our picture, so it also confirms that
    // convert kept the colours.
    EXPECT_EQ(ReadAll(dir + "/pillow.rgb"), rgb);
  }
  Shell("rm -rf '" + dir + "'");
}

// The last two columns must agree with the options: RLE goes with compression 1 and None with 0.
// The grey flag goes with the Gray options, as a coloured source would not match after the
// conversion.
const RealCase kRealCases[] = {
    {"RgbPackBits", false, "-depth 8 -compress RLE", 3, 1},
    {"RgbRaw", false, "-depth 8 -compress None", 3, 0},
    {"GreyPackBits", true, "-depth 8 -colorspace Gray -compress RLE", 1, 1},
    {"GreyRaw", true, "-depth 8 -colorspace Gray -compress None", 1, 0},
    {"IndexedPackBits", false, "-depth 8 -type Palette -compress RLE", 2, 1},
    {"IndexedRaw", false, "-depth 8 -type Palette -compress None", 2, 0},
    {"RgbWithAlpha", false, "-depth 8 -alpha set -compress RLE", 3, 1},
    {"CmykRaw", false, "-depth 8 -colorspace CMYK -compress None", 4, 0},
};

INSTANTIATE_TEST_SUITE_P(ImageMagick, PsdRealFileTest, ::testing::ValuesIn(kRealCases),
                         [](const ::testing::TestParamInfo<RealCase>& info) { return info.param.name; });

}  // namespace
