// The PNG reader's decode of the pixels, on files built here: every colour
// type and bit depth through every filter (rows filtered here from known
// samples), the shapes the row loop has to get right (one column, rows in
// batches), the files whose pixels are judged by libpng after all (what
// each shows, or the reason it is refused, as libpng gives it), and a load
// asked to stop.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/split_over_threads.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/png_reader.h"

namespace {

using Data = std::vector<std::uint8_t>;

void Put32(Data& d, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(x >> s));
}

struct Chunk {
  std::string type;
  Data data;
  bool goodCrc = true;
};

Data FileOf(const std::vector<Chunk>& chunks) {
  Data f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Chunk& c : chunks) {
    Put32(f, static_cast<std::uint32_t>(c.data.size()));
    Data crcInput(c.type.begin(), c.type.end());
    crcInput.insert(crcInput.end(), c.data.begin(), c.data.end());
    f.insert(f.end(), crcInput.begin(), crcInput.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, crcInput.data(), static_cast<uInt>(crcInput.size())));
    Put32(f, c.goodCrc ? crc : crc ^ 0x10);
  }
  return f;
}

Chunk Ihdr(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colourType, unsigned interlace = 0) {
  Chunk c{"IHDR", {}};
  Put32(c.data, width);
  Put32(c.data, height);
  for (unsigned v : {depth, colourType, 0u, 0u, interlace}) c.data.push_back(static_cast<std::uint8_t>(v));
  return c;
}

Data Deflate(const Data& raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Data out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(size);
  return out;
}

unsigned ChannelsOf(unsigned colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

int Predictor(unsigned filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// The rows of samples (stored bytes, n a row) filtered as PNG writes them,
// row y with filters[y % size], each after its filter byte.
Data Filtered(const std::vector<Data>& rows, unsigned bpp, const std::vector<unsigned>& filters) {
  Data raw;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const unsigned filter = filters[y % filters.size()];
    raw.push_back(static_cast<std::uint8_t>(filter));
    const Data& row = rows[y];
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = y ? rows[y - 1][i] : 0;
      const int c = i >= bpp && y ? rows[y - 1][i - bpp] : 0;
      raw.push_back(static_cast<std::uint8_t>(row[i] - Predictor(filter, a, b, c)));
    }
  }
  return raw;
}

std::uint8_t Reduce16(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

// What the reader must show for a row of stored samples: R, G, B bytes.
void Expected(const Data& row, std::uint32_t width, unsigned depth, unsigned colourType, const Data& palette, Data& out) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const auto sample = [&](unsigned k) -> unsigned {  // channel k of pixel x, at its depth
      const std::uint64_t bit = (std::uint64_t{x} * ChannelsOf(colourType) + k) * depth;
      if (depth == 16) return (row[bit / 8] << 8) | row[bit / 8 + 1];
      return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    const auto level = [&](unsigned v) -> std::uint8_t {
      return depth == 16 ? Reduce16(v) : static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
    };
    if (colourType == 3) {
      const unsigned i = sample(0);
      for (unsigned k = 0; k < 3; ++k) out.push_back(3 * i + k < palette.size() ? palette[3 * i + k] : 0);
    } else if (colourType == 0 || colourType == 4) {
      for (unsigned k = 0; k < 3; ++k) out.push_back(level(sample(0)));
    } else {
      for (unsigned k = 0; k < 3; ++k) out.push_back(level(sample(k)));
    }
  }
}

// The rows of pass p of Adam7's seven (pixels of bits each, packed from
// the high bits as in a row), empty when the pass has no pixels.
std::vector<Data> PassRows(const std::vector<Data>& rows, std::uint32_t width, unsigned bits, int p) {
  static constexpr unsigned kX[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr unsigned kY[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  std::vector<Data> pass;
  if (width <= kX[p]) return pass;
  const std::uint32_t pw = (width - kX[p] + kDx[p] - 1) / kDx[p];
  for (std::size_t y = kY[p]; y < rows.size(); y += kDy[p]) {
    Data row((std::size_t{pw} * bits + 7) / 8, 0);
    for (std::uint32_t i = 0; i < pw; ++i)
      for (unsigned b = 0; b < bits; ++b) {
        const std::size_t from = (std::size_t{kX[p]} + std::size_t{i} * kDx[p]) * bits + b, to = std::size_t{i} * bits + b;
        if (rows[y][from / 8] & (0x80 >> (from % 8))) row[to / 8] |= static_cast<std::uint8_t>(0x80 >> (to % 8));
      }
    pass.push_back(row);
  }
  return pass;
}

struct FilterCase {
  std::string name;
  unsigned depth, colourType;
  std::uint32_t width, height;
  std::vector<unsigned> filters;
  unsigned interlace = 0;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

std::vector<FilterCase> FilterCases() {
  // Paeth rows in twos and alone, and every other filter beside them.
  const std::vector<unsigned> mixed = {4, 4, 1, 2, 3, 0, 4, 3, 4, 4, 4, 2};
  std::vector<FilterCase> cases;
  const struct {
    const char* name;
    unsigned depth, colourType;
  } kinds[] = {{"Grey1", 1, 0},  {"Grey2", 2, 0},       {"Grey4", 4, 0},        {"Grey8", 8, 0},
               {"Grey16", 16, 0}, {"GreyAlpha8", 8, 4}, {"GreyAlpha16", 16, 4}, {"Palette1", 1, 3},
               {"Palette2", 2, 3}, {"Palette4", 4, 3}, {"Palette8", 8, 3},      {"Rgb8", 8, 2},
               {"Rgba8", 8, 6},   {"Rgb16", 16, 2},     {"Rgba16", 16, 6}};
  for (const auto& k : kinds)
    for (std::uint32_t width : {1u, 2u, 3u, 7u, 33u, 130u})
      cases.push_back({std::string(k.name) + "Width" + std::to_string(width), k.depth, k.colourType, width, 13, mixed});
  // Interlaced: every pass present or some empty (a picture narrower or
  // shorter than the passes' first columns and rows), each filtered alone.
  for (const auto& k : kinds)
    for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{3u, 2u}, std::pair{5u, 13u}, std::pair{33u, 9u},
                                        std::pair{130u, 21u}})
      cases.push_back({std::string(k.name) + "Interlaced" + std::to_string(width) + "x" + std::to_string(height),
                       k.depth, k.colourType, width, height, mixed, 1});
  // One column across several batches of rows, and Paeth rows whose count is odd.
  cases.push_back({"Grey8OneColumnManyRows", 8, 0, 1, 70001, {0, 1, 2, 3, 4, 4}});
  cases.push_back({"Rgb8OneColumnManyRows", 8, 2, 1, 70001, {4, 4, 4, 2, 3, 1, 0}});
  cases.push_back({"Rgb8AllPaethOddRows", 8, 2, 517, 301, {4}});
  cases.push_back({"Rgba8AllPaeth", 8, 6, 300, 41, {4}});
  return cases;
}

class PngFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PngFilters, EverySampleWhereItBelongs) {
  const FilterCase& c = GetParam();
  std::mt19937 rng(c.width * 131 + c.depth * 7 + c.colourType);
  const std::size_t n = (std::size_t{c.width} * ChannelsOf(c.colourType) * c.depth + 7) / 8;
  const unsigned bpp = std::max(1u, ChannelsOf(c.colourType) * c.depth / 8);
  std::vector<Data> rows(c.height, Data(n));
  for (Data& row : rows)
    for (auto& b : row) b = static_cast<std::uint8_t>(rng() % 7 == 0 ? 255 : rng());  // with runs of the top level
  Data palette;
  if (c.colourType == 3)  // fewer colours than indices: the ones past it show black
    for (unsigned i = 0; i < 3 * std::min(200u, (1u << c.depth) - (c.depth > 1)); ++i)
      palette.push_back(static_cast<std::uint8_t>(rng()));
  std::vector<Chunk> chunks = {Ihdr(c.width, c.height, c.depth, c.colourType, c.interlace)};
  if (!palette.empty()) chunks.push_back({"PLTE", palette});
  Data raw;
  if (c.interlace) {
    for (int p = 0; p < 7; ++p) {
      const Data pass = Filtered(PassRows(rows, c.width, ChannelsOf(c.colourType) * c.depth, p), bpp, c.filters);
      raw.insert(raw.end(), pass.begin(), pass.end());
    }
  } else {
    raw = Filtered(rows, bpp, c.filters);
  }
  chunks.push_back({"IDAT", Deflate(raw)});
  chunks.push_back({"IEND", {}});
  const Data file = FileOf(chunks);

  Data want;
  for (const Data& row : rows) Expected(row, c.width, c.depth, c.colourType, palette, want);
  PngReader reader;
  Image image;
  ASSERT_EQ(reader.DecodePng(image, file.data(), file.size()), 1) << reader.Reason();
  ASSERT_EQ(image.width, static_cast<int>(c.width));
  ASSERT_EQ(image.height, static_cast<int>(c.height));
  ASSERT_EQ(static_cast<std::size_t>(image.byteCount), want.size());
  ASSERT_TRUE(image.bitmap);
  std::size_t wrong = 0, first = want.size();
  for (std::size_t i = 0; i < want.size(); ++i)
    if (image.pixels[i] != want[i]) ++wrong, first = std::min(first, i);
  EXPECT_EQ(wrong, 0u) << "first at byte " << first << " (row " << first / (3 * c.width) << ")";
}

INSTANTIATE_TEST_SUITE_P(Files, PngFilters, ::testing::ValuesIn(FilterCases()),
                         [](const auto& info) { return info.param.name; });

// Files whose pixels libpng judges after all: each shows what libpng shows,
// or is refused with libpng's reason.
struct JudgedCase {
  std::string name;
  Data file;
  std::string reason;  // empty: loads, showing the rows
};
void PrintTo(const JudgedCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kW = 5, kH = 4;

std::vector<Data> JudgedRows() {
  std::vector<Data> rows(kH, Data(3 * kW));
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t i = 0; i < 3 * kW; ++i) rows[y][i] = static_cast<std::uint8_t>(y * 50 + i * 9);
  return rows;
}

std::vector<JudgedCase> JudgedCases() {
  const std::vector<Data> rows = JudgedRows();
  const Data raw = Filtered(rows, 3, {4, 1, 2, 3});
  const Data z = Deflate(raw);
  const Chunk ihdr = Ihdr(kW, kH, 8, 2), end{"IEND", {}};
  const Data text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  std::vector<JudgedCase> cases;
  const auto add = [&](const std::string& name, const std::vector<Chunk>& chunks, const std::string& reason = "") {
    cases.push_back({name, FileOf(chunks), reason});
  };
  {
    std::vector<Chunk> chunks = {ihdr};
    for (std::size_t at = 0; at < z.size(); at += 3) chunks.push_back({"IDAT", Data(z.begin() + at, z.begin() + std::min(at + 3, z.size()))});
    chunks.push_back({"IDAT", {}});
    chunks.push_back(end);
    add("DataInManyIdatChunksAndAnEmptyOne", chunks);
  }
  add("TextAfterThePixels", {ihdr, {"IDAT", z}, {"tEXt", text}, {"tIME", {7, 234, 12, 25, 14, 30, 0}}, end});
  add("AncillaryChunkWithABadCrcAfterThePixels", {ihdr, {"IDAT", z}, {"tEXt", text, false}, end});
  add("UnknownAncillaryChunkAfterThePixels", {ihdr, {"IDAT", z}, {"quIT", {1, 2, 3}}, end});
  add("UnknownCriticalChunkAfterThePixels", {ihdr, {"IDAT", z}, {"QUIT", {1, 2, 3}}, end}, "PNG: QUIT: unhandled critical chunk");
  add("BadIendCrc", {ihdr, {"IDAT", z}, {"IEND", {}, false}}, "PNG: IEND: CRC error");
  add("IdatAgainAfterText", {ihdr, {"IDAT", z}, {"tEXt", text}, {"IDAT", Deflate({0})}, end});
  {
    Data more = raw;
    more.insert(more.end(), raw.begin(), raw.begin() + 16);  // a row more than the picture has
    add("DataPastTheRows", {ihdr, {"IDAT", Deflate(more)}, end});
  }
  {
    Data tail = z;
    tail.insert(tail.end(), {1, 2, 3});
    add("BytesAfterTheZlibStream", {ihdr, {"IDAT", tail}, end});
  }
  {
    Data bad = raw;
    bad[2 * (1 + 3 * kW)] = 5;  // row 2's filter byte
    add("BadFilterByte", {ihdr, {"IDAT", Deflate(bad)}, end}, "PNG: bad adaptive filter value");
  }
  add("StreamEndsARowEarly", {ihdr, {"IDAT", Deflate(Data(raw.begin(), raw.end() - (1 + 3 * kW)))}, end},
      "PNG: Not enough image data");
  {
    Data broken = z;
    broken[1] ^= 0x01;  // the zlib header's check bits
    add("BadZlibHeader", {ihdr, {"IDAT", broken}, end}, "PNG: IDAT: incorrect header check");
  }
  {
    // libpng checks an Adler-32 that comes after the chunk holding the last
    // row only as it reads on to the end, where it only warns: the file loads.
    Data tail = z;
    tail.back() ^= 0x01;
    const std::size_t cut = tail.size() - 2;
    add("BadAdler32InALaterChunkOnlyWarns",
        {ihdr, {"IDAT", Data(tail.begin(), tail.begin() + cut)}, {"IDAT", Data(tail.begin() + cut, tail.end())}, end});
  }
  {
    // Interlaced, the passes' rows one after the other: judged as the plain ones are.
    Data passes;
    std::vector<std::size_t> starts;  // of each pass with rows
    for (int p = 0; p < 7; ++p) {
      const Data pass = Filtered(PassRows(rows, kW, 24, p), 3, {4, 1, 2, 3});
      if (!pass.empty()) starts.push_back(passes.size());
      passes.insert(passes.end(), pass.begin(), pass.end());
    }
    const Chunk interlaced = Ihdr(kW, kH, 8, 2, 1);
    add("Interlaced", {interlaced, {"IDAT", Deflate(passes)}, end});
    add("InterlacedInManyIdatChunks", [&] {
      std::vector<Chunk> chunks = {interlaced};
      const Data zi = Deflate(passes);
      for (std::size_t at = 0; at < zi.size(); at += 5) chunks.push_back({"IDAT", Data(zi.begin() + at, zi.begin() + std::min(at + 5, zi.size()))});
      chunks.push_back(end);
      return chunks;
    }());
    Data bad = passes;
    bad[starts[3]] = 7;  // a filter byte of the fourth pass with rows
    add("InterlacedBadFilterByte", {interlaced, {"IDAT", Deflate(bad)}, end}, "PNG: bad adaptive filter value");
    add("InterlacedStreamEndsEarly", {interlaced, {"IDAT", Deflate(Data(passes.begin(), passes.end() - 4))}, end},
        "PNG: Not enough image data");
    Data more = passes;
    more.insert(more.end(), passes.begin(), passes.begin() + 8);
    add("InterlacedDataPastTheRows", {interlaced, {"IDAT", Deflate(more)}, end});
    add("InterlacedBadIdatCrc", {interlaced, {"IDAT", Deflate(passes), false}, end}, "PNG: IDAT: CRC error");
  }
  add("BadCrcOnTheSecondIdat", {ihdr, {"IDAT", Data(z.begin(), z.begin() + 4)}, {"IDAT", Data(z.begin() + 4, z.end()), false}, end},
      "PNG: IDAT: CRC error");
  return cases;
}

class PngJudgedByLibpng : public ::testing::TestWithParam<JudgedCase> {};

TEST_P(PngJudgedByLibpng, ShowsOrRefusesAsLibpngDoes) {
  const JudgedCase& c = GetParam();
  PngReader reader;
  Image image;
  const int ok = reader.DecodePng(image, c.file.data(), c.file.size());
  if (!c.reason.empty()) {
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(reader.Reason(), c.reason.c_str());
    fixture::ExpectEmpty(image);
    return;
  }
  ASSERT_EQ(ok, 1) << reader.Reason();
  Data want;
  for (const Data& row : JudgedRows()) want.insert(want.end(), row.begin(), row.end());
  ASSERT_EQ(static_cast<std::size_t>(image.byteCount), want.size());
  EXPECT_EQ(Data(image.pixels.get(), image.pixels.get() + want.size()), want);
}

INSTANTIATE_TEST_SUITE_P(Files, PngJudgedByLibpng, ::testing::ValuesIn(JudgedCases()),
                         [](const auto& info) { return info.param.name; });

// The chunks before the pixels of a small picture, which the reader reads
// itself when libpng would read them without a word: every file shows what
// libpng alone shows (asked for the file's samples, the reader is libpng
// alone), or is refused with libpng's reason (a header's values refused
// after a warning that names the one at fault, which is dropped).
struct HeaderCase {
  std::string name;
  Data file;
  std::string reason;  // libpng's; empty: loads
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

std::vector<HeaderCase> HeaderCases() {
  const std::vector<Data> rows = JudgedRows();
  const Data z = Deflate(Filtered(rows, 3, {4, 1, 2, 3}));
  // The same picture as 2-bit indices (a row of 5 in two bytes), filter None.
  Data indices;
  for (std::uint32_t y = 0; y < kH; ++y) indices.insert(indices.end(), {0, static_cast<std::uint8_t>(0x1B + y), 0xC0});
  const Data zi = Deflate(indices);
  const Chunk ihdr = Ihdr(kW, kH, 8, 2), ihdr2 = Ihdr(kW, kH, 2, 3), end{"IEND", {}}, idat{"IDAT", z}, idati{"IDAT", zi};
  const Data four = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, gamma = {0, 0, 0xB1, 0x8F};
  const Data text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  std::vector<HeaderCase> cases;
  const auto add = [&](const std::string& name, const std::vector<Chunk>& chunks, const std::string& reason = "") {
    cases.push_back({name, FileOf(chunks), reason});
  };
  add("KnownAncillaryChunks", {ihdr, {"gAMA", gamma}, {"sRGB", {0}}, {"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}},
                               {"tEXt", text}, {"tIME", {7, 234, 12, 25, 14, 30, 0}}, {"sBIT", {8, 8, 8}}, idat, end});
  add("Palette", {ihdr2, {"gAMA", gamma}, {"PLTE", four}, {"tRNS", {0, 128}}, {"bKGD", {1}}, idati, end});
  add("PaletteLongerThanItsDepth", {ihdr2, {"PLTE", Data(3 * 7, 200)}, idati, end});
  add("PaletteShorterThanTheIndices", {ihdr2, {"PLTE", Data(four.begin(), four.begin() + 6)}, idati, end});
  add("PaletteTwice", {ihdr2, {"PLTE", four}, {"PLTE", four}, idati, end}, "PNG: PLTE: duplicate");
  add("PaletteMissing", {ihdr2, idati, end}, "PNG: IDAT: Missing PLTE before IDAT");
  add("PaletteWithABadCrc", {ihdr2, {"PLTE", four, false}, idati, end}, "PNG: PLTE: CRC error");
  add("PaletteOfTwoBytes", {ihdr2, {"PLTE", {1, 2}}, idati, end}, "PNG: PLTE: invalid");
  add("PaletteInAnRgbPicture", {ihdr, {"PLTE", four}, idat, end});
  add("PaletteInAGreyPicture", {Ihdr(kW, kH, 8, 0), {"PLTE", four}, {"IDAT", Deflate(Filtered(std::vector<Data>(kH, Data(kW, 9)), 1, {0}))}, end});
  add("TransparencyBeforeThePalette", {ihdr2, {"tRNS", {0}}, {"PLTE", four}, idati, end});
  add("AncillaryChunkWithABadCrc", {ihdr, {"gAMA", gamma, false}, idat, end});
  add("UnknownAncillaryChunk", {ihdr, {"quIT", {1, 2, 3}}, idat, end});
  add("UnknownCriticalChunk", {ihdr, {"QUIT", {1, 2, 3}}, idat, end}, "PNG: QUIT: unhandled critical chunk");
  add("ChunkNameWithADigit", {ihdr, {"gA1A", gamma}, idat, end}, "PNG: gA[31]A: invalid chunk type");
  add("EndBeforeThePixels", {ihdr, end, idat, end}, "PNG: IEND: out of place");
  add("GammaBeforeTheHeader", {{"gAMA", gamma}, ihdr, idat, end}, "PNG: gAMA: missing IHDR");
  add("HeaderTwice", {ihdr, ihdr, idat, end}, "PNG: IHDR: out of place");
  add("HeaderWithABadCrc", {{"IHDR", ihdr.data, false}, idat, end}, "PNG: IHDR: CRC error");
  {
    Chunk longer = ihdr;
    longer.data.push_back(0);
    add("HeaderOfFourteenBytes", {longer, idat, end}, "PNG: IHDR: invalid");
  }
  add("WidthZero", {Ihdr(0, kH, 8, 2), idat, end}, "PNG: Invalid IHDR data");
  add("RgbOfFourBits", {Ihdr(kW, kH, 4, 2), idat, end}, "PNG: Invalid IHDR data");
  add("ColourTypeFive", {Ihdr(kW, kH, 8, 5), idat, end}, "PNG: Invalid IHDR data");
  {
    Chunk odd = ihdr;
    odd.data[10] = 1;
    add("CompressionMethodOne", {odd, idat, end}, "PNG: Invalid IHDR data");
    odd = ihdr;
    odd.data[11] = 1;
    add("FilterMethodOne", {odd, idat, end}, "PNG: Invalid IHDR data");
  }
  {
    Chunk odd = ihdr;
    odd.data[12] = 2;  // interlace method 2
    add("InterlaceMethodTwo", {odd, idat, end}, "PNG: Invalid IHDR data");
  }
  {
    Data file = FileOf({ihdr, {"gAMA", gamma}, idat, end});
    file[33] |= 0x80;  // gAMA's length past 2^31 - 1
    cases.push_back({"ChunkLengthPast31Bits", file, "PNG: PNG unsigned integer out of range"});
  }
  return cases;
}

class PngHeaderChunks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PngHeaderChunks, ReadAsLibpngAloneReadsThem) {
  const HeaderCase& c = GetParam();
  PngReader reader, libpng;
  Image image, alone;
  alone.keepSamples = true;  // read by libpng alone
  const int ok = reader.DecodePng(image, c.file.data(), c.file.size());
  const int aloneOk = libpng.DecodePng(alone, c.file.data(), c.file.size());
  EXPECT_STREQ(libpng.Reason(), c.reason.c_str()) << "the table's reason is not libpng's";
  EXPECT_STREQ(reader.Reason(), c.reason.c_str());
  ASSERT_EQ(ok, aloneOk);
  if (!ok) {
    fixture::ExpectEmpty(image);
    return;
  }
  ASSERT_TRUE(image.bitmap && alone.bitmap);
  ASSERT_EQ(image.bitmap->stride, alone.bitmap->stride);
  ASSERT_EQ(image.bitmap->height, alone.bitmap->height);
  const std::size_t bytes = image.bitmap->stride * static_cast<std::size_t>(image.bitmap->height);
  EXPECT_EQ(Data(image.bitmap->bits.get(), image.bitmap->bits.get() + bytes),
            Data(alone.bitmap->bits.get(), alone.bitmap->bits.get() + bytes));
}

INSTANTIATE_TEST_SUITE_P(Files, PngHeaderChunks, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return info.param.name; });

// A load asked to stop fails at its next check, with nothing shown: the
// pixels decoded here (8 and 16 bits) and by libpng (interlaced).
TEST(PngStopTest, AStoppedLoadFails) {
  for (const auto& [depth, interlace] : {std::pair{8u, 0u}, std::pair{16u, 0u}, std::pair{8u, 1u}}) {
    SCOPED_TRACE("depth " + std::to_string(depth) + ", interlace " + std::to_string(interlace));
    const std::uint32_t w = 64, h = 300;
    const std::size_t rowBytes = 3 * w * depth / 8;
    // Interlaced, the passes' rows: filter None, zeros, at most a row each.
    const Data raw(h * (1 + rowBytes) * (interlace ? 2 : 1), 0);
    const Data file = FileOf({Ihdr(w, h, depth, 2, interlace), {"IDAT", Deflate(raw)}, {"IEND", {}}});
    std::atomic<bool> stop{false};
    const StopScope scope(&stop);
    {
      PngReader reader;
      Image image;
      ASSERT_EQ(reader.DecodePng(image, file.data(), file.size()), 1) << reader.Reason();
    }
    stop = true;
    PngReader reader;
    Image image;
    EXPECT_EQ(reader.DecodePng(image, file.data(), file.size()), 0);
    EXPECT_STREQ(reader.Reason(), "stopped");  // as every reader says it
    fixture::ExpectEmpty(image);
  }
}

}  // namespace
