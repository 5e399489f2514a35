// The command line reads TIFF and WebP inputs by their extension: the same
// picture as a TIFF, a lossless WebP and a PPM converts to the same bytes.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

// 23 * 17 pixels of three bytes make 1173 bytes, an odd count, so the padding branch in TiffFile
// runs.
constexpr int kWidth = 23, kHeight = 17;

std::vector<std::uint8_t> Rgb() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t r, g, b;
      clitest::PatternPixel(x, y, r, g, b);
      rgb.insert(rgb.end(), {r, g, b});
    }
  }
  return rgb;
}

// Low byte first, as the 'II' mark in TiffFile promises: 1182 (0x049E) is stored as 9E 04.
void Put16(std::vector<std::uint8_t>& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// Little-endian, uncompressed R, G, B in one strip, then the directory.
std::vector<std::uint8_t> TiffFile() {
  const std::vector<std::uint8_t> rgb = Rgb();
  std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
  // TIFF wants the directory on an even offset. The pixels start at 8 and take 1173 bytes, so one
  // filler byte moves the directory from 1181 to 1182.
  const std::uint32_t directory = 8 + static_cast<std::uint32_t>(rgb.size() + (rgb.size() & 1));
  Put32(f, directory);
  f.insert(f.end(), rgb.begin(), rgb.end());
  if (rgb.size() & 1) f.push_back(0);
  // Entry count (2), ten entries of 12 bytes and the closing link (4) come first: 1182 + 126 =
  // 1308. Adding or removing an entry must change the 10 here too.
  const std::uint32_t bits = directory + 2 + 10 * 12 + 4;  // the three 8s after the directory
  // Each row is tag, type, value; TIFF requires ascending tags. The strip offset 8 is the first
  // byte after the header.
  const std::vector<std::array<std::uint32_t, 3>> entries = {
      {256, 4, kWidth}, {257, 4, kHeight}, {258, 3, bits}, {259, 3, 1}, {262, 3, 2},
      {273, 4, 8},      {277, 3, 3},       {278, 4, kHeight}, {279, 4, static_cast<std::uint32_t>(rgb.size())},
      {284, 3, 1}};
  Put16(f, static_cast<unsigned>(entries.size()));
  for (const auto& [tag, type, value] : entries) {
    // Three 16-bit values don't fit the four-byte value field, so tag 258 has count 3 and holds an
    // offset instead.
    Put16(f, tag), Put16(f, type), Put32(f, tag == 258 ? 3 : 1);
    // A single 16-bit value sits in the first half of its field, and zeros fill the rest.
    if (type == 3 && tag != 258) Put16(f, value), Put16(f, 0);
    else Put32(f, value);
  }
  Put32(f, 0);
  Put16(f, 8), Put16(f, 8), Put16(f, 8);
  return f;
}

std::vector<std::uint8_t> WebpFile() {
  const std::vector<std::uint8_t> rgb = Rgb();
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), kWidth, kHeight, 3 * kWidth, &out);
  std::vector<std::uint8_t> f(out, out + size);
  // The encoder allocated this buffer, so it is released with the library's own call, after the
  // copy.
  WebPFree(out);
  return f;
}

using CliTiffWebpTest = clitest::ScratchFolderTest;

TEST_F(CliTiffWebpTest, ConvertsTiffAndWebpAsThePpmOfTheSamePicture) {
  clitest::WriteBytes(Path("in.ppm"), clitest::PpmFile(kWidth, kHeight));
  clitest::WriteBytes(Path("in.tif"), TiffFile());
  // Upper case and the longer ending must select the same reader.
  clitest::WriteBytes(Path("IN.TIFF"), TiffFile());
  clitest::WriteBytes(Path("in.webp"), WebpFile());
  ASSERT_EQ(Run({"-c", "rect-to-polar", "-o", "ppm.bmp", "in.ppm"}).status, 0);
  const std::vector<std::uint8_t> want = clitest::ReadBytes(Path("ppm.bmp"));
  // ReadBytes gives an empty vector for a missing file, which must not become the reference.
  ASSERT_FALSE(want.empty());
  for (const std::string input : {"in.tif", "IN.TIFF", "in.webp"}) {
    SCOPED_TRACE(input);
    const clitest::RunResult r = Run({"-c", "rect-to-polar", "-o", "out.bmp", input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::ReadBytes(Path("out.bmp")), want);
  }
}

TEST_F(CliTiffWebpTest, ABrokenTiffOrWebpFailsWithItsReason) {
  std::vector<std::uint8_t> tiff = TiffFile();
  // The header survives and still points to offset 1182, far past the new end.
  tiff.resize(100);  // the directory is gone
  clitest::WriteBytes(Path("cut.tif"), tiff);
  std::vector<std::uint8_t> webp = WebpFile();
  // The size in the RIFF header stays as it was, so the file promises more bytes than it has.
  webp.resize(webp.size() - 5);
  clitest::WriteBytes(Path("cut.webp"), webp);
  const clitest::RunResult t = Run({"cut.tif"});
  // RunProgram reports -1 for a crash, which also differs from 0; the message check below tells a
  // refusal from that.
  EXPECT_NE(t.status, 0);
  EXPECT_NE(t.err.find("TIFF: "), std::string::npos) << t.err;
  const clitest::RunResult w = Run({"cut.webp"});
  EXPECT_NE(w.status, 0);
  EXPECT_NE(w.err.find("WebP: file cut short"), std::string::npos) << w.err;
}

}  // namespace
