// The BMP loader reads a file larger than its first block of bytes straight
// from the disk into the surface. These tests hold it to the loader working
// on the same bytes in memory: same surface, byte for byte, for every depth,
// both row orders, run-length codes and every length the file is cut to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "readers/bmp_loader.h"
#include "readers/fixtures/fixture_bytes.h"

namespace {

using fixture::Bytes;

struct FileCase {
  std::string name;
  std::uint32_t headerSize;  // 40, or 12 (OS/2 core: 3-byte palette entries)
  int bits;
  std::uint32_t compression;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
  std::int32_t width;
  std::int32_t height;  // negative: top-down
  std::uint32_t paletteEntries;
  std::uint32_t gap;  // bytes between the palette and the pixel data
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Pseudo-random bytes for everything after the headers: pixels, the rows'
// padding (never zero here, so that what becomes of it shows) and run codes.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

std::vector<std::uint8_t> Encode(const FileCase& c) {
  const std::uint32_t h = c.height < 0 ? 0u - static_cast<std::uint32_t>(c.height) : c.height;
  const std::uint32_t rowBytes = ((static_cast<std::uint32_t>(c.width) * c.bits + 31) / 32) * 4;
  const bool rle = c.compression == 1 || c.compression == 2;
  // Run codes: about as many bytes as the rows would take.
  const std::size_t dataBytes = rle ? rowBytes * h * 3 / 4 : static_cast<std::size_t>(rowBytes) * h;
  const std::uint32_t entryBytes = c.headerSize == 12 ? 3 : 4;
  const std::uint32_t maskBytes = c.compression == 3 ? 12 : 0;
  const std::uint32_t offset = 14 + c.headerSize + maskBytes + c.paletteEntries * entryBytes + c.gap;
  Bytes b;
  b.U8('B').U8('M').U32LE(static_cast<std::uint32_t>(offset + dataBytes)).U16LE(0).U16LE(0).U32LE(offset);
  b.U32LE(c.headerSize);
  if (c.headerSize == 12) {
    b.U16LE(static_cast<unsigned>(c.width)).U16LE(h).U16LE(1).U16LE(static_cast<unsigned>(c.bits));
  } else {
    b.S32LE(c.width).S32LE(c.height).U16LE(1).U16LE(static_cast<unsigned>(c.bits)).U32LE(c.compression);
    b.U32LE(static_cast<std::uint32_t>(dataBytes)).U32LE(2835).U32LE(2835).U32LE(c.paletteEntries).U32LE(0);
  }
  if (c.compression == 3) {  // 5-6-5 or 10-10-10
    b.U32LE(c.bits == 16 ? 0xF800 : 0x3FF00000).U32LE(c.bits == 16 ? 0x07E0 : 0x000FFC00);
    b.U32LE(c.bits == 16 ? 0x001F : 0x3FF);
  }
  b.Append(Noise(c.paletteEntries * entryBytes + c.gap, 7));
  b.Append(Noise(dataBytes, static_cast<std::uint32_t>(c.width * 31 + c.bits)));
  return b.v;
}

std::vector<FileCase> Cases() {
  return {
      {"Bits24", 40, 24, 0, 41, 37, 0, 0},
      {"Bits24TopDown", 40, 24, 0, 41, -37, 0, 0},
      // Rows of 4, 8 and 16 bytes: padding that is no whole pixel.
      {"Bits24Width1", 40, 24, 0, 1, 1100, 0, 0},
      {"Bits24Width2TopDown", 40, 24, 0, 2, -600, 0, 0},
      {"Bits24Width5", 40, 24, 0, 5, 300, 0, 0},
      {"Bits24Width3TopDown", 40, 24, 0, 3, -400, 0, 0},
      {"Bits32", 40, 32, 0, 30, 40, 0, 0},
      {"Bits32TopDownMasks", 40, 32, 3, 30, -40, 0, 0},
      {"Bits16", 40, 16, 0, 33, 70, 0, 0},
      {"Bits16TopDownMasks", 40, 16, 3, 33, -70, 0, 0},
      {"Bits8", 40, 8, 0, 70, 70, 256, 0},
      {"Bits8TopDownShortPalette", 40, 8, 0, 70, -70, 20, 0},
      {"Bits4", 40, 4, 0, 131, 70, 16, 0},
      {"Bits2TopDown", 40, 2, 0, 250, -70, 4, 0},
      {"Bits1", 40, 1, 0, 500, 70, 2, 0},
      {"Os2CoreBits8", 12, 8, 0, 70, 70, 256, 0},
      {"Os2CoreBits24", 12, 24, 0, 41, 37, 0, 0},
      {"Rle8", 40, 8, 1, 80, 70, 256, 0},
      {"Rle4", 40, 4, 2, 200, 70, 16, 0},
      // Pixel data that start beyond the first block of the file.
      {"Bits24AfterAGap", 40, 24, 0, 41, 37, 0, 5000},
      {"Bits8AfterAGap", 40, 8, 0, 70, 70, 256, 5000},
  };
}

void ExpectSameSurface(const Surface* fromFile, const Surface* fromMemory, const std::string& where) {
  ASSERT_EQ(fromFile != nullptr, fromMemory != nullptr) << where;
  if (!fromFile) return;
  ASSERT_EQ(fromFile->width, fromMemory->width) << where;
  ASSERT_EQ(fromFile->height, fromMemory->height) << where;
  ASSERT_EQ(fromFile->bitsPerPixel, fromMemory->bitsPerPixel) << where;
  ASSERT_EQ(fromFile->stride, fromMemory->stride) << where;
  EXPECT_EQ(fromFile->palette, fromMemory->palette) << where;
  EXPECT_EQ(fromFile->redMask, fromMemory->redMask) << where;
  EXPECT_EQ(fromFile->greenMask, fromMemory->greenMask) << where;
  EXPECT_EQ(fromFile->blueMask, fromMemory->blueMask) << where;
  EXPECT_EQ(std::memcmp(fromFile->bits.get(), fromMemory->bits.get(), fromFile->ByteSize()), 0) << where;
}

class BmpFileReadTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(BmpFileReadTest, ReadsWhatTheBytesInMemoryGive) {
  const FileCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = Encode(c);
  ASSERT_GT(bytes.size(), 4096u + 256u) << "the file must be larger than the loader's first block";
  fixture::TempFile file(bytes, ".bmp");
  BmpLoadError fileError, memoryError;
  const Bitmap fromFile = LoadBmpImage(file.path().c_str(), 1u << 28, &fileError);
  const Bitmap fromMemory = DecodeBmpImage(bytes.data(), bytes.size(), 1u << 28, &memoryError);
  ASSERT_TRUE(fromMemory) << memoryError.text;
  ExpectSameSurface(fromFile.get(), fromMemory.get(), "whole file");
}

// Every length from somewhat below the first block to the whole file.
TEST_P(BmpFileReadTest, EveryCutGivesWhatTheCutBytesGive) {
  const FileCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = Encode(c);
  fixture::TempFile file(bytes, ".bmp");
  const int fd = ::open(file.path().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Lengths around the first block, then every length to the end, longest first.
  for (std::size_t n = bytes.size(); n + 64 >= 4096 && n > 0; --n) {
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(n)), 0);
    BmpLoadError fileError, memoryError;
    const Bitmap fromFile = LoadBmpImage(file.path().c_str(), 1u << 28, &fileError);
    const Bitmap fromMemory = DecodeBmpImage(bytes.data(), n, 1u << 28, &memoryError);
    const std::string where = "cut to " + std::to_string(n) + " bytes";
    EXPECT_STREQ(fileError.text, memoryError.text) << where;
    ExpectSameSurface(fromFile.get(), fromMemory.get(), where);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpFileReadTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Files of several megabytes are read in bands of rows at once; the bands
// must meet exactly, whole or cut anywhere.
TEST(BmpFileReadTest, LargeFilesReadInBandsGiveWhatTheBytesGive) {
  const FileCase large[] = {
      {"Bits24", 40, 24, 0, 2999, 1501, 0, 0},
      {"Bits24TopDown", 40, 24, 0, 2999, -1501, 0, 0},
      {"Bits8TopDown", 40, 8, 0, 4097, -2300, 256, 0},
  };
  for (const FileCase& c : large) {
    const std::vector<std::uint8_t> bytes = Encode(c);
    ASSERT_GT(bytes.size(), 8u << 20) << c.name;
    const std::size_t rowBytes = ((static_cast<std::size_t>(c.width) * c.bits + 31) / 32) * 4;
    const std::size_t start = bytes.size() - rowBytes * static_cast<std::size_t>(c.height < 0 ? -c.height : c.height);
    fixture::TempFile file(bytes, ".bmp");
    const int fd = ::open(file.path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::size_t> cuts = {bytes.size(), bytes.size() - 1, start + rowBytes * 751,
                                     start + rowBytes * 700 + 17, bytes.size() / 2 + 3, 5000, start + 5};
    std::sort(cuts.rbegin(), cuts.rend());  // longest first: the file is only ever cut shorter
    for (std::size_t n : cuts) {
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(n)), 0);
      BmpLoadError fileError, memoryError;
      const Bitmap fromFile = LoadBmpImage(file.path().c_str(), 1u << 28, &fileError);
      const Bitmap fromMemory = DecodeBmpImage(bytes.data(), n, 1u << 28, &memoryError);
      ASSERT_TRUE(fromMemory) << memoryError.text;
      ExpectSameSurface(fromFile.get(), fromMemory.get(), c.name + " cut to " + std::to_string(n) + " bytes");
    }
    ::close(fd);
  }
}

}  // namespace
