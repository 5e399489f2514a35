/*
 * Builds little-endian TIFF files in memory, decodes them with TiffReader and checks the picture
 * or the exact reason for a refusal. Picture() describes a single strip and hands it to Tiff(),
 * which cases with tiles, planes or several strips call directly; Cases() collects the files for
 * one parameterised test. The later tests need more than a table row: files on disk, several
 * threads, damaged strips from the fuzz corpus, and files cut short. Some expected reasons contain
 * libtiff's own wording and byte counts that follow from the layout Tiff() writes, so changing
 * that layout changes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/tiff_reader.h"

namespace {

using fixture::Bytes;
using fixture::Grey;

constexpr unsigned kShort = 3, kLong = 4;

struct Entry {
  unsigned tag;
  unsigned type;
  std::vector<std::uint32_t> values;
};

Entry Short(unsigned tag, std::vector<std::uint32_t> v) { return {tag, kShort, std::move(v)}; }
Entry Long(unsigned tag, std::vector<std::uint32_t> v) { return {tag, kLong, std::move(v)}; }

// A little-endian TIFF: the 8-byte header, the pixel data at offset 8 (so a
// single strip's offset is 8), the first directory after them, then the
// values that do not fit in their entries. nextDirectory 0 ends the chain;
// kSelf points the chain back at the first directory.
constexpr std::uint32_t kSelf = 0xFFFFFFFF;
Bytes Tiff(std::vector<Entry> entries, const std::vector<std::uint8_t>& data, std::uint32_t nextDirectory = 0) {
  // TIFF wants entries in ascending tag order. Sorting here lets callers list them in any order,
  // as Picture() does when it appends extras.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  Bytes b;
  // A directory must begin on an even offset: 3 data bytes give 8 + 3 + 1 = 12, and the padding
  // byte below fills the gap.
  const std::uint32_t directory = static_cast<std::uint32_t>(8 + data.size() + (data.size() & 1));
  b.Text("II").U16LE(42).U32LE(directory).Append(data);
  if (data.size() & 1) b.U8(0);
  // The directory takes 2 bytes for the count, 12 per entry and 4 for the next offset; with 9
  // entries, outside values start at directory + 114.
  std::uint32_t outside = directory + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  Bytes values;
  b.U16LE(static_cast<unsigned>(entries.size()));
  for (const Entry& e : entries) {
    const unsigned size = e.type == kShort ? 2 : 4;
    b.U16LE(e.tag).U16LE(e.type).U32LE(static_cast<std::uint32_t>(e.values.size()));
    Bytes packed;
    for (std::uint32_t v : e.values) size == 2 ? packed.U16LE(v) : packed.U32LE(v);
    // Up to 4 bytes sit in the entry itself, left-aligned: one SHORT is followed by two zero
    // bytes. Three SHORTs take 6 bytes and go outside.
    if (packed.size() <= 4) {
      packed.Fill(4 - packed.size(), 0);
      b.Append(packed.v);
    } else {
      b.U32LE(outside + static_cast<std::uint32_t>(values.size()));
      values.Append(packed.v);
    }
  }
  b.U32LE(nextDirectory == kSelf ? directory : nextDirectory);
  return b.Append(values.v);
}

// The defaults make one 8-bit grey pixel where 0 is black. samples is not derived from bits, so a
// case with several channels sets both.
struct Fields {
  std::uint32_t width = 1, height = 1;
  std::vector<std::uint32_t> bits = {8};
  unsigned photometric = 1;
  unsigned samples = 1;
  unsigned compression = 1;
  std::uint32_t stripBytes = 0;  // 0: the data's size
  std::vector<Entry> more = {};
};

// One strip of data at offset 8.
Bytes Picture(const Fields& f, const std::vector<std::uint8_t>& data, std::uint32_t next = 0) {
  std::vector<Entry> e = {Long(256, {f.width}),
                          Long(257, {f.height}),
                          Short(258, f.bits),
                          Short(259, {f.compression}),
                          Short(262, {f.photometric}),
                          Long(273, {8}),
                          Short(277, {f.samples}),
                          Long(278, {f.height}),
                          Long(279, {f.stripBytes ? f.stripBytes : static_cast<std::uint32_t>(data.size())})};
  // An extra entry replaces a default with the same tag, and a later extra an earlier one, so the
  // directory holds no tag twice.
  for (const Entry& m : f.more) {
    std::erase_if(e, [&](const Entry& x) { return x.tag == m.tag; });
    e.push_back(m);
  }
  return Tiff(e, data, next);
}

struct TiffCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};

void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

// A TIFF colour map lists the reds, then the greens, then the blues. The lists arrive by value, so
// padding them with zeros to the wanted length leaves the caller's alone.
std::vector<std::uint32_t> ColourMap(unsigned entries, std::vector<std::uint32_t> r, std::vector<std::uint32_t> g,
                                     std::vector<std::uint32_t> b) {
  std::vector<std::uint32_t> map;
  for (auto* c : {&r, &g, &b}) {
    c->resize(entries, 0);
    map.insert(map.end(), c->begin(), c->end());
  }
  return map;
}

std::vector<TiffCase> Cases() {
  std::vector<TiffCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };
  const std::vector<std::uint32_t> rgb8 = {8, 8, 8}, rgba8 = {8, 8, 8, 8};

  // Grey
  ok("Grey8", Picture({.width = 3}, {0, 128, 255}), 3, 1, {Grey(0), Grey(128), Grey(255)});
  // A set bit is black here. Ten pixels need a second byte, of which just the top two bits count.
  ok("MinIsWhite1BitZeroIsWhite", Picture({.width = 10, .bits = {1}, .photometric = 0}, {0b10110000, 0b01000000}), 10, 1,
     {Grey(0), Grey(255), Grey(0), Grey(0), Grey(255), Grey(255), Grey(255), Grey(255), Grey(255), Grey(0)});
  ok("MinIsBlack2BitScaledBy85", Picture({.width = 4, .bits = {2}}, {0b00011011}), 4, 1,
     {Grey(0), Grey(85), Grey(170), Grey(255)});
  // Three 4-bit pixels fill 12 bits and the last 4 are padding, so the second row starts at 0x12.
  // Values are scaled by 17: 7 gives 119.
  ok("MinIsBlack4BitRowsStartOnAByte", Picture({.width = 3, .height = 2, .bits = {4}}, {0x0F, 0x70, 0x12, 0x30}), 3, 2,
     {Grey(0), Grey(255), Grey(119), Grey(17), Grey(34), Grey(51)});
  {  // 511: the high byte would give 1, the rule (v x 255 + 32767) / 65535 gives 2
    Bytes b = Picture({.width = 4, .bits = {16}}, {0xFF, 0x01, 0x80, 0x00, 0x80, 0x80, 0xFF, 0xFF});
    ok("Grey16ReducedByTheRoundingRule", b, 4, 1, {Grey(2), Grey(0), Grey(128), Grey(255)});
    // 65535 - 511 = 65024, and (65024 x 255 + 32767) / 65535 gives 253.
    Bytes little = Picture({.width = 1, .bits = {16}, .photometric = 0}, {0xFF, 0x01});
    ok("Grey16MinIsWhiteTurnedOverBeforeReducing", little, 1, 1, {Grey(253)});
  }
  {  // grey with associated alpha: 64 under alpha 128 was 128; alpha 0 keeps what is stored
    // Value 1 in tag 338 marks the alpha as associated, so 64 x 255 / 128 = 127.5 is rounded up to
    // 128. A zero alpha must not reach the division.
    Bytes b = Picture({.width = 3, .bits = {8, 8}, .samples = 2, .more = {Short(338, {1})}}, {64, 128, 9, 0, 200, 255});
    ok("GreyAssociatedAlphaDividedBack", b, 3, 1, {Grey(128), Grey(9), Grey(200)});
    Bytes u = Picture({.width = 2, .bits = {8, 8}, .samples = 2, .more = {Short(338, {2})}}, {64, 128, 9, 0});
    ok("GreyUnassociatedAlphaDropped", u, 2, 1, {Grey(64), Grey(9)});
  }

  // Palette
  {
    // Index 3 has 0x1234, 0x5678 and 0x9ABC spread over the three lists, so a map read as triples
    // would give other colours.
    const auto map = ColourMap(4, {0, 0xFFFF, 0x8080, 0x1234}, {0, 0, 0x8080, 0x5678}, {0xFFFF, 0, 0x8080, 0x9ABC});
    ok("Palette2BitSixteenBitMapByTheRule", Picture({.width = 4, .bits = {2}, .photometric = 3, .more = {Short(320, map)}},
                                                    {0b00011011}),
       4, 1, {RGB(0, 0, 255), RGB(255, 0, 0), RGB(128, 128, 128), RGB(18, 86, 154)});
    // By the rounding rule 0xFF00 would give 254. As every entry is a multiple of 256, the map is
    // taken as v x 256, which gives 255.
    const auto times256 = ColourMap(2, {0xFF00, 0x0100}, {0x8000, 0}, {0, 0x7F00});
    ok("PaletteMapOfMultiplesOf256ReadAsV",
       Picture({.width = 2, .bits = {1}, .photometric = 3, .more = {Short(320, times256)}}, {0b01000000}), 2, 1,
       {RGB(255, 128, 0), RGB(1, 0, 127)});
    // As 16-bit values these would all reduce to 0 or 1, nearly black. With no entry above 255 the
    // map is read as 8-bit and matches the case before.
    const auto eightBit = ColourMap(2, {255, 1}, {128, 0}, {0, 127});
    ok("PaletteMapBelow256ReadAsEightBit",
       Picture({.width = 2, .bits = {1}, .photometric = 3, .more = {Short(320, eightBit)}}, {0b01000000}), 2, 1,
       {RGB(255, 128, 0), RGB(1, 0, 127)});
  }

  // RGB, alpha, CMYK
  ok("Rgb8", Picture({.width = 2, .bits = rgb8, .photometric = 2, .samples = 3}, {1, 2, 3, 250, 251, 252}), 2, 1,
     {RGB(1, 2, 3), RGB(250, 251, 252)});
  ok("Rgb16", Picture({.bits = {16, 16, 16}, .photometric = 2, .samples = 3}, {0xFF, 0x01, 0xFF, 0xFF, 0, 0}), 1, 1,
     {RGB(2, 255, 0)});
  ok("RgbaUnassociatedAlphaDropped",
     Picture({.width = 2, .bits = rgba8, .photometric = 2, .samples = 4, .more = {Short(338, {2})}},
             {10, 20, 30, 0, 40, 50, 60, 128}),
     2, 1, {RGB(10, 20, 30), RGB(40, 50, 60)});
  // 127 x 255 / 128 rounds to 253 and 1 x 255 / 128 to 2. 200 under alpha 100 would be 510 and is
  // held at 255.
  ok("RgbaAssociatedAlphaDividedBackRounded",
     Picture({.width = 3, .bits = rgba8, .photometric = 2, .samples = 4, .more = {Short(338, {1})}},
             {64, 1, 127, 128, 10, 20, 30, 0, 200, 200, 200, 100}),
     3, 1, {RGB(128, 2, 253), RGB(10, 20, 30), RGB(255, 255, 255)});
  ok("RgbWithAnUnspecifiedExtraSampleDropsIt",
     Picture({.bits = rgba8, .photometric = 2, .samples = 4, .more = {Short(338, {0})}}, {7, 8, 9, 1}), 1, 1,
     {RGB(7, 8, 9)});
  // Each channel is (255 - ink) x (255 - black) / 255, rounded: 205 x 191 / 255 = 153.55 gives
  // 154, where cutting off would give 153.
  ok("CmykRounded", Picture({.width = 3, .bits = rgba8, .photometric = 5, .samples = 4},
                            {255, 0, 0, 0, 0, 0, 0, 128, 100, 50, 0, 64}),
     3, 1, {RGB(0, 255, 255), Grey(127), RGB(116, 154, 191)});
  {
    // Each colour has its own strip of 2 bytes, at 8, 10 and 12, and pixel 0 takes the first byte
    // of each: 1, 3, 5.
    std::vector<Entry> e = {Long(256, {2}),         Long(257, {1}),         Short(258, rgb8), Short(259, {1}),
                            Short(262, {2}),        Long(273, {8, 10, 12}), Short(277, {3}),  Long(278, {1}),
                            Long(279, {2, 2, 2}),   Short(284, {2})};
    ok("PlanarRgbOneStripPerPlane", Tiff(e, {1, 2, 3, 4, 5, 6}), 2, 1, {RGB(1, 3, 5), RGB(2, 4, 6)});
  }
  {  // 3 x 2 in 2 x 2 tiles: the right tile overhangs the picture
    // Picture() is not used because its strip entries would stand beside the tile ones. Each tile
    // is 4 bytes; the 99s fill the column outside the picture and must not appear.
    std::vector<Entry> e = {Long(256, {3}),  Long(257, {2}),  Short(258, {8}), Short(259, {1}),
                            Short(262, {1}), Short(277, {1}), Long(322, {2}),  Long(323, {2}),
                            Long(324, {8, 12}), Long(325, {4, 4})};
    ok("TilesClippedAtTheEdge", Tiff(e, {1, 2, 4, 5, 3, 99, 6, 99}), 3, 2,
       {Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6)});
  }
  {
    // Three rows at two per strip leave one row, hence 1 byte, for the second strip.
    std::vector<Entry> e = {Long(256, {1}),  Long(257, {3}),  Short(258, {8}), Short(259, {1}),
                            Short(262, {1}), Long(273, {8, 10}), Short(277, {1}), Long(278, {2}),
                            Long(279, {2, 1})};
    ok("StripsOfTwoRowsTheLastShort", Tiff(e, {10, 20, 30}), 1, 3, {Grey(10), Grey(20), Grey(30)});
  }

  {  // YCbCr without JPEG goes through libtiff's RGBA interface: one 2 x 2 unit
    // The data are four brightness values followed by one shared Cb and Cr. 128 is neutral for
    // both, so each pixel is the grey of its brightness.
    const Fields f = {.width = 2, .height = 2, .bits = rgb8, .photometric = 6, .samples = 3, .more = {Short(530, {2, 2})}};
    ok("YCbCrSubsampledByTheLibrary", Picture(f, {10, 20, 30, 40, 128, 128}), 2, 2,
       {Grey(10), Grey(20), Grey(30), Grey(40)});
    // Orientation 8 turns 10 20 / 30 40 anticlockwise into 20 40 / 10 30. The result also shows
    // that the turn is made once, neither left out nor repeated after the library's decoding.
    Fields turned = f;
    turned.more.push_back(Short(274, {8}));
    ok("YCbCrByTheLibraryTurnedHere", Picture(turned, {10, 20, 30, 40, 128, 128}), 2, 2,
       {Grey(20), Grey(40), Grey(10), Grey(30)});
    // Six samples of 2 bytes make 12, so the data are complete and the depth alone brings the
    // refusal.
    Fields sixteen = f;
    sixteen.bits = {16, 16, 16};
    fails("YCbCr16BitWithoutJpeg", Picture(sixteen, std::vector<std::uint8_t>(12, 0)),
          "TIFF: YCbCr with 16 bits per sample not supported");
  }

  // Orientation: 2 x 3 stored as a b / c d / e f
  {
    const std::vector<std::uint8_t> s = {1, 2, 3, 4, 5, 6};
    // Orientations 5 to 8 swap rows and columns, so the stored 2 x 3 comes out as 3 x 2.
    auto oriented = [&](unsigned o) { return Picture({.width = 2, .height = 3, .more = {Short(274, {o})}}, s); };
    ok("Orientation1", oriented(1), 2, 3, {Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6)});
    ok("Orientation2MirroredAcross", oriented(2), 2, 3, {Grey(2), Grey(1), Grey(4), Grey(3), Grey(6), Grey(5)});
    ok("Orientation3Turned180", oriented(3), 2, 3, {Grey(6), Grey(5), Grey(4), Grey(3), Grey(2), Grey(1)});
    ok("Orientation4MirroredUpDown", oriented(4), 2, 3, {Grey(5), Grey(6), Grey(3), Grey(4), Grey(1), Grey(2)});
    ok("Orientation5Transposed", oriented(5), 3, 2, {Grey(1), Grey(3), Grey(5), Grey(2), Grey(4), Grey(6)});
    // The first stored column, 1 3 5, read from the bottom becomes the top row 5 3 1.
    ok("Orientation6TurnedClockwise", oriented(6), 3, 2, {Grey(5), Grey(3), Grey(1), Grey(6), Grey(4), Grey(2)});
    ok("Orientation7Transversed", oriented(7), 3, 2, {Grey(6), Grey(4), Grey(2), Grey(5), Grey(3), Grey(1)});
    ok("Orientation8TurnedAnticlockwise", oriented(8), 3, 2, {Grey(2), Grey(4), Grey(6), Grey(1), Grey(3), Grey(5)});
    ok("Orientation9IsTakenAs1", oriented(9), 2, 3, {Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6)});
  }

  // Only the first directory is read, whatever follows it.
  ok("DirectoryLoopBackToTheFirst", Picture({}, {77}, kSelf), 1, 1, {Grey(77)});
  // Both offsets in tag 330 are 8, where the pixel byte lies. Following them would parse pixel
  // data as a directory.
  ok("SubDirectoriesPointingAtThemselves", Picture({.more = {Long(330, {8, 8})}}, {77}), 1, 1, {Grey(77)});
  ok("NextDirectoryBeyondTheFile", Picture({}, {77}, 0x7FFFFFF0), 1, 1, {Grey(77)});

  // Refusals
  fails("Empty", Bytes{}, "TIFF: Cannot read TIFF header");
  // The letters P and K are 0x50 and 0x4B, read low byte first as 0x4b50 = 19280.
  fails("NotATiff", Bytes{}.Text("PK\3\4 not a picture"), "TIFF: Not a TIFF or MDI file, bad magic number 19280 (0x4b50)");
  fails("Float32", Picture({.bits = {32}, .more = {Short(339, {3})}}, {0, 0, 0, 0}),
        "TIFF: floating-point samples not supported");
  fails("Unsigned32", Picture({.bits = {32}}, {0, 0, 0, 0}), "TIFF: 32 bits per sample not supported");
  // 16 bits is a supported depth, so the sample format in tag 339 must be what is refused.
  fails("Signed16", Picture({.bits = {16}, .more = {Short(339, {2})}}, {0, 0}), "TIFF: signed samples not supported");
  fails("TwelveBits", Picture({.bits = {12}}, {0, 0}), "TIFF: 12 bits per sample not supported");
  fails("CieLab", Picture({.bits = rgb8, .photometric = 8, .samples = 3}, {0, 0, 0}),
        "TIFF: photometric interpretation 8 not supported");
  fails("LogLuv", Picture({.bits = {16, 16, 16}, .photometric = 32845, .samples = 3}, {0, 0, 0, 0, 0, 0}),
        "TIFF: LogLuv samples not supported");
  // As LogLuv files are stored: SGILOG compressed, the samples signed.
  fails("LogLuvSgiLog",
        Picture({.bits = {16, 16, 16}, .photometric = 32845, .samples = 3, .compression = 34676,
                 .more = {Short(339, {2, 2, 2})}},
                {0, 0, 0, 0, 0, 0}),
        "TIFF: LogLuv samples not supported");
  fails("LogLSgiLog",
        Picture({.bits = {16}, .photometric = 32844, .compression = 34676, .more = {Short(339, {2})}}, {0, 0}),
        "TIFF: LogLuv samples not supported");
  fails("LogLuvSgiLog24", Picture({.bits = {8, 8, 8}, .photometric = 32845, .samples = 3, .compression = 34677}, {0, 0, 0}),
        "TIFF: LogLuv samples not supported");
  fails("RgbWithTwoSamples", Picture({.bits = {8, 8}, .photometric = 2, .samples = 2}, {0, 0}),
        "TIFF: 2 samples per pixel too few for the photometric interpretation");
  fails("MultiInkSeparated", Picture({.bits = rgba8, .photometric = 5, .samples = 4, .more = {Short(332, {2})}},
                                     {0, 0, 0, 0}),
        "TIFF: separated inks other than CMYK not supported");
  fails("UnknownCompression", Picture({.compression = 7777}, {0}), "TIFF: compression 7777 not supported");
  // libtiff takes such a file for grey itself
  ok("PaletteWithoutAColourMapIsGrey", Picture({.photometric = 3}, {5}), 1, 1, {Grey(5)});
  // The file holds 1 byte for more than 2^28 pixels; the expected reason is the size, not a failed
  // read.
  fails("LargerThanThePixelCap", Picture({.width = 16385, .height = 16384}, {0}), "TIFF: picture too large (16385 x 16384)");
  fails("NoWidth", Picture({.width = 0}, {0}), "TIFF: Computed scanline size is zero");
  fails("LargestSizesOverflowTheStripSize", Picture({.width = 0xFFFFFFFF, .height = 0xFFFFFFFF}, {0}),
        "TIFF: Integer overflow");
  {
    // The picture is one pixel, far below the cap, but one tile would take 65536 x 65536 bytes = 4
    // GiB. The tile size therefore needs its own limit.
    std::vector<Entry> e = {Long(256, {1}),  Long(257, {1}),  Short(258, {8}),      Short(259, {1}),
                            Short(262, {1}), Short(277, {1}), Long(322, {65536}),    Long(323, {65536}),
                            Long(324, {8}),  Long(325, {1})};
    fails("HugeTilesForATinyPicture", Tiff(e, {5}), "TIFF: tiles of 65536 x 65536 too large for a 1 x 1 picture");
  }
  // The file is 8 + 2 + 114 = 124 bytes: header, data and a directory of nine entries. From offset
  // 8 that leaves 116 to read.
  fails("StripBeyondTheEndOfTheFile", Picture({.width = 1000, .stripBytes = 1000}, {1, 2}),
        "TIFF: Read error on strip 0; got 116 bytes, expected 1000");
  // The first nine bits are the LZW clear code 256; the seven left cannot hold another code, so
  // the end code is absent.
  fails("LzwDataCutShort", Picture({.width = 64, .compression = 5}, {0x80, 0x00}),
        "TIFF: LZWDecode: Strip 0 not terminated with EOI code");
  return cases;
}

class TiffTableTest : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffTableTest, Decodes) {
  const TiffCase& c = GetParam();
  TiffReader reader;
  Image image;
  const int ok = reader.DecodeTiff(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TiffCase>& info) { return info.param.name; });

TEST(TiffReaderTest, LoadsFromAFileAsFromBytes) {
  const Bytes b = Picture({.width = 2, .bits = {8, 8, 8}, .photometric = 2, .samples = 3}, {1, 2, 3, 4, 5, 6});
  fixture::TempFile file(b.v, ".tif");
  TiffReader reader;
  Image image;
  ASSERT_EQ(reader.LoadTiff(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 2, 1, {RGB(1, 2, 3), RGB(4, 5, 6)});
  // The same reader and image are used again, so a failed load must also empty the picture left by
  // the successful one.
  EXPECT_EQ(reader.LoadTiff(image, nullptr), 0);
  EXPECT_STREQ(reader.Reason(), "no file name");
  fixture::ExpectEmpty(image);
}

// A missing file gives an empty vector, not an error here; the callers notice when they check its
// size or decode it. Binary mode keeps the bytes unaltered on Windows.
std::vector<std::uint8_t> Seed(const std::string& name) {
  std::ifstream in(std::string(SWIRLWARP_TEST_SOURCE_DIR) + "/../fuzz/corpus/tiff/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the one StripByteCounts value of a little-endian file.
void SetStripBytes(std::vector<std::uint8_t>& b, std::uint32_t count) {
  auto u16 = [&](std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
  // The reads are unchecked, so the file must hold a whole directory. The top byte is widened
  // before its shift by 24, which would not fit an int from 0x80 on.
  const std::size_t directory = b[4] | b[5] << 8 | b[6] << 16 | std::size_t{b[7]} << 24;
  for (unsigned i = 0; i < u16(directory); ++i) {
    const std::size_t e = directory + 2 + 12 * i;
    if (u16(e) != 279) continue;
    // A SHORT occupies the first two of the four value bytes and the other two are zeroed, so its
    // count must be below 65536.
    for (unsigned k = 0; k < 4; ++k) b[e + 8 + k] = static_cast<std::uint8_t>(u16(e + 2) == kShort && k >= 2 ? 0 : count >> (8 * k));
    return;
  }
  ADD_FAILURE() << "no StripByteCounts";
}

// libtiff's messages go to each file's own handlers: loads on several threads
// at once keep their own reasons, and nothing is printed.
TEST(TiffReaderTest, LoadsOnThreadsKeepTheirOwnMessagesAndPrintNothing) {
  constexpr int kThreads = 6;
  std::vector<Bytes> files;
  std::vector<std::string> reasons;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread claims its own size, 1000 to 1500, so a message that reached the wrong reader
    // would show another number.
    const std::uint32_t claimed = 1000 + 100 * static_cast<std::uint32_t>(t);
    // Tag 999 is unknown to libtiff, which warns about it, by default on stderr. This tenth entry
    // adds 12 bytes, hence 128 available instead of 116.
    files.push_back(Picture({.width = claimed, .stripBytes = claimed, .more = {Long(999, {1})}}, {1, 2}));
    reasons.push_back("TIFF: Read error on strip 0; got 128 bytes, expected " + std::to_string(claimed));
  }
  ::testing::internal::CaptureStderr();
  // Each thread writes just its own element of wrong and last, so no lock is needed.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::string> last(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the vectors captured by reference outlive
    // the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        TiffReader reader;
        Image image;
        if (reader.DecodeTiff(image, files[t].data(), files[t].size()) != 0 || reasons[t] != reader.Reason()) {
          ++wrong[t], last[t] = reader.Reason();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t << ": " << last[t];
}

// A picture large enough to be decoded in bands on several threads fails
// with the reason of its first bad strip, as on one thread, and loads whole
// when every strip is there.
TEST(TiffReaderTest, BandsOnThreadsFailWithTheFirstBadStrip) {
  constexpr std::uint32_t kWidth = 2000, kHeight = 1600, kRows = 100, kStrips = kHeight / kRows;
  std::vector<std::uint8_t> data(std::size_t{kWidth} * kHeight);
  // The row number is added to a pattern of period 251, so a pixel one row or one strip away has
  // another value and a misplaced band shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / kWidth + i % 251);
  auto file = [&](std::vector<std::uint32_t> badStrips) {
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t k = 0; k < kStrips; ++k) {
      const bool bad = std::find(badStrips.begin(), badStrips.end(), k) != badStrips.end();
      // a bad strip starts at the directory, too near the end for its bytes
      offsets.push_back(8 + (bad ? kStrips : k) * kWidth * kRows);
      counts.push_back(kWidth * kRows);
    }
    return Tiff({Long(256, {kWidth}), Long(257, {kHeight}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
                 Long(273, offsets), Short(277, {1}), Long(278, {kRows}), Long(279, counts)},
                data);
  };
  // The tail is the directory and its outside values, 114 + 2 x 64 = 242 bytes. Bad strips change
  // offsets, not sizes, so one length serves all the files.
  const std::string tail = std::to_string(file({}).size() - 8 - data.size());
  // Bad strips 14, 3 and 9 are listed out of order: strip 3 must be named, whichever thread fails
  // first.
  for (const auto& [bad, reason] : std::vector<std::pair<std::vector<std::uint32_t>, std::string>>{
           {{13}, "TIFF: Read error on strip 13; got " + tail + " bytes, expected 200000"},
           {{14, 3, 9}, "TIFF: Read error on strip 3; got " + tail + " bytes, expected 200000"}}) {
    const Bytes b = file(bad);
    TiffReader reader;
    Image image;
    EXPECT_EQ(reader.DecodeTiff(image, b.data(), b.size()), 0);
    EXPECT_EQ(reader.Reason(), reason);
    fixture::ExpectEmpty(image);
  }
  const Bytes whole = file({});
  TiffReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeTiff(image, whole.data(), whole.size()), 1) << reader.Reason();
  ASSERT_EQ(image.width, static_cast<int>(kWidth));
  int wrong = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Grey is stored as three equal bytes. Mismatches are counted, so a bad load gives one failure
    // instead of millions.
    const std::uint8_t* p = image.pixels.get() + 3 * i;
    wrong += p[0] != data[i] || p[1] != data[i] || p[2] != data[i];
  }
  EXPECT_EQ(wrong, 0);
}

// A JPEG strip whose data are damaged fails rather than showing what libjpeg
// made of them; the intact file loads.
TEST(TiffReaderTest, DamagedJpegDataFail) {
  const std::vector<std::uint8_t> intact = Seed("ycbcr_jpeg.tif");
  // An absent seed file reads as empty and stops here, before the fixed offsets below are used.
  ASSERT_GT(intact.size(), 600u);
  TiffReader reader;
  Image image;
  ASSERT_EQ(reader.DecodeTiff(image, intact.data(), intact.size()), 1) << reader.Reason();
  // Its one strip is bytes 8 to 71, a JPEG stream whose entropy-coded data
  // begin at 44: overwriting their end and the end marker, libjpeg only warns.
  ASSERT_EQ(intact[70], 0xFF);
  // 0xFF 0xD9 is the JPEG end marker. If the seed file changed, this stops the test before its
  // offsets damage the wrong bytes.
  ASSERT_EQ(intact[71], 0xD9);
  for (std::size_t at : {44u, 56u, 68u}) {
    SCOPED_TRACE("damaged from byte " + std::to_string(at));
    std::vector<std::uint8_t> damaged = intact;
    // k x 37 gives no 0xFF byte for k from 44 to 71, so the overwritten part holds no marker and
    // the decoder runs out of data.
    for (std::size_t k = at; k < 72; ++k) damaged[k] = static_cast<std::uint8_t>(k * 37);
    TiffReader r;
    Image other;
    EXPECT_EQ(r.DecodeTiff(other, damaged.data(), damaged.size()), 0);
    EXPECT_STREQ(r.Reason(), "TIFF: damaged data: Premature end of JPEG file");
    fixture::ExpectEmpty(other);
  }
}

// A fax strip cut short makes the decoder warn and make lines up: it fails.
// Its last bytes (the end-of-block code) are not needed for the picture.
TEST(TiffReaderTest, FaxStripCutShortFails) {
  const std::vector<std::uint8_t> whole = Seed("fax_g4_min_is_white.tif");
  TiffReader reader;
  Image full;
  ASSERT_EQ(reader.DecodeTiff(full, whole.data(), whole.size()), 1) << reader.Reason();
  // Entry bytes - 1 belongs to a strip of that many bytes. There are five, so with 6 bytes the
  // picture must be whole.
  const std::vector<std::string> reasons = {
      "TIFF: Bad code word at line 0 of strip 0 (x 28)", "TIFF: damaged data: Premature EOF at line 1 of strip 0 (x 0)",
      "TIFF: damaged data: Premature EOF at line 2 of strip 0 (x 8)",
      "TIFF: damaged data: Premature EOL at line 3 of strip 0 (got 6, expected 9)",
      "TIFF: damaged data: Premature EOF at line 5 of strip 0 (x 0)"};
  for (std::uint32_t bytes = 1; bytes <= 6; ++bytes) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes of the strip");
    std::vector<std::uint8_t> cut = whole;
    // Just the count in the directory shrinks; the strip's bytes stay in the file, so the decoder
    // must stop by the count.
    SetStripBytes(cut, bytes);
    TiffReader r;
    Image image;
    const int ok = r.DecodeTiff(image, cut.data(), cut.size());
    if (bytes <= reasons.size()) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(r.Reason(), reasons[bytes - 1]);
      fixture::ExpectEmpty(image);
    } else {
      ASSERT_EQ(ok, 1) << r.Reason();
      // The sizes must agree first, or memcmp could read past the end of the shorter picture.
      ASSERT_EQ(image.byteCount, full.byteCount);
      EXPECT_EQ(std::memcmp(image.pixels.get(), full.pixels.get(), static_cast<std::size_t>(full.byteCount)), 0);
    }
  }
}

void SweepPrefixes(const Bytes& file, int width, int height, const std::vector<COLORREF>& want) {
  fixture::SweepPrefixes(file, &TiffReader::DecodeTiff, width, height, want);
}

TEST(TiffTruncationTest, DirectoryAfterTheData) {
  // The four bit depths take 8 bytes, too many for their entry, and so end the file: even a cut of
  // one byte loses part of them. Under alpha 128, 64 becomes 128 and 32 becomes 64.
  SweepPrefixes(Picture({.width = 2, .bits = {8, 8, 8, 8}, .photometric = 2, .samples = 4, .more = {Short(338, {1})}},
                        {10, 20, 30, 255, 64, 0, 32, 128}),
                2, 1, {RGB(10, 20, 30), RGB(128, 0, 64)});
}

TEST(TiffTruncationTest, DataAfterTheDirectory) {
  // the directory first and the strip last, as some writers lay files out
  Bytes b;
  b.Text("II").U16LE(42).U32LE(8).U16LE(9);
  // Header 8, count 2, nine entries 108 and next offset 4: the pixels start at 122.
  const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
  // These entries bypass the sorting in Tiff(), which would put the data first, so they must be
  // listed in ascending tag order.
  const std::vector<std::array<std::uint32_t, 3>> entries = {{256, kLong, 3}, {257, kLong, 1}, {258, kShort, 8},
                                                             {259, kShort, 1}, {262, kShort, 1}, {273, kLong, data},
                                                             {277, kShort, 1}, {278, kLong, 1}, {279, kLong, 3}};
  for (const auto& [tag, type, value] : entries) {
    b.U16LE(tag).U16LE(type).U32LE(1);
    type == kShort ? b.U16LE(value).U16LE(0) : b.U32LE(value);
  }
  // Cuts among the last three bytes leave a complete directory that points at missing pixels,
  // which the layout of the test above cannot show.
  b.U32LE(0).U8(7).U8(8).U8(9);
  SweepPrefixes(b, 3, 1, {Grey(7), Grey(8), Grey(9)});
}

}  // namespace
