/*
 * Checks the byte cursor that FileBuffer keeps over its data, the loading of whole files into it,
 * and how the readers report files they cannot use. The cursor tests fill a buffer from memory
 * through BufferOf, then follow pos and the values stored after good and failed reads. The file
 * tests create real paths, such as a folder, a FIFO and a sparse 4 GiB file, and compare the exact
 * reasons. The last tests go through the TGA, PNM and BMP readers and expect an empty image after
 * each failure.
 */
#include "readers/file_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/bmp_reader.h"
#include "readers/pnm_reader.h"
#include "readers/tga_reader.h"

namespace {

using fixture::TempFile;

FileBuffer BufferOf(const std::vector<std::uint8_t>& bytes) {
  FileBuffer b;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
  // functions.
  EXPECT_EQ(b.LoadBytes(bytes.data(), bytes.size()), 1);
  return b;
}

TEST(FileBufferTest, ReadsEachWidthInItsByteOrder) {
  // The reads below take 1 + 2 + 2 + 4 + 4 = 13 bytes, the whole buffer. Each byte equals its
  // place, so a wrong order or offset shows in the value: bytes 02 03 give 0x0302 little-endian,
  // 04 05 give 0x0405 big-endian.
  FileBuffer b = BufferOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D});
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  ASSERT_EQ(b.ReadU8(u8), 1);
  EXPECT_EQ(u8, 0x01);
  ASSERT_EQ(b.ReadU16LE(u16), 1);
  EXPECT_EQ(u16, 0x0302);
  ASSERT_EQ(b.ReadU16BE(u16), 1);
  EXPECT_EQ(u16, 0x0405);
  ASSERT_EQ(b.ReadU32LE(u32), 1);
  EXPECT_EQ(u32, 0x09080706u);
  ASSERT_EQ(b.ReadU32BE(u32), 1);
  EXPECT_EQ(u32, 0x0A0B0C0Du);
  EXPECT_EQ(b.pos, 13u);
  EXPECT_EQ(b.Remaining(), 0u);
}

TEST(FileBufferTest, ReadAtTheEndFailsStoresZeroAndKeepsThePosition) {
  FileBuffer b = BufferOf({0xAA, 0xBB, 0xCC});
  std::uint16_t u16 = 0;
  ASSERT_EQ(b.ReadU16LE(u16), 1);
  // Starts at 77 so that the zero stored by the failed read can be told from a variable left
  // alone.
  std::uint32_t u32 = 77;
  EXPECT_EQ(b.ReadU32BE(u32), 0);
  EXPECT_EQ(u32, 0u);
  u16 = 77;
  EXPECT_EQ(b.ReadU16LE(u16), 0);  // one byte left
  EXPECT_EQ(u16, 0);
  // Neither failed read used up the last byte, so the single-byte read below still gets 0xCC.
  EXPECT_EQ(b.pos, 2u);
  std::uint8_t u8 = 0;
  EXPECT_EQ(b.ReadU8(u8), 1);
  EXPECT_EQ(u8, 0xCC);
  EXPECT_EQ(b.ReadU8(u8), 0);
  EXPECT_EQ(u8, 0);
}

TEST(FileBufferTest, ReadBlockLeavesTheDestinationAloneWhenShort) {
  FileBuffer b = BufferOf({1, 2, 3});
  std::uint8_t out[4] = {9, 9, 9, 9};
  // All or nothing: with 3 of 4 bytes available nothing is copied and the cursor stays. Number
  // reads differ, as they store zero on failure.
  EXPECT_EQ(b.ReadBlock(out, 4), 0);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(b.pos, 0u);
  EXPECT_EQ(b.ReadBlock(out, 3), 1);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(b.ReadBlock(out, 0), 1);  // nothing asked, nothing missing
}

TEST(FileBufferTest, SkipPastTheEndMakesEveryReadFail) {
  FileBuffer b = BufferOf({1, 2, 3, 4});
  // Skip does not stop at the end, so the cursor can stand outside the data; Remaining must then
  // be 0 and not a wrapped 4 - 10.
  b.Skip(10);
  EXPECT_EQ(b.pos, 10u);
  std::uint8_t u8 = 5;
  EXPECT_EQ(b.ReadU8(u8), 0);
  EXPECT_EQ(u8, 0);
  std::uint8_t block[1];
  EXPECT_EQ(b.ReadBlock(block, 0), 0);  // even an empty block: the cursor is outside
  EXPECT_EQ(b.pos, 10u);
  EXPECT_EQ(b.Remaining(), 0u);
}

TEST(FileBufferTest, SkipSaturatesInsteadOfWrappingBack) {
  FileBuffer b = BufferOf({1, 2, 3, 4});
  b.Skip(2);
  // 2 + (2^64 - 2) is 2^64, which wraps to 0 and would make the start of the data readable again.
  b.Skip(std::numeric_limits<std::uint64_t>::max() - 1);  // would wrap to 0 without saturation
  EXPECT_EQ(b.pos, std::numeric_limits<std::uint64_t>::max());
  std::uint8_t u8;
  EXPECT_EQ(b.ReadU8(u8), 0);
  b.Skip(5);
  EXPECT_EQ(b.pos, std::numeric_limits<std::uint64_t>::max());
}

TEST(FileBufferTest, ReleaseOnAnEmptyBufferIsHarmless) {
  FileBuffer b;
  b.Release();
  EXPECT_FALSE(b.data);
  EXPECT_EQ(b.pos, 0u);
  EXPECT_EQ(b.size, 0u);
  std::uint8_t u8;
  EXPECT_EQ(b.ReadU8(u8), 0);
}

TEST(FileBufferTest, NoReadSucceedsWithoutDataWhateverSizeSays) {
  FileBuffer b;
  // size can be set from outside, so reads must test for data as well.
  b.size = 100;
  std::uint32_t u32 = 3;
  EXPECT_EQ(b.ReadU32LE(u32), 0);
  EXPECT_EQ(u32, 0u);
  EXPECT_EQ(b.Remaining(), 0u);
}

TEST(FileBufferTest, LoadsTheWholeFile) {
  TempFile file({10, 20, 30, 40, 50}, ".bin");
  FileBuffer b;
  // Moves the cursor of the still empty buffer, to show that loading sets pos back to 0.
  b.Skip(3);
  ASSERT_EQ(b.LoadWholeFile(file.path().c_str()), 1);
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(b.pos, 0u);
  std::uint8_t out[5];
  ASSERT_EQ(b.ReadBlock(out, 5), 1);
  EXPECT_EQ(out[4], 50);
}

TEST(FileBufferTest, AnEmptyFileLoadsAndItsFirstReadFails) {
  TempFile file({}, ".bin");
  FileBuffer b;
  // No bytes is not an error at this level; the readers turn it into a message of their own, as
  // the last test shows.
  ASSERT_EQ(b.LoadWholeFile(file.path().c_str()), 1);
  EXPECT_EQ(b.size, 0u);
  std::uint8_t u8 = 1;
  EXPECT_EQ(b.ReadU8(u8), 0);
}

class FileBufferRefusalTest : public ::testing::Test {
 protected:
  // Fills a buffer first, so that a refusal which cleared or replaced its content would be
  // noticed.
  void Check(const std::string& path, const char* reason) {
    FileBuffer b;
    ASSERT_EQ(b.LoadBytes(reinterpret_cast<const std::uint8_t*>("keep"), 4), 1);
    // Starts null, so the check below proves that the refusal set it.
    const char* why = nullptr;
    EXPECT_EQ(b.LoadWholeFile(path.c_str(), &why), 0);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, reason);
    // Refused before anything was opened: the old content is untouched.
    ASSERT_TRUE(b.data);
    EXPECT_EQ(b.size, 4u);
  }
};

TEST_F(FileBufferRefusalTest, MissingFile) {
  Check(::testing::TempDir() + "swirlwarp_no_such_file.tga", "cannot open the file");
}

TEST_F(FileBufferRefusalTest, Folder) { Check(::testing::TempDir(), "not a regular file"); }

TEST_F(FileBufferRefusalTest, FifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path = ::testing::TempDir() + "swirlwarp_fifo_" + std::to_string(::getpid()) + ".tga";
  // mkfifo fails if the path exists, so anything left by an earlier run goes first.
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A plain open for reading blocks on a FIFO until a writer comes, so a loader that opened it
  // that way would hang here.
  Check(path, "not a regular file");
  std::remove(path.c_str());
}

TEST(FileBufferTest, AFileOfFourGibibytesIsRefusedWithoutReadingIt) {
  // A sparse file: its size says 4 GiB, no block of it is written.
  const std::string path = ::testing::TempDir() + "swirlwarp_big_" + std::to_string(::getpid()) + ".tga";
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // off_t{1} keeps the shift in a wide type; 1 << 32 on a 32-bit int is undefined. The result is
  // 4294967296, the first size refused.
  const bool sized = ::ftruncate(fd, off_t{1} << 32) == 0;
  ::close(fd);
  if (!sized) {
    std::remove(path.c_str());
    GTEST_SKIP() << "the file system does not take a 4 GiB sparse file";
  }
  FileBuffer b;
  const char* why = nullptr;
  EXPECT_EQ(b.LoadWholeFile(path.c_str(), &why), 0);
  ASSERT_NE(why, nullptr);
  EXPECT_STREQ(why, "file too large (4 GiB or more)");
  EXPECT_FALSE(b.data);

  // A reader that reads on demand opens it and judges it by its header.
  TgaReader reader;
  Image image;
  EXPECT_EQ(reader.LoadTga(image, path.c_str()), 0);
  // Unwritten parts of a sparse file read as zeros, so the header's type field is 0. Getting this
  // message shows that the size alone did not stop the reader.
  EXPECT_STREQ(reader.Reason(), "TGA: unsupported image type 0");
  std::remove(path.c_str());
}

TEST(ReaderFrameTest, AFailedLoadEmptiesTheImageAndSaysWhy) {
  Image image;
  // Gives the image content to lose: 2 x 2 pixels of 3 bytes make the 12.
  image.pixels = AllocZeroed(12);
  image.width = 2;
  image.height = 2;
  image.byteCount = 12;
  TgaReader reader;
  EXPECT_EQ(reader.LoadTga(image, (::testing::TempDir() + "swirlwarp_missing.tga").c_str()), 0);
  EXPECT_STREQ(reader.Reason(), "cannot open the file");
  fixture::ExpectEmpty(image);

  PnmReader pnm;
  EXPECT_EQ(pnm.LoadPnm(image, nullptr), 0);
  EXPECT_STREQ(pnm.Reason(), "no file name");
  fixture::ExpectEmpty(image);
}

TEST(ReaderFrameTest, AnEmptyFileFailsInEveryReader) {
  TempFile file({}, ".bin");
  Image image;
  TgaReader reader;
  EXPECT_EQ(reader.LoadTga(image, file.path().c_str()), 0);
  // Each reader names its own format and the first thing it missed, so the messages differ
  // although the file is the same.
  EXPECT_STREQ(reader.Reason(), "TGA: file too short for the header");
  BmpReader bmp;
  EXPECT_EQ(bmp.LoadBmp(image, file.path().c_str()), 0);
  EXPECT_STREQ(bmp.Reason(), "BMP: file too short for its header");
  PnmReader pnm;
  EXPECT_EQ(pnm.LoadPnm(image, file.path().c_str()), 0);
  EXPECT_STREQ(pnm.Reason(), "PNM: file too short for the magic");
  fixture::ExpectEmpty(image);
}

}  // namespace
