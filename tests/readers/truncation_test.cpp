// Every prefix of a valid file either loads or fails cleanly: a failure leaves
// the image empty with a reason, a success a consistent picture. Where the
// prefix holds the whole header, the tests also say which pixels survive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/bmp_reader.h"
#include "readers/pnm_reader.h"
#include "readers/tga_reader.h"

namespace {

using fixture::Bytes;

using Decoder = std::function<int(Image&, const std::vector<std::uint8_t>&, std::string& reason)>;

int DecodeTga(Image& image, const std::vector<std::uint8_t>& bytes, std::string& reason) {
  TgaReader reader;
  const int ok = reader.DecodeTga(image, bytes.data(), bytes.size());
  reason = reader.Reason();
  return ok;
}

int DecodeBmp(Image& image, const std::vector<std::uint8_t>& bytes, std::string& reason) {
  BmpReader reader;
  const int ok = reader.DecodeBmp(image, bytes.data(), bytes.size());
  reason = reader.Reason();
  return ok;
}

int DecodePnm(Image& image, const std::vector<std::uint8_t>& bytes, std::string& reason) {
  PnmReader reader;
  const int ok = reader.DecodePnm(image, bytes.data(), bytes.size());
  reason = reader.Reason();
  return ok;
}

std::vector<COLORREF> PixelsOf(const Image& image) {
  std::vector<COLORREF> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(GetPixel(*image.bitmap, x, y));
  return out;
}

// Runs every prefix; for each, `expect` gives the pixels a prefix of that
// length must show (empty: the prefix must fail; null: either is clean).
void Sweep(const std::vector<std::uint8_t>& file, const Decoder& decode,
           const std::function<const std::vector<COLORREF>*(std::size_t length, std::vector<COLORREF>& scratch)>& expect) {
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    Image image;
    std::string reason;
    const int ok = decode(image, prefix, reason);
    if (ok) {
      ASSERT_TRUE(image.bitmap);
      ASSERT_TRUE(image.pixels);
      EXPECT_EQ(image.bitmap->width, image.width);
      EXPECT_EQ(image.bitmap->height, image.height);
      EXPECT_EQ(reason, "");
    } else {
      fixture::ExpectEmpty(image);
      EXPECT_NE(reason, "");
    }
    std::vector<COLORREF> scratch;
    const std::vector<COLORREF>* want = expect(length, scratch);
    if (!want) continue;
    if (want->empty()) {
      EXPECT_EQ(ok, 0);
    } else {
      ASSERT_EQ(ok, 1) << reason;
      EXPECT_EQ(PixelsOf(image), *want);
    }
  }
}

TEST(TruncationTest, RunLengthTga) {
  Bytes b;
  b.U8(3).U8(0).U8(10).Fill(9, 0).U16LE(5).U16LE(4).U8(24).U8(0x00).Text("abc");
  const std::size_t pixelStart = b.size();
  b.U8(0x86).U8(1).U8(2).U8(3);                       // run of 7
  b.U8(0x04);                                          // 5 raw
  for (int i = 0; i < 5; ++i) b.U8(10 * i).U8(20).U8(30);
  b.U8(0x87).U8(200).U8(100).U8(50);                   // run of 8
  const std::size_t pixelEnd = b.size();
  b.Text("TRUEVISION-XFILE.").U8(0);                   // footer: never needed
  Image full;
  std::string reason;
  ASSERT_EQ(DecodeTga(full, b.v, reason), 1) << reason;
  const std::vector<COLORREF> all = PixelsOf(full);
  ASSERT_GT(pixelStart, 18u);
  Sweep(b.v, DecodeTga, [&](std::size_t n, std::vector<COLORREF>& scratch) -> const std::vector<COLORREF>* {
    return n >= pixelEnd ? &all : &scratch;  // scratch is empty: every shorter prefix fails
  });
}

TEST(TruncationTest, UncompressedTga16) {
  Bytes b;
  b.U8(0).U8(0).U8(2).Fill(9, 0).U16LE(3).U16LE(2).U8(16).U8(0x20);
  for (unsigned v : {0x7FFFu, 0x1234u, 0x0001u, 0x7C00u, 0x03E0u, 0x4210u}) b.U16LE(v);
  Image full;
  std::string reason;
  ASSERT_EQ(DecodeTga(full, b.v, reason), 1) << reason;
  const std::vector<COLORREF> all = PixelsOf(full);
  Sweep(b.v, DecodeTga, [&](std::size_t n, std::vector<COLORREF>& scratch) -> const std::vector<COLORREF>* {
    return n == b.size() ? &all : &scratch;
  });
}

TEST(TruncationTest, PaletteBmp) {
  // 5 x 3, 8 bits, 4 colours of which entry 0 is not black, bottom-up.
  Bytes b;
  const std::uint32_t offset = 14 + 40 + 16;
  b.Text("BM").U32LE(offset + 24).U32LE(0).U32LE(offset);
  b.U32LE(40).S32LE(5).S32LE(3).U16LE(1).U16LE(8).U32LE(0).U32LE(24).U32LE(0).U32LE(0).U32LE(4).U32LE(0);
  const COLORREF palette[4] = {RGB(50, 60, 70), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (COLORREF c : palette) b.U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c)).U8(0);
  const std::uint8_t rows[3][5] = {{0, 1, 2, 3, 0}, {3, 2, 1, 0, 3}, {1, 1, 2, 2, 9}};  // file order: bottom first
  for (const auto& row : rows) {
    for (std::uint8_t index : row) b.U8(index);
    b.Fill(3, 0);
  }
  Sweep(b.v, DecodeBmp, [&](std::size_t n, std::vector<COLORREF>& want) -> const std::vector<COLORREF>* {
    if (n < 14 + 40) return &want;  // no whole header: fails
    if (n < offset) return nullptr; // palette cut: loads, colours partly unknown
    want.assign(15, 0);
    for (int fileRow = 0; fileRow < 3; ++fileRow) {
      for (int x = 0; x < 5; ++x) {
        const std::size_t at = offset + fileRow * 8 + x;
        const std::uint8_t index = rows[fileRow][x];
        if (at < n && index < 4) want[(2 - fileRow) * 5 + x] = palette[index];
      }
    }
    return &want;
  });
}

TEST(TruncationTest, RunLengthBmp) {
  // 4 x 2, BI_RLE8 under a 124-byte header; palette entry 0 is green, so
  // pixels no code reaches must show black, not green.
  const std::vector<std::uint8_t> codes = {
      0x02, 0x01,              // bottom row: 2 red
      0x00, 0x02, 0x01, 0x00,  // delta: 1 to the right
      0x01, 0x02,              // 1 blue
      0x00, 0x00,              // end of line
      0x00, 0x03, 0x01, 0x02, 0x01, 0x00,  // top row: red, blue, red, pad byte
      0x00, 0x01};             // end of bitmap
  const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), green = RGB(0, 200, 0);
  Bytes b;
  const std::uint32_t offset = 14 + 124 + 12;
  b.Text("BM").U32LE(offset + static_cast<std::uint32_t>(codes.size())).U32LE(0).U32LE(offset);
  b.U32LE(124).S32LE(4).S32LE(2).U16LE(1).U16LE(8).U32LE(1).U32LE(static_cast<std::uint32_t>(codes.size()));
  b.U32LE(0).U32LE(0).U32LE(3).U32LE(0).Fill(124 - 40, 0);
  for (COLORREF c : {green, red, blue}) b.U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c)).U8(0);
  b.Append(codes);
  Sweep(b.v, DecodeBmp, [&](std::size_t n, std::vector<COLORREF>& want) -> const std::vector<COLORREF>* {
    if (n < 14 + 124) return &want;  // no whole header: fails
    if (n < offset) return nullptr;  // palette cut
    const std::size_t c = n - offset;  // code bytes present
    want = {c >= 13 ? red : 0, c >= 14 ? blue : 0, c >= 15 ? red : 0, 0,  //
            c >= 2 ? red : 0,  c >= 2 ? red : 0,   0,                 c >= 8 ? blue : 0};
    return &want;
  });
}

TEST(TruncationTest, BinaryPixmapWithComments) {
  Bytes b;
  b.Text("P6\n# made by a test\n3 2\n# maximum next\n255\n");
  const std::size_t header = b.size();
  for (int i = 0; i < 18; ++i) b.U8(i * 13 + 1);
  Sweep(b.v, DecodePnm, [&](std::size_t n, std::vector<COLORREF>& want) -> const std::vector<COLORREF>* {
    if (n < 2) return &want;
    if (n < header) return nullptr;  // a cut number may still read as a smaller one
    want.assign(6, 0);
    std::uint8_t s[18] = {};
    for (std::size_t i = 0; i < 18 && header + i < n; ++i) s[i] = b.v[header + i];
    for (int p = 0; p < 6; ++p) want[p] = RGB(s[3 * p], s[3 * p + 1], s[3 * p + 2]);
    return &want;
  });
}

TEST(TruncationTest, TextBitmapAndTextGreymap) {
  const std::string bitmap = "P1\n# plain\n5 2\n10110\n01001\n";
  const std::string greymap = "P2 3 1 65535\n0 32768 65535\n";
  for (const std::string& text : {bitmap, greymap}) {
    Sweep(fixture::TextBytes(text), DecodePnm, [](std::size_t, std::vector<COLORREF>&) { return nullptr; });
  }
  // The whole text bitmap, and its last pixel lost with the last digit.
  Image image;
  std::string reason;
  ASSERT_EQ(DecodePnm(image, fixture::TextBytes(bitmap), reason), 1);
  const COLORREF k = 0, w = RGB(255, 255, 255);
  EXPECT_EQ(PixelsOf(image), (std::vector<COLORREF>{k, w, k, k, w, w, k, w, w, k}));
  ASSERT_EQ(DecodePnm(image, fixture::TextBytes(bitmap.substr(0, bitmap.size() - 2)), reason), 1);
  EXPECT_EQ(PixelsOf(image), (std::vector<COLORREF>{k, w, k, k, w, w, k, w, w, w}));
}

}  // namespace
