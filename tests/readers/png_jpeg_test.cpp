// The PNG and JPEG readers on files built here: what each kind of file shows,
// and the reason each broken or refused one gives, with an empty image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/jpeg_reader.h"
#include "readers/png_reader.h"
#include "writers/jpeg_writer.h"

namespace {

using fixture::Bytes;
using fixture::Grey;

// Writes the high 16 bits first, then the low 16, since PNG and big-endian EXIF store numbers that
// way. Returns b so calls can be chained.
Bytes& U32BE(Bytes& b, std::uint32_t x) { return b.U16BE(x >> 16).U16BE(x & 0xFFFF); }

// Appends one PNG chunk: the data length, the four-letter type, the data, and a CRC-32. The CRC
// covers type and data but not the length, so both are joined in a separate buffer first. With
// goodCrc false the lowest bit is flipped, which makes the stored CRC differ from the computed one
// whatever the data is.
Bytes& Chunk(Bytes& b, const std::string& type, const std::vector<std::uint8_t>& data, bool goodCrc = true) {
  U32BE(b, static_cast<std::uint32_t>(data.size())).Text(type).Append(data);
  std::vector<std::uint8_t> crcInput(type.begin(), type.end());
  crcInput.insert(crcInput.end(), data.begin(), data.end());
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size())));
  return U32BE(b, goodCrc ? crc : crc ^ 1);
}

// Packs raw as a zlib stream, which ends in an Adler-32 of the unpacked bytes. compressBound gives
// the largest size the result can need; compress2 then replaces size with the length really
// written, and the buffer is trimmed to it. Without the trim, IDAT would carry stray bytes after
// the stream.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// The defaults describe a 1 x 1 picture of 8-bit RGB, not interlaced, so a case names just the
// fields it changes. Designated initialisers must follow the order of declaration, so moving a
// field here breaks the cases that use it.
struct PngFields {
  std::uint32_t width = 1, height = 1;
  unsigned depth = 8, colourType = 2, interlace = 0;
  std::vector<std::uint8_t> palette = {};  // PLTE, when not empty
  std::vector<std::uint8_t> trns = {};     // tRNS, when not empty
  // Each row starts with its filter type byte: two RGB pixels at 8 bits take 1 + 6 = 7 bytes.
  std::vector<std::uint8_t> raw = {};      // the filtered rows, deflated into one IDAT
  bool goodCrc = true;
};

// Builds the file from the fields without checking them, so that a zero width, a bit depth of 3 or
// too few rows reach the reader as given.
Bytes Png(const PngFields& f) {
  Bytes b;
  b.U8(0x89).Text("PNG\r\n").U8(0x1A).U8('\n');
  Bytes ihdr;
  U32BE(ihdr, f.width);
  U32BE(ihdr, f.height);
  // The two zeros between colour type and interlace are the compression and filter methods; PNG
  // defines no other value for IHDR.
  ihdr.U8(f.depth).U8(f.colourType).U8(0).U8(0).U8(f.interlace);
  Chunk(b, "IHDR", ihdr.v);
  if (!f.palette.empty()) Chunk(b, "PLTE", f.palette);
  if (!f.trns.empty()) Chunk(b, "tRNS", f.trns);
  // goodCrc reaches this chunk alone; the other chunks keep a correct CRC, so a failure can be
  // pinned on IDAT.
  Chunk(b, "IDAT", Deflate(f.raw), f.goodCrc);
  return Chunk(b, "IEND", {});
}

struct ReaderCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  std::string reason;
};
// GoogleTest finds this by argument type and prints the name for a failing row, instead of dumping
// the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Lists the pixels row by row from the top, the order ReaderCase::pixels uses. The image must hold
// a bitmap when its size is not zero, as it is dereferenced unchecked.
std::vector<COLORREF> PixelsOf(const Image& image) {
  std::vector<COLORREF> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(GetPixel(*image.bitmap, x, y));
  return out;
}

std::vector<ReaderCase> PngCases() {
  std::vector<ReaderCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };
  // The second row uses filter 2 (Up), so each byte is added to the one above: 1 + 1 = 2, 2 + 1 =
  // 3, and so on to 6 + 1 = 7.
  ok("Rgb8TwoRows", Png({.width = 2, .height = 2, .raw = {0, 1, 2, 3, 4, 5, 6, 2, 1, 1, 1, 1, 1, 1}}), 2, 2,
     {RGB(1, 2, 3), RGB(4, 5, 6), RGB(2, 3, 4), RGB(5, 6, 7)});
  // 0x1B is 00 01 10 11 in binary: samples 0 to 3, each scaled by 255 / 3 = 85.
  ok("Grey2ScaledAsPngDefines", Png({.width = 4, .depth = 2, .colourType = 0, .raw = {0, 0x1B}}), 4, 1,
     {Grey(0), Grey(85), Grey(170), Grey(255)});
  // Samples are packed from the top bit down: 0xA0 starts with 1, 0, 1, and the five bits left
  // over are padding.
  ok("Grey1", Png({.width = 3, .depth = 1, .colourType = 0, .raw = {0, 0xA0}}), 3, 1, {Grey(255), Grey(0), Grey(255)});
  // 0x1F holds the samples 1 and 15, scaled by 255 / 15 = 17.
  ok("Grey4", Png({.width = 2, .depth = 4, .colourType = 0, .raw = {0, 0x1F}}), 2, 1, {Grey(17), Grey(255)});
  // 0x00FF: the high byte would say 0, rounding says 1; 0x7FFF rounds to 127.
  ok("Grey16RoundedNotTheHighByte",
     Png({.width = 3, .depth = 16, .colourType = 0, .raw = {0, 0x00, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}}), 3, 1,
     {Grey(1), Grey(127), Grey(255)});
  // In Adam7 order pixel 0 belongs to pass 1 and pixel 1 to pass 6, so the single row is stored as
  // two, each with its own filter byte. Rounding shows here too: 0xFF00 / 257 gives 254 where the
  // high byte would say 255, and 0x0100 gives 1.
  ok("Rgb16Interlaced",
     Png({.width = 2, .depth = 16, .interlace = 1, .raw = {0, 0x00, 0xFF, 0x80, 0x80, 0xFF, 0x00, 0, 0x01, 0x00, 0, 0, 0, 0}}),
     2, 1, {RGB(1, 128, 254), RGB(1, 0, 0)});
  // Both palette entries have alpha 0, yet their colours are expected unchanged. The row holds
  // index 1, then 0.
  ok("PaletteWithTransparencyShowsItsColours",
     Png({.width = 2, .colourType = 3, .palette = {10, 20, 30, 40, 50, 60}, .trns = {0, 0}, .raw = {0, 1, 0}}), 2, 1,
     {RGB(40, 50, 60), RGB(10, 20, 30)});
  // The key is sample 1, the second pixel, which must still come out as 85.
  ok("Grey2WithAColourKeyShowsTheKeyedGrey",
     Png({.width = 4, .depth = 2, .colourType = 0, .trns = {0, 1}, .raw = {0, 0x1B}}), 4, 1,
     {Grey(0), Grey(85), Grey(170), Grey(255)});
  // The key equals the only pixel, sample for sample. 0x1234 is 4660, and 4660 / 257 rounds to 18.
  ok("Rgb16WithAColourKeyShowsTheKeyedColour",
     Png({.depth = 16, .trns = {0x12, 0x34, 0, 0, 0xFF, 0xFF}, .raw = {0, 0x12, 0x34, 0, 0, 0xFF, 0xFF}}), 1, 1,
     {RGB(18, 0, 255)});
  ok("RgbaTransparentPixelShowsItsColour", Png({.colourType = 6, .raw = {0, 200, 100, 50, 0}}), 1, 1,
     {RGB(200, 100, 50)});
  ok("GreyAlpha", Png({.colourType = 4, .raw = {0, 77, 0}}), 1, 1, {Grey(77)});
  // The second row uses filter 4 (Paeth), which picks the left, upper or upper-left neighbour
  // closest to left + up - upper-left. For the first pixel that is the upper one, 10, giving 11.
  // For the second the estimate is 11 + 20 - 10 = 21, closest to the upper 20, giving 21.
  ok("PaethFilteredRows", Png({.width = 2, .height = 2, .raw = {0, 10, 10, 10, 20, 20, 20, 4, 1, 1, 1, 1, 1, 1}}), 2, 2,
     {RGB(10, 10, 10), RGB(20, 20, 20), RGB(11, 11, 11), RGB(21, 21, 21)});

  fails("Empty", Bytes{}, "PNG: file cut short");
  // This row and the next two fix which reason wins. Bytes that differ from the signature are an
  // invalid signature however short the file is; a file that ends while still matching it is cut
  // short.
  fails("NotAPng", Bytes{}.Text("GIF89a, and enough bytes after it to hold a PNG header"), "PNG: invalid signature");
  fails("ShortAndNotAPng", Bytes{}.Text("hello"), "PNG: invalid signature");
  fails("SignatureCutShort", Bytes{}.U8(0x89).Text("PN"), "PNG: file cut short");
  fails("ZeroWidth", Png({.width = 0, .raw = {0}}), "PNG: Invalid IHDR data");
  fails("BadBitDepth", Png({.depth = 3, .raw = {0, 0, 0, 0}}), "PNG: Invalid IHDR data");
  fails("TooLarge", Png({.width = 20000, .height = 20000, .raw = {0}}), "PNG: picture too large (20000 x 20000)");
  // 3000 x 3000 RGB needs 27 MB raw; a few bytes cannot expand to that.
  fails("CompressedDataCannotHoldThePicture", Png({.width = 3000, .height = 3000, .raw = std::vector<std::uint8_t>(100, 0)}),
        "PNG: compressed data too short for a 3000 x 3000 picture (12 bytes)");
  fails("BadIdatCrc", Png({.raw = {0, 1, 2, 3}, .goodCrc = false}), "PNG: IDAT: CRC error");
  {
    Bytes b = Png({.width = 2, .raw = {0, 1, 2, 3, 4, 5, 6}});
    // The Adler-32 is the last four bytes of IDAT's data, before its CRC and IEND.
    b.v[b.v.size() - 12 - 5] ^= 0x40;
    // The flip leaves the chunk's CRC stale as well, but that is stored after the data, and the
    // reason expected is the one from the zlib stream's own check.
    fails("BadAdler32", b, "PNG: IDAT: incorrect data check");
  }
  // The header promises three rows and the data holds one. The bare prefix as reason tells the
  // Decodes test to accept whatever text follows it.
  fails("RowsMissing", Png({.width = 2, .height = 3, .raw = {0, 1, 2, 3, 4, 5, 6}}), "PNG: ");
  // As libpng, and so OpenCV, shows it.
  ok("PaletteIndexOutOfRangeIsBlack", Png({.width = 2, .colourType = 3, .palette = {1, 2, 3}, .raw = {0, 5, 0}}), 2, 1,
     {RGB(0, 0, 0), RGB(1, 2, 3)});
  {
    Bytes b = Png({.width = 2, .raw = {0, 1, 2, 3, 4, 5, 6}});
    b.v.resize(b.v.size() - 12);  // every row there, IEND gone
    fails("EndChunkMissing", b, "PNG: file cut short");
  }
  return cases;
}

class PngReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PngReaderTable, Decodes) {
  const ReaderCase& c = GetParam();
  PngReader reader;
  Image image;
  const int ok = reader.DecodePng(image, c.file.data(), c.file.size());
  if (c.reason == "PNG: ") {  // the library's own text: only its prefix is ours
    EXPECT_EQ(ok, 0);
    // rfind with position 0 can match only at the start, so this is a starts-with test. The next
    // check asks for some text after the five characters of the prefix.
    EXPECT_EQ(std::string(reader.Reason()).rfind("PNG: ", 0), 0u) << reader.Reason();
    EXPECT_GT(std::strlen(reader.Reason()), 5u);
    fixture::ExpectEmpty(image);
    return;
  }
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PngReaderTable, ::testing::ValuesIn(PngCases()),
                         [](const auto& info) { return info.param.name; });

// A picture large enough (over 4 MiB of pixels) that its bitmap is built
// while it decodes: every pixel where it belongs, at 8 and 16 bits, and a
// file cut short in its rows still fails with nothing shown.
struct LargeCase {
  std::string name;
  unsigned depth;
  bool cutShort;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class PngLargePicture : public ::testing::TestWithParam<LargeCase> {};

TEST_P(PngLargePicture, BuildsTheBitmapAsItDecodes) {
  const LargeCase& c = GetParam();
  // 1501 x 1003 x 3 is 4,516,509 bytes, just over the 4,194,304 of 4 MiB. A row takes 4503 bytes,
  // not a multiple of four, so the DIB's row padding is exercised too.
  constexpr std::uint32_t kWidth = 1501, kHeight = 1003;
  const unsigned bytes = c.depth / 8;
  // The value wraps at 256 and depends on column, row and channel, so shifted rows or swapped
  // channels show up as differences. Column 10, row 20, channel 1 gives 70 + 260 + 85 + 40 = 455,
  // stored as 199.
  const auto sample = [](std::uint32_t x, std::uint32_t y, unsigned k) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + k * 85 + (x * y) / 5);
  };
  std::vector<std::uint8_t> raw;
  // The cut file carries 501 of the 1003 rows, while its header still states the full height.
  const std::uint32_t rows = c.cutShort ? kHeight / 2 : kHeight;
  raw.reserve(std::size_t{rows} * (1 + 3 * bytes * kWidth));
  for (std::uint32_t y = 0; y < rows; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (unsigned k = 0; k < 3; ++k)
        for (unsigned b = 0; b < bytes; ++b) raw.push_back(sample(x, y, k));  // 16 bits: v * 257, read back as v
  }
  const Bytes file = Png({.width = kWidth, .height = kHeight, .depth = c.depth, .raw = raw});
  PngReader reader;
  Image image;
  const int ok = reader.DecodePng(image, file.data(), file.size());
  if (c.cutShort) {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(std::string(reader.Reason()).rfind("PNG: ", 0), 0u) << reader.Reason();
    fixture::ExpectEmpty(image);
    return;
  }
  ASSERT_EQ(ok, 1) << reader.Reason();
  ASSERT_TRUE(image.bitmap);
  ASSERT_EQ(image.bitmap->width, static_cast<int>(kWidth));
  ASSERT_EQ(image.bitmap->height, static_cast<int>(kHeight));
  // Differences are counted and checked once, as an expectation per pixel would report up to 1.5
  // million failures.
  std::uint64_t wrong = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const COLORREF want = RGB(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2));
      wrong += GetPixel(*image.bitmap, static_cast<int>(x), static_cast<int>(y)) != want;
    }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, PngLargePicture,
                         ::testing::Values(LargeCase{"Rgb8", 8, false}, LargeCase{"Rgb16", 16, false},
                                           LargeCase{"Rgb8CutShort", 8, true}),
                         [](const auto& info) { return info.param.name; });

// A JPEG of the given surface, by our writer.
std::vector<std::uint8_t> Jpeg(int width, int height, int quality = 95) {
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A 24-bit DIB stores blue, green, red, so blue grows with x and green with y. Both wrap
      // after 32 steps, which gives wider pictures sharp edges.
      std::uint8_t* p = b->PictureRow(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 8), p[1] = static_cast<std::uint8_t>(y * 8), p[2] = 128;
    }
  std::vector<std::uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(EncodeJpeg(*b, quality, bytes, why)) << why;
  return bytes;
}

// The offset of the SOF0 segment's height field.
std::size_t FrameSizeAt(const std::vector<std::uint8_t>& j) {
  // Starts after the two SOI bytes and hops from segment to segment. A segment's length counts its
  // own two bytes but not the two of the marker, hence the 2 added. Returns 0 when no SOF0 is
  // found.
  for (std::size_t at = 2; at + 4 <= j.size();) {
    // Marker, length and sample precision take 2 + 2 + 1 bytes before the height, which is
    // followed by the width.
    if (j[at + 1] == 0xC0) return at + 5;
    at += 2 + ((j[at + 2] << 8) | j[at + 3]);
  }
  return 0;
}

struct JpegRefusal {
  std::string name;
  std::vector<std::uint8_t> file;
  std::string reason;
};
void PrintTo(const JpegRefusal& c, std::ostream* os) { *os << c.name; }

std::vector<JpegRefusal> JpegRefusals() {
  std::vector<JpegRefusal> cases;
  cases.push_back({"Empty", {}, "JPEG: empty file"});
  // The reason quotes the first two bytes of the file, here G and I.
  cases.push_back({"NotAJpeg", fixture::TextBytes("GIF89a"), "JPEG: Not a JPEG file: starts with 0x47 0x49"});
  {
    std::vector<std::uint8_t> j = Jpeg(16, 16);
    const std::size_t at = FrameSizeAt(j);
    // Height comes first, then width, each with its high byte first. libjpeg itself accepts sides
    // up to 65500, so the refusal has to come from the reader's own size limit.
    j[at] = 0xFF, j[at + 1] = 0xDC, j[at + 2] = 0xFF, j[at + 3] = 0xDC;  // 65500 x 65500
    cases.push_back({"TooLarge", j, "JPEG: picture too large (65500 x 65500)"});
  }
  {
    std::vector<std::uint8_t> j = Jpeg(64, 64);
    j.resize(j.size() / 2);
    cases.push_back({"CutShort", j, "JPEG: Premature end of JPEG file"});
  }
  {
    std::vector<std::uint8_t> j = Jpeg(64, 64);
    j.resize(j.size() - 2);  // every pixel there, the EOI marker gone
    cases.push_back({"EndMarkerMissing", j, "JPEG: Premature end of JPEG file"});
  }
  {
    std::vector<std::uint8_t> j = Jpeg(64, 64);
    // Entropy-coded data turned into a marker in the middle of the scan.
    j[j.size() / 2] = 0xFF, j[j.size() / 2 + 1] = 0xD9;
    // The two bytes planted are an EOI marker, met while blocks are still due. libjpeg only warns
    // about this and fills in the rest, as it does for a missing end, so the reader must turn
    // these warnings into failures.
    cases.push_back({"MarkerInsideTheScan", j, "JPEG: Corrupt JPEG data: premature end of data segment"});
  }
  return cases;
}

class JpegReaderRefusals : public ::testing::TestWithParam<JpegRefusal> {};

TEST_P(JpegReaderRefusals, FailWithTheReasonAndNothingShown) {
  const JpegRefusal& c = GetParam();
  JpegReader reader;
  Image image;
  EXPECT_EQ(reader.DecodeJpeg(image, c.file.data(), c.file.size()), 0);
  EXPECT_EQ(std::string(reader.Reason()), c.reason);
  fixture::ExpectEmpty(image);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegReaderRefusals, ::testing::ValuesIn(JpegRefusals()),
                         [](const auto& info) { return info.param.name; });

// libjpeg skips such bytes with a warning, so the reader must not treat every warning as a
// failure. Both decodes use one reader, which also shows that it can be used again.
TEST(JpegReaderTest, ExtraBytesBetweenSegmentsAreHarmless) {
  std::vector<std::uint8_t> j = Jpeg(24, 24);
  JpegReader reader;
  Image clean, padded;
  ASSERT_EQ(reader.DecodeJpeg(clean, j.data(), j.size()), 1) << reader.Reason();
  j.insert(j.begin() + 2, {0x00, 0x11, 0x22});  // before the first marker after SOI
  ASSERT_EQ(reader.DecodeJpeg(padded, j.data(), j.size()), 1) << reader.Reason();
  EXPECT_EQ(PixelsOf(padded), PixelsOf(clean));
}

// The EXIF parser: the orientation in either byte order, and 1 for anything
// it cannot read, every offset checked.
struct ExifCase {
  std::string name;
  std::vector<std::uint8_t> payload;
  int orientation;
};
void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.name; }

// Builds an EXIF payload of 44 bytes: the six-byte Exif prefix, an eight-byte TIFF header, and a
// directory of two 12-byte entries with the orientation second. ifd and entries change only what
// the header and directory claim; the bytes written stay where they are, which is how the
// out-of-range cases are made.
std::vector<std::uint8_t> Exif(bool little, unsigned value, unsigned type = 3, std::uint32_t ifd = 8,
                               unsigned tag = 0x0112, unsigned entries = 2) {
  Bytes b;
  b.Text("Exif").U8(0).U8(0);
  auto u16 = [&](unsigned v) { little ? b.U16LE(v) : b.U16BE(v); };
  auto u32 = [&](std::uint32_t v) { little ? b.U32LE(v) : U32BE(b, v); };
  b.Text(little ? "II" : "MM");
  u16(42);
  // The offset counts from the byte-order letters, not from the start of the payload, so 8 points
  // just past this header.
  u32(ifd);
  u16(entries);
  u16(0x010F), u16(2), u32(4), u32(0);  // Make, before it
  u16(tag), u16(type), u32(1);
  if (type == 4) {
    u32(value);  // a LONG fills the value field
  } else {
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // the padding follows it.
    u16(value), u16(0);
  }
  // An offset of 0 says that no further directory follows.
  u32(0);
  return b.v;
}

std::vector<ExifCase> ExifCases() {
  std::vector<ExifCase> cases;
  for (unsigned o = 1; o <= 8; ++o) {
    cases.push_back({"LittleEndian" + std::to_string(o), Exif(true, o), static_cast<int>(o)});
    cases.push_back({"BigEndian" + std::to_string(o), Exif(false, o), static_cast<int>(o)});
  }
  // Orientations run from 1 to 8; this row and the next lie just outside on either side.
  cases.push_back({"ZeroIsNone", Exif(true, 0), 1});
  cases.push_back({"NineIsNone", Exif(false, 9), 1});
  cases.push_back({"LongLittleEndian", Exif(true, 6, 4), 6});
  cases.push_back({"LongBigEndian", Exif(false, 8, 4), 8});
  // The low 16 bits are 6, so a parser that cut the LONG down before checking its range would
  // wrongly report 6.
  cases.push_back({"LongBeyondEight", Exif(false, 0x10006, 4), 1});
  cases.push_back({"NeitherShortNorLong", Exif(true, 6, 2), 1});
  cases.push_back({"NoOrientationTag", Exif(true, 6, 3, 8, 0x0110), 1});
  cases.push_back({"IfdBeyondTheSegment", Exif(true, 6, 3, 4000), 1});
  // Neither real entry is an orientation, so the search has to go on past them, and the 60000
  // entries claimed would need 720,000 bytes. It must stop at the end of the payload.
  cases.push_back({"EntryCountBeyondTheSegment", Exif(true, 6, 3, 8, 0x0110, 60000), 1});
  std::vector<std::uint8_t> cut = Exif(true, 6);
  // The orientation entry starts at byte 28 and 34 bytes remain: tag, type and half of the count
  // are there, the value is not.
  cut.resize(cut.size() - 10);  // the orientation entry cut in half
  cases.push_back({"EntryCutShort", cut, 1});
  std::vector<std::uint8_t> bad = Exif(true, 6);
  // Byte 6 is the first of the two byte-order letters, right after the Exif prefix.
  bad[6] = 'X';
  cases.push_back({"BadByteOrder", bad, 1});
  // The start of an XMP block, which JPEG files keep in the same kind of segment as EXIF, so the
  // parser must go by the prefix.
  cases.push_back({"NotExif", fixture::TextBytes("http://ns.adobe.com/xap/1.0/"), 1});
  return cases;
}

class ExifOrientationTable : public ::testing::TestWithParam<ExifCase> {};

// The payload starts at the Exif prefix, without the segment's marker and length.
TEST_P(ExifOrientationTable, Reads) {
  const ExifCase& c = GetParam();
  EXPECT_EQ(ExifOrientation(c.payload.data(), c.payload.size()), c.orientation);
}

INSTANTIATE_TEST_SUITE_P(Payloads, ExifOrientationTable, ::testing::ValuesIn(ExifCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
