#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/pcx_reader.h"

namespace {

using fixture::Bytes;

struct PcxFields {
  unsigned manufacturer = 10;
  unsigned version = 5;
  unsigned encoding = 1;
  unsigned bitsPerPixel = 8;
  unsigned xMin = 0, yMin = 0;
  unsigned width = 1, height = 1;  // written as Xmax and Ymax from the minimums
  unsigned planes = 1;
  unsigned bytesPerLine = 0;  // 0: the width
};

Bytes PcxHeader(const PcxFields& f) {
  Bytes b;
  b.U8(f.manufacturer).U8(f.version).U8(f.encoding).U8(f.bitsPerPixel);
  b.U16LE(f.xMin).U16LE(f.yMin).U16LE(f.xMin + f.width - 1).U16LE(f.yMin + f.height - 1);
  b.U16LE(72).U16LE(72).Fill(48, 0x55).U8(0);  // resolutions, 16-colour palette, reserved
  b.U8(f.planes).U16LE(f.bytesPerLine ? f.bytesPerLine : f.width);
  b.U16LE(1).U16LE(0).U16LE(0).Fill(54, 0);
  EXPECT_EQ(b.size(), 128u);
  return b;
}

// The palette marker and 256 entries: entry i is given, or a colour made from i.
Bytes& Palette(Bytes& b, const std::vector<COLORREF>& entries) {
  b.U8(12);
  for (unsigned i = 0; i < 256; ++i) {
    const COLORREF c = i < entries.size() ? entries[i] : RGB(i, 255 - i, i / 2);
    b.U8(GetRValue(c)).U8(GetGValue(c)).U8(GetBValue(c));
  }
  return b;
}

Bytes Pcx8(const PcxFields& f, const std::vector<std::uint8_t>& encoded, const std::vector<COLORREF>& palette) {
  Bytes b = PcxHeader(f);
  b.Append(encoded);
  return Palette(b, palette);
}

Bytes Pcx24(PcxFields f, const std::vector<std::uint8_t>& encoded) {
  f.planes = 3;
  Bytes b = PcxHeader(f);
  return b.Append(encoded);
}

constexpr COLORREF kA = RGB(30, 20, 10);
constexpr COLORREF kB = RGB(200, 100, 50);
constexpr COLORREF kC = RGB(1, 2, 3);
constexpr COLORREF kD = RGB(255, 128, 0);

struct PcxCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};

void PrintTo(const PcxCase& c, std::ostream* os) { *os << c.name; }

std::vector<PcxCase> Cases() {
  std::vector<PcxCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };
  const std::vector<COLORREF> abcd = {kA, kB, kC, kD};

  // 256 colours.
  ok("PalettedIndexesInFileOrderTopRowFirst", Pcx8({.width = 2, .height = 2}, {3, 1, 0, 2}, abcd), 2, 2,
     {kD, kB, kA, kC});
  ok("PalettedOddWidthDropsThePadByte", Pcx8({.width = 3, .height = 2, .bytesPerLine = 4}, {0, 1, 2, 9, 3, 2, 1, 8}, abcd),
     3, 2, {kA, kB, kC, kD, kC, kB});
  ok("PalettedRunsCrossScanLines", Pcx8({.width = 3, .height = 2, .bytesPerLine = 4}, {0xC5, 1, 3}, abcd), 3, 2,
     {kB, kB, kB, kB, kD, 0});
  ok("RunFFWrites63Copies", Pcx8({.width = 63}, {0xFF, 2}, abcd), 63, 1, std::vector<COLORREF>(63, kC));
  ok("RunOfCount0WritesNothing", Pcx8({.width = 2}, {0xC0, 3, 1, 0xC0, 2, 0}, abcd), 2, 1, {kB, kA});
  ok("Byte191IsALiteralIndex", Pcx8({.width = 2}, {191, 0xC1, 192}, {}), 2, 1,
     {RGB(191, 64, 95), RGB(192, 63, 96)});
  ok("EncodingByte0IsStillRunLengthDecoded", Pcx8({.encoding = 0, .width = 3}, {0xC3, 1}, abcd), 3, 1, {kB, kB, kB});
  ok("Version255", Pcx8({.version = 255}, {2}, abcd), 1, 1, {kC});
  ok("MinimumsOnlySetTheSize", Pcx8({.xMin = 10, .yMin = 500, .width = 2}, {1, 0}, abcd), 2, 1, {kB, kA});
  // Palette entry 0 is not black: unreached pixels must not take its colour.
  ok("PalettedDataEndingEarlyLeaveBlack", Pcx8({.width = 2, .height = 2}, {1}, abcd), 2, 2, {kB, 0, 0, 0});
  ok("Run0AfterTheLastScanLineWritesNothing", Pcx8({.width = 2}, {1, 2, 0xC0, 7}, abcd), 2, 1, {kB, kC});

  // True colour.
  {
    Bytes b = Pcx24({}, {0xC1, 255, 0, 0});
    ok("TrueColourPlanes255_0_0AreRed", b, 1, 1, {RGB(255, 0, 0)});
  }
  {  // 2 x 2, 3 bytes per line: red, green, blue runs of each row with a pad byte
    Bytes b = Pcx24({.width = 2, .height = 2, .bytesPerLine = 3},
                    {30, 0xC1, 200, 99, 20, 100, 99, 10, 50, 99, 1, 0xC1, 255, 99, 2, 128, 99, 3, 0, 99});
    ok("TrueColourPadBytesAreDropped", b, 2, 2, {kA, kB, kC, kD});
  }
  {  // one run fills a row's red and green planes and crosses into blue
    Bytes b = Pcx24({.width = 2, .height = 2}, {0xC5, 7, 9, 0xC6, 4});
    ok("TrueColourRunsCrossPlanesAndRows", b, 2, 2, {RGB(7, 7, 7), RGB(7, 7, 9), RGB(4, 4, 4), RGB(4, 4, 4)});
  }
  {
    Bytes b = Pcx24({.width = 2, .height = 2}, {0xC4, 5, 6});
    ok("TrueColourDataEndingEarlyLeaveBlack", b, 2, 2, {RGB(5, 5, 6), RGB(5, 5, 0), 0, 0});
  }

  // Refusals.
  {
    Bytes b = Pcx8({}, {0}, abcd);
    b.v.resize(127);
    fails("HeaderOf127Bytes", b, "PCX: file too short for the header");
  }
  fails("EmptyFile", Bytes{}, "PCX: file too short for the header");
  fails("Manufacturer11", Pcx8({.manufacturer = 11}, {0}, abcd), "PCX: manufacturer 11, 10 expected");
  for (unsigned version : {0u, 2u, 4u}) {
    fails("Version" + std::to_string(version), Pcx8({.version = version}, {0}, abcd),
          "PCX: version " + std::to_string(version) + " not supported");
  }
  for (unsigned bits : {1u, 2u, 4u, 24u}) {
    fails("BitsPerPixel" + std::to_string(bits), Pcx8({.bitsPerPixel = bits}, {0}, abcd),
          "PCX: " + std::to_string(bits) + " bits per pixel not supported");
  }
  for (unsigned planes : {0u, 2u, 4u}) {
    fails("Planes" + std::to_string(planes), Pcx8({.planes = planes}, {0}, abcd),
          "PCX: " + std::to_string(planes) + " planes not supported");
  }
  fails("TrueColourWithNothingAfterTheHeader", Pcx24({}, {}), "PCX: no data after the header");
  {
    Bytes b = Pcx8({}, {}, abcd);
    b.v.pop_back();
    EXPECT_EQ(b.size(), 896u);
    fails("Paletted896Bytes", b, "PCX: file too short for a 256-colour palette (896 bytes)");
  }
  {  // 897 bytes: header, marker and palette, and nothing for the scan lines
    Bytes b = Pcx8({}, {}, abcd);
    EXPECT_EQ(b.size(), 897u);
    fails("Paletted897Bytes", b, "PCX: file too short for a 256-colour palette (897 bytes)");
  }
  {
    Bytes b = Pcx8({}, {0}, abcd);
    b.v[128 + 1] = 11;
    fails("PaletteMarker11", b, "PCX: palette marker 11, 12 expected");
  }
  {  // the marker is found from the end: a palette with a byte after it is misread
    Bytes b = Pcx8({}, {0}, abcd);
    b.U8(12);
    fails("ByteAfterThePalette", b, "PCX: palette marker 30, 12 expected");
  }
  fails("RunByteWithoutItsValue", Pcx8({.width = 2}, {1, 0xC1}, abcd), "PCX: run-length data end inside a run");
  fails("TrueColourRunByteWithoutItsValue", Pcx24({}, {0xC3}), "PCX: run-length data end inside a run");
  fails("PalettedDataBeyondTheLastScanLine", Pcx8({.width = 2}, {1, 2, 3}, abcd),
        "PCX: run-length data overflow the scan lines");
  fails("PalettedRunBeyondTheLastScanLine", Pcx8({.width = 2}, {0xC3, 1}, abcd),
        "PCX: run-length data overflow the scan lines");
  {
    Bytes b = Pcx24({}, {0xC3, 9});
    b.U8(0);  // one byte appended after the last scan line
    fails("TrueColourByteAfterTheLastScanLine", b, "PCX: run-length data overflow the scan lines");
  }
  {  // Xmin 10, Xmax 9
    Bytes b = Pcx8({.xMin = 10, .width = 0}, {0}, abcd);
    fails("WidthZero", b, "PCX: picture has no pixels (0 x 1)");
  }
  {
    Bytes b = Pcx8({}, {0}, abcd);
    b.v[4] = 10, b.v[8] = 0;  // Xmin 10, Xmax 0
    fails("XmaxBelowXmin", b, "PCX: picture has no pixels (-9 x 1)");
  }
  {
    Bytes b = Pcx24({}, {0});
    b.v[6] = 0xFF, b.v[7] = 0xFF, b.v[10] = 0, b.v[11] = 0;  // Ymin 65535, Ymax 0
    fails("YmaxFarBelowYmin", b, "PCX: picture has no pixels (1 x -65534)");
  }
  fails("BytesPerLineShorterThanTheWidth", Pcx8({.width = 3, .bytesPerLine = 2}, {0}, abcd),
        "PCX: 2 bytes per line cannot hold a row of 3");
  {
    Bytes b = Pcx24({.width = 2}, {0});
    b.v[66] = 0, b.v[67] = 0;
    fails("BytesPerLineZero", b, "PCX: 0 bytes per line cannot hold a row of 2");
  }
  fails("MoreThan2To28Pixels", Pcx24({.width = 16385, .height = 16384}, {0}), "PCX: picture too large (16385 x 16384)");
  fails("Largest16BitSizes", Pcx8({.width = 65535, .height = 65535}, {0}, abcd), "PCX: picture too large (65535 x 65535)");
  {  // 65536 wide from Xmin 0, Xmax 65535: no 16-bit bytes per line holds it
    Bytes b = Pcx24({.width = 65536, .bytesPerLine = 65535}, {0});
    fails("Width65536", b, "PCX: 65535 bytes per line cannot hold a row of 65536");
  }
  return cases;
}

class PcxTableTest : public ::testing::TestWithParam<PcxCase> {};

TEST_P(PcxTableTest, Decodes) {
  const PcxCase& c = GetParam();
  PcxReader reader;
  Image image;
  const int ok = reader.DecodePcx(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Pcx, PcxTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PcxCase>& info) { return info.param.name; });

TEST(PcxReaderTest, LoadsFromAFileAsFromBytes) {
  Bytes b = Pcx24({.width = 2, .height = 2, .bytesPerLine = 3},
                  {30, 0xC1, 200, 99, 20, 100, 99, 10, 50, 99, 1, 0xC1, 255, 99, 2, 128, 99, 3, 0, 99});
  fixture::TempFile file(b.v, ".pcx");
  PcxReader reader;
  Image image;
  ASSERT_EQ(reader.LoadPcx(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 2, 2, {kA, kB, kC, kD});
}

TEST(PcxReaderTest, FailedLoadsLeaveTheImageEmpty) {
  PcxReader reader;
  Image image;
  // A picture already in the record goes at the start of the load.
  Bytes good = Pcx8({.width = 2}, {1, 0}, {kA, kB});
  ASSERT_EQ(reader.DecodePcx(image, good.data(), good.size()), 1) << reader.Reason();
  EXPECT_EQ(reader.LoadPcx(image, nullptr), 0);
  EXPECT_STREQ(reader.Reason(), "no file name");
  fixture::ExpectEmpty(image);
  ASSERT_EQ(reader.DecodePcx(image, good.data(), good.size()), 1);
  EXPECT_EQ(reader.LoadPcx(image, (::testing::TempDir() + "no_such_picture.pcx").c_str()), 0);
  EXPECT_STRNE(reader.Reason(), "");
  fixture::ExpectEmpty(image);
  // A failure in the run-length data comes after the pixels were allocated.
  ASSERT_EQ(reader.DecodePcx(image, good.data(), good.size()), 1);
  Bytes bad = Pcx8({.width = 2}, {1, 0, 1}, {kA, kB});
  fixture::TempFile file(bad.v, ".pcx");
  EXPECT_EQ(reader.LoadPcx(image, file.path().c_str()), 0);
  EXPECT_STREQ(reader.Reason(), "PCX: run-length data overflow the scan lines");
  fixture::ExpectEmpty(image);
}

// Every prefix of a valid true-colour file loads or fails cleanly. The stream
// is built from pieces whose decoded lengths are known, so the test can say
// which prefixes load and which channels they reach: a prefix that ends just
// after a run byte fails, any other loads with the bytes decoded so far.
TEST(PcxTruncationTest, EveryPrefixOfATrueColourFile) {
  const unsigned width = 3, height = 2, line = 4;  // a pad byte in every plane run
  struct Piece {
    std::vector<std::uint8_t> bytes;
    unsigned decoded;
  };
  const std::vector<Piece> pieces = {{{0xC5, 200}, 5}, {{17}, 1}, {{0xC0, 1}, 0}, {{0xC3, 9}, 3},
                                     {{40}, 1},        {{41}, 1}, {{0xC0 | 13, 77}, 13}};
  Bytes b = PcxHeader({.width = width, .height = height, .planes = 3, .bytesPerLine = line});
  std::vector<std::size_t> endOf;     // file length after each piece
  std::vector<unsigned> decodedAfter;  // decoded bytes after each piece
  unsigned decoded = 0;
  for (const Piece& p : pieces) {
    b.Append(p.bytes);
    decoded += p.decoded;
    endOf.push_back(b.size());
    decodedAfter.push_back(decoded);
  }
  ASSERT_EQ(decoded, 3 * line * height);
  // The full picture, channel by channel from the decoded stream.
  std::vector<std::uint8_t> stream;
  for (const Piece& p : pieces) {
    if (p.bytes.size() == 2) stream.insert(stream.end(), p.bytes[0] & 0x3F, p.bytes[1]);
    else stream.push_back(p.bytes[0]);
  }
  auto expected = [&](unsigned have) {
    std::vector<COLORREF> px;
    for (unsigned r = 0; r < height; ++r) {
      for (unsigned x = 0; x < width; ++x) {
        unsigned c[3];
        for (unsigned plane = 0; plane < 3; ++plane) {
          const unsigned at = r * 3 * line + plane * line + x;
          c[plane] = at < have ? stream[at] : 0;
        }
        px.push_back(RGB(c[0], c[1], c[2]));
      }
    }
    return px;
  };

  for (std::size_t length = 0; length <= b.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    const std::vector<std::uint8_t> prefix(b.v.begin(), b.v.begin() + static_cast<std::ptrdiff_t>(length));
    PcxReader reader;
    Image image;
    const int ok = reader.DecodePcx(image, prefix.data(), prefix.size());
    bool mustLoad = length > 128;
    unsigned have = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::size_t start = endOf[i] - pieces[i].bytes.size();
      if (length >= endOf[i]) have = decodedAfter[i];
      if (pieces[i].bytes.size() == 2 && length == start + 1) mustLoad = false;  // cut after a run byte
    }
    if (!mustLoad) {
      EXPECT_EQ(ok, 0);
      EXPECT_STRNE(reader.Reason(), "");
      fixture::ExpectEmpty(image);
      continue;
    }
    ASSERT_EQ(ok, 1) << reader.Reason();
    fixture::ExpectPicture(image, width, height, expected(have));
  }
}

// Every prefix of a 256-colour file: the palette is looked for at the end, so
// most prefixes fail; whichever way each goes, it goes cleanly.
TEST(PcxTruncationTest, EveryPrefixOfAPalettedFile) {
  const Bytes b = Pcx8({.width = 5, .height = 3, .bytesPerLine = 6}, {0xC7, 4, 1, 2, 3, 0xC4, 250, 12, 0xC3, 0}, {});
  int loaded = 0;
  for (std::size_t length = 0; length <= b.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    PcxReader reader;
    Image image;
    const int ok = reader.DecodePcx(image, b.data(), length);
    if (ok) {
      ++loaded;
      ASSERT_TRUE(image.bitmap);
      EXPECT_EQ(image.width, 5);
      EXPECT_EQ(image.height, 3);
      EXPECT_STREQ(reader.Reason(), "");
    } else {
      fixture::ExpectEmpty(image);
      EXPECT_STRNE(reader.Reason(), "");
    }
  }
  EXPECT_GE(loaded, 1);  // the whole file
}

// Files written by ImageMagick and Pillow, read by us and compared pixel by
// pixel with the source picture (where the file keeps every colour) and with
// what each installed tool decodes from the same file. The picture is 131
// wide, odd and longer than one run, with a flat band for long runs, and
// holds 64 colours, so the palette files can keep it exactly. Rows whose
// writer is not installed are skipped.
bool Shell(const std::string& command) { return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0; }

std::string FirstTool(const std::vector<std::string>& candidates, const std::string& probe) {
  for (const std::string& c : candidates) {
    if (Shell(c + " " + probe)) return c;
  }
  return "";
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int kRealWidth = 131, kRealHeight = 6;

std::vector<std::uint8_t> SourceRgb() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < kRealHeight; ++y) {
    for (int x = 0; x < kRealWidth; ++x) {
      const unsigned i = (x >= 20 && x < 110 && y == 2) ? 63u : (x / 3 + y * 5) % 64;
      rgb.push_back(static_cast<std::uint8_t>(i * 4));
      rgb.push_back(static_cast<std::uint8_t>(255 - i * 3));
      rgb.push_back(static_cast<std::uint8_t>((i * 37) % 256));
    }
  }
  return rgb;
}

struct RealPcxCase {
  const char* name;
  const char* tool;  // "magick" or "pillow": the writer
  std::string command;  // writes f.pcx from src.ppm; $IM and $PY stand for the tools
  bool keepsColours;    // the file holds the source's colours exactly
};

void PrintTo(const RealPcxCase& c, std::ostream* os) { *os << c.name; }

std::vector<RealPcxCase> RealCases() {
  const std::string py = "$PY -c \"from PIL import Image; ";
  return {
      {"MagickTrueColour", "magick", "$IM src.ppm f.pcx", true},
      {"MagickPalette", "magick", "$IM src.ppm -type palette f.pcx", true},
      {"PillowTrueColour", "pillow", py + "Image.open('src.ppm').save('f.pcx')\"", true},
      {"PillowAdaptivePalette", "pillow",
       py + "Image.open('src.ppm').convert('P', palette=Image.ADAPTIVE, colors=256).save('f.pcx')\"", false},
      {"PillowGrey", "pillow", py + "Image.open('src.ppm').convert('L').save('f.pcx')\"", false},
  };
}

class RealPcxFilesTest : public ::testing::TestWithParam<RealPcxCase> {
 protected:
  static void SetUpTestSuite() {
    magick_ = new std::string(FirstTool({"convert-im6.q16", "magick", "convert"}, "-version"));
    python_ = new std::string(FirstTool({"/usr/bin/python3", "python3"}, "-c 'import PIL'"));
  }
  static void TearDownTestSuite() {
    delete magick_;
    delete python_;
  }
  std::string Expand(std::string command) const {
    for (auto [key, value] : {std::pair<std::string, std::string>{"$IM", *magick_}, {"$PY", *python_}}) {
      for (std::size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    }
    return command;
  }
  static std::string* magick_;
  static std::string* python_;
};
std::string* RealPcxFilesTest::magick_ = nullptr;
std::string* RealPcxFilesTest::python_ = nullptr;

TEST_P(RealPcxFilesTest, MatchesTheSourceAndWhatTheToolsDecode) {
  const RealPcxCase& c = GetParam();
  const std::string& writer = std::string(c.tool) == "magick" ? *magick_ : *python_;
  if (writer.empty()) GTEST_SKIP() << c.tool << " is not installed";
  std::string pattern = ::testing::TempDir() + "swirlwarp_pcxXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_TRUE(::mkdtemp(name.data()));
  const std::string dir = name.data();
  const std::vector<std::uint8_t> source = SourceRgb();
  {
    std::ofstream out(dir + "/src.ppm", std::ios::binary);
    out << "P6\n" << kRealWidth << " " << kRealHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size()));
  }
  const std::string cd = "cd '" + dir + "' && ";
  ASSERT_TRUE(Shell(cd + Expand(c.command))) << Expand(c.command);

  PcxReader reader;
  Image image;
  ASSERT_EQ(reader.LoadPcx(image, (dir + "/f.pcx").c_str()), 1) << reader.Reason();
  ASSERT_EQ(image.width, kRealWidth);
  ASSERT_EQ(image.height, kRealHeight);
  const std::vector<std::uint8_t> ours(image.pixels.get(), image.pixels.get() + image.byteCount);

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> references;
  if (c.keepsColours) references.push_back({"the source", source});
  if (!magick_->empty() && Shell(cd + *magick_ + " f.pcx -depth 8 rgb:magick.rgb")) {
    references.push_back({"ImageMagick", ReadAll(dir + "/magick.rgb")});
  }
  if (!python_->empty() &&
      Shell(cd + *python_ + " -c \"from PIL import Image; open('pillow.rgb', 'wb').write(Image.open('f.pcx')"
                            ".convert('RGB').tobytes())\"")) {
    references.push_back({"Pillow", ReadAll(dir + "/pillow.rgb")});
  }
  Shell("rm -rf '" + dir + "'");
  ASSERT_FALSE(references.empty());
  for (const auto& [who, rgb] : references) {
    EXPECT_EQ(rgb.size(), ours.size()) << who;
    EXPECT_TRUE(rgb == ours) << "differs from " << who;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, RealPcxFilesTest, ::testing::ValuesIn(RealCases()),
                         [](const ::testing::TestParamInfo<RealPcxCase>& info) { return info.param.name; });

}  // namespace
