// The TGA reader decodes spans of pixels straight from the buffer into their
// final rows. These tests hold it to the rules pixel by pixel: each pixel and
// packet read with a bounded read, stored front to back, the rows turned over
// after when the file is bottom-up; on many-row pictures with packets that
// run across rows, at every depth, and on every cut of each file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/tga_reader.h"

namespace {

using fixture::Bytes;

// The rules, step by step. Gives 1 and the R, G, B pixels top row first, or 0.
int DecodeByTheRules(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels, std::string& why) {
  std::size_t pos = 0;
  auto take = [&](std::size_t n) -> const std::uint8_t* {
    if (n > file.size() - std::min(pos, file.size())) return nullptr;
    pos += n;
    return file.data() + pos - n;
  };
  const std::uint8_t* h = take(18);
  if (!h) return 0;
  const unsigned width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8), depth = h[16];
  if (h[1] != 0 || (h[2] != 2 && h[2] != 10) || (depth != 16 && depth != 24 && depth != 32)) return 0;
  pos += h[0];
  auto pixel = [&](std::uint8_t rgb[3]) {
    const std::uint8_t* p = take(depth / 8);
    if (!p) return false;
    if (depth == 16) {
      const unsigned v = p[0] | (p[1] << 8);
      rgb[0] = ((v >> 10) & 31) << 3, rgb[1] = ((v >> 5) & 31) << 3, rgb[2] = (v & 31) << 3;
    } else {
      rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    }
    return true;
  };
  const std::size_t byteCount = 3u * width * height;
  pixels.assign(byteCount, 0);
  std::uint8_t rgb[3];
  for (std::size_t i = 0; i < byteCount;) {
    if (h[2] == 2) {
      if (!pixel(rgb)) return why = "TGA: pixel data too short", 0;
      std::memcpy(&pixels[i], rgb, 3), i += 3;
      continue;
    }
    const std::uint8_t* packet = take(1);
    if (!packet) return why = "TGA: run-length data end before the last pixel", 0;
    const std::size_t count = (*packet & 0x7F) + 1;
    if (count * 3 > byteCount - i) return why = "TGA: run-length packet overflows the picture", 0;
    for (std::size_t k = 0; k < count; ++k, i += 3) {
      if ((!(*packet & 0x80) || k == 0) && !pixel(rgb)) {
        return why = "TGA: run-length data end before the last pixel", 0;
      }
      std::memcpy(&pixels[i], rgb, 3);
    }
  }
  if (!(h[17] & 0x20)) FlipRows(pixels.data(), 3 * width, height);
  return 1;
}

struct RowsCase {
  std::string name;
  unsigned imageType, depth, width, height, descriptor;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

// A picture of few colours, so that runs occur, encoded with packets of every
// length from 1 to 128 that start and end anywhere in a row.
std::vector<std::uint8_t> Encode(const RowsCase& c) {
  Bytes b;
  b.U8(3).U8(0).U8(c.imageType).U16LE(0).U16LE(0).U8(0).U16LE(0).U16LE(0);
  b.U16LE(c.width).U16LE(c.height).U8(c.depth).U8(c.descriptor).Fill(3, 'I');
  std::uint32_t seed = c.width * 7919u + c.depth;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  auto stored = [&](std::uint32_t colour) {
    const unsigned bytes = c.depth / 8;
    for (unsigned k = 0; k < bytes; ++k) b.U8((colour * 2654435761u) >> (8 * k));
  };
  const std::size_t total = static_cast<std::size_t>(c.width) * c.height;
  for (std::size_t done = 0; done < total;) {
    const std::size_t count = std::min<std::size_t>(total - done, 1 + next() % 128);
    if (c.imageType == 2) {
      for (std::size_t k = 0; k < count; ++k) stored(next() % 5);
    } else if (next() % 2) {
      b.U8(0x80 | (count - 1));
      stored(next() % 5);
    } else {
      b.U8(count - 1);
      for (std::size_t k = 0; k < count; ++k) stored(next() % 5);
    }
    done += count;
  }
  b.Fill(5, 0xEE);  // a footer, never read
  return b.v;
}

class TgaRowsTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(TgaRowsTest, EveryCutGivesWhatTheRulesGive) {
  const std::vector<std::uint8_t> file = Encode(GetParam());
  int loaded = 0;
  for (std::size_t n = file.size() + 1; n-- > 0;) {
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<std::uint8_t> expected;
    std::string why;
    const int expectedResult = DecodeByTheRules(cut, expected, why);
    TgaReader reader;
    Image image;
    ASSERT_EQ(reader.DecodeTga(image, cut.data(), cut.size()), expectedResult)
        << "cut to " << n << ": " << reader.Reason();
    if (!expectedResult) {
      // Files too short for their pixels are refused before decoding, with their own reason.
      const std::string reason = reader.Reason();
      if (reason.find("too short") == std::string::npos) {
        ASSERT_EQ(reason, why) << "cut to " << n;
      }
      continue;
    }
    ASSERT_EQ(static_cast<std::size_t>(image.byteCount), expected.size());
    ASSERT_EQ(std::memcmp(image.pixels.get(), expected.data(), expected.size()), 0) << "cut to " << n;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = &expected[3 * (static_cast<std::size_t>(y) * image.width + x)];
        ASSERT_EQ(GetPixel(*image.bitmap, x, y), RGB(p[0], p[1], p[2])) << "(" << x << ", " << y << ")";
      }
    }
    ++loaded;
  }
  // The whole file and its cuts within the footer load; so may a cut run-length file.
  EXPECT_GE(loaded, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TgaRowsTest,
    ::testing::Values(RowsCase{"Raw24TopDown", 2, 24, 37, 11, 0x20}, RowsCase{"Raw24BottomUp", 2, 24, 37, 11, 0x00},
                      RowsCase{"Raw32BottomUp", 2, 32, 19, 9, 0x08}, RowsCase{"Raw16TopDown", 2, 16, 23, 7, 0x28},
                      RowsCase{"Rle24TopDown", 10, 24, 37, 11, 0x20}, RowsCase{"Rle24BottomUp", 10, 24, 37, 11, 0x00},
                      RowsCase{"Rle32BottomUp", 10, 32, 19, 13, 0x08}, RowsCase{"Rle16TopDown", 10, 16, 23, 17, 0x20},
                      RowsCase{"Rle16BottomUp", 10, 16, 200, 3, 0x00}, RowsCase{"Rle24OneColumn", 10, 24, 1, 40, 0x00},
                      RowsCase{"Raw24OnePixel", 2, 24, 1, 1, 0x00}),
    [](const auto& info) { return info.param.name; });

// Uncompressed pictures of several megabytes are decoded in bands of rows at
// once; the bands must meet exactly.
TEST(TgaRowsTest, LargePicturesDecodedInBandsGiveWhatTheRulesGive) {
  for (const RowsCase& c :
       {RowsCase{"Raw24BottomUp", 2, 24, 2001, 1500, 0x00}, RowsCase{"Raw32TopDown", 2, 32, 1999, 1501, 0x20},
        RowsCase{"Raw16BottomUp", 2, 16, 3001, 1000, 0x00}}) {
    const std::vector<std::uint8_t> file = Encode(c);
    std::vector<std::uint8_t> expected;
    std::string why;
    ASSERT_EQ(DecodeByTheRules(file, expected, why), 1) << c.name;
    ASSERT_GT(expected.size(), 8u << 20) << c.name;
    TgaReader reader;
    Image image;
    ASSERT_EQ(reader.DecodeTga(image, file.data(), file.size()), 1) << c.name << ": " << reader.Reason();
    ASSERT_EQ(static_cast<std::size_t>(image.byteCount), expected.size());
    EXPECT_EQ(std::memcmp(image.pixels.get(), expected.data(), expected.size()), 0) << c.name;
  }
}

}  // namespace
