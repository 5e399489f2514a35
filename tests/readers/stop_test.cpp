// A load asked to stop (the module's Ctrl-C) ends at the reader's next
// check, as a failed load whose reason is "stopped": every reader checks in
// its loops over rows, strips, chunks or pieces of pixel data, so a stop
// already set when a large picture's load begins is seen before its pixel
// data are read; before, they were read whole (or their bands skipped, the
// garbage returned as a picture).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/split_over_threads.h"
#include "readers/bmp_reader.h"
#include "readers/dds_reader.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/read_under_change.h"
#include "readers/fixtures/webp_files.h"
#include "readers/jpeg_reader.h"
#include "readers/pcx_reader.h"
#include "readers/pnm_reader.h"
#include "readers/psd_reader.h"
#include "readers/tga_reader.h"
#include "readers/tiff_reader.h"
#include "readers/webp_reader.h"
#include "support/pictures.h"
#include "writers/jpeg_writer.h"

namespace {

using fixture::Bytes;
using fixture::TempFile;

// A multiple of 4 and of 128, so DXT1 blocks and the 128-unit literal packets below fill each row
// exactly. At three bytes a pixel the data come to 50,331,648 bytes.
constexpr std::uint32_t kSide = 4096;  // 16.7 million pixels

using fixture::BytesReadSoFar;

// n bytes of a pattern below 192 and never white space, so that no
// run-length code or text separator takes one for its own.
std::vector<std::uint8_t> Pattern(std::uint64_t n) {
  std::vector<std::uint8_t> v(n);
  // The remainder runs from 0 to 149, so the values lie between 33 and 182: byte 0 is 33, byte 1
  // is 70, byte 5 is 33 + 185 % 150 = 68. In PCX, bytes from 192 up start a run.
  for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(33 + (i * 37) % 150);
  return v;
}

std::vector<std::uint8_t> Tga(bool runLength) {
  Bytes b;
  // Type 10 is run-length true colour and type 2 its raw form. Descriptor 0x20 puts the top row
  // first.
  b.U8(0).U8(0).U8(runLength ? 10 : 2).Fill(5, 0).U16LE(0).U16LE(0).U16LE(kSide).U16LE(kSide).U8(24).U8(0x20);
  const std::vector<std::uint8_t> px = Pattern(3ull * kSide * kSide);
  if (!runLength) return b.Append(px).v;
  for (std::uint64_t i = 0; i < px.size(); i += 3 * 128) {  // literal packets of 128 pixels
    // A packet head with its top bit clear announces literal pixels, one more than its value, so
    // 127 is followed by 128 pixels or 384 bytes. A row takes 32 packets, and the last one ends
    // exactly at the end of px.
    b.U8(127);
    b.v.insert(b.v.end(), px.begin() + static_cast<std::ptrdiff_t>(i), px.begin() + static_cast<std::ptrdiff_t>(i + 3 * 128));
  }
  return b.v;
}

std::vector<std::uint8_t> Bmp(bool runLength) {
  // The file header takes 14 bytes and the info header 40; the run-length form adds a palette of
  // 256 entries of four bytes.
  const std::uint32_t offBits = 54 + (runLength ? 1024 : 0);
  std::vector<std::uint8_t> pixels;
  if (runLength) {  // runs of one pixel: two bytes each, a row closed by its end-of-line code
    pixels.reserve(2ull * kSide * kSide + 2ull * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      // Each pair is a count of 1 and a palette index, the low eight bits of x ^ y. Such short
      // runs keep the file at two bytes a pixel, so there is plenty left unread when the load
      // stops.
      for (std::uint32_t x = 0; x < kSide; ++x) pixels.insert(pixels.end(), {1, static_cast<std::uint8_t>(x ^ y)});
      // The pair 0, 0 ends a row; the last row ends with 0, 1, which closes the whole bitmap.
      pixels.insert(pixels.end(), {0, static_cast<std::uint8_t>(y + 1 == kSide ? 1 : 0)});
    }
  } else {
    // A row is 12288 bytes, already a multiple of four, so it needs no padding.
    pixels = Pattern(3ull * kSide * kSide);
  }
  Bytes b;
  b.Text("BM").U32LE(offBits + static_cast<std::uint32_t>(pixels.size())).U32LE(0).U32LE(offBits);
  b.U32LE(40).S32LE(kSide).S32LE(kSide).U16LE(1).U16LE(runLength ? 8 : 24).U32LE(runLength ? 1 : 0);
  b.U32LE(static_cast<std::uint32_t>(pixels.size())).U32LE(2835).U32LE(2835).U32LE(0).U32LE(0);
  if (runLength) {
    for (unsigned i = 0; i < 256; ++i) b.U8(i).U8(255 - i).U8(i / 2).U8(0);
  }
  return b.Append(pixels).v;
}

std::vector<std::uint8_t> Dds(bool blocks) {
  Bytes b;
  b.Text("DDS ").U32LE(124).U32LE(0x1007 | (blocks ? 0x80000 : 0x8)).U32LE(kSide).U32LE(kSide);
  // DXT1 packs 4 x 4 pixels into eight bytes, half a byte a pixel, so this field holds the size of
  // all the blocks, 8,388,608. For raw pixels it holds the bytes of one row. The flag chosen above
  // tells which of the two is meant.
  b.U32LE(blocks ? kSide * kSide / 2 : kSide * 4).U32LE(0).U32LE(1).Fill(44, 0);
  if (blocks) {
    b.U32LE(32).U32LE(0x4).Text("DXT1").Fill(20, 0);
  } else {
    b.U32LE(32).U32LE(0x40).U32LE(0).U32LE(32).U32LE(0x00FF0000).U32LE(0x0000FF00).U32LE(0x000000FF).U32LE(0xFF000000);
  }
  b.U32LE(0x1000).Fill(16, 0);
  return b.Append(Pattern(blocks ? kSide * kSide / 2 : 4ull * kSide * kSide)).v;
}

std::vector<std::uint8_t> Pcx() {
  Bytes b;
  // The window's corners are inclusive, so 0 to 4095 makes 4096 pixels.
  b.U8(10).U8(5).U8(1).U8(8).U16LE(0).U16LE(0).U16LE(kSide - 1).U16LE(kSide - 1).U16LE(72).U16LE(72).Fill(48, 0).U8(0);
  b.U8(3).U16LE(kSide).U16LE(1).U16LE(0).U16LE(0).Fill(54, 0);
  // Each byte stands for itself in the run-length coding, so the pattern is already valid packed
  // data: for each row three planes of 4096 bytes.
  return b.Append(Pattern(3ull * kSide * kSide)).v;
}

std::vector<std::uint8_t> Psd(bool packBits) {
  Bytes b;
  b.Text("8BPS").U16BE(1).Fill(6, 0).U16BE(3);
  // Height and width are 32-bit big-endian numbers, written here as two halves: 4096 is 0 and then
  // 4096.
  b.U16BE(kSide >> 16).U16BE(kSide & 0xFFFF).U16BE(kSide >> 16).U16BE(kSide & 0xFFFF).U16BE(8).U16BE(3);
  // Three zero lengths of four bytes each leave the sections before the pixel data empty; the
  // compression code follows them.
  b.Fill(12, 0).U16BE(packBits ? 1 : 0);
  const std::vector<std::uint8_t> planes = Pattern(3ull * kSide * kSide);
  if (!packBits) return b.Append(planes).v;
  // Two bytes for each row of each channel, 24576 in all.
  b.Fill(2ull * kSide * 3, 0);  // the row lengths, not read
  for (std::uint64_t i = 0; i < planes.size(); i += 128) {  // literal packets of 128 bytes
    // As a PackBits head, 127 means that 128 literal bytes follow. A plane's row takes 32 such
    // packets, so none crosses into the next row.
    b.U8(127);
    b.v.insert(b.v.end(), planes.begin() + static_cast<std::ptrdiff_t>(i), planes.begin() + static_cast<std::ptrdiff_t>(i + 128));
  }
  return b.v;
}

std::vector<std::uint8_t> Ppm() {
  std::vector<std::uint8_t> v = fixture::TextBytes("P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n");
  const std::vector<std::uint8_t> px = Pattern(3ull * kSide * kSide);
  v.insert(v.end(), px.begin(), px.end());
  return v;
}

// P3 text of a 2048 x 2048 picture: some 50 MB of decimal samples.
std::vector<std::uint8_t> PpmText() {
  std::string text = "P3\n2048 2048\n255\n";
  // A sample takes at most three digits and a space, so 12,582,912 samples need no more than
  // 50,331,648 characters and the string does not have to grow while it is filled.
  text.reserve(52u << 20);
  for (std::uint64_t i = 0; i < 3ull * 2048 * 2048; ++i) text += std::to_string(33 + (i * 37) % 150) + ' ';
  return fixture::TextBytes(text);
}

// An uncompressed RGB TIFF of strips of 16 rows.
std::vector<std::uint8_t> Tiff() {
  constexpr std::uint32_t kRows = 16, kStrips = kSide / kRows;
  // Offsets are added up from the layout: 8 bytes of header, 2 for the entry count, ten entries of
  // 12 and 4 for the next-directory link put kBits at 134. The strip offsets then start at 140,
  // their byte counts at 1164 and the pixels at 2188. A tag added below must change the 10 here
  // and the count written after the header.
  constexpr std::uint32_t kBits = 8 + 2 + 10 * 12 + 4, kOffsets = kBits + 6, kCounts = kOffsets + 4 * kStrips;
  constexpr std::uint32_t kData = kCounts + 4 * kStrips, kStripBytes = kRows * kSide * 3;
  Bytes b;
  b.Text("II").U16LE(42).U32LE(8).U16LE(10);
  // Entries stand in rising order of tag number, as TIFF requires. Three 16-bit sample sizes do
  // not fit an entry's four value bytes, so tag 258 holds their offset, as 273 and 279 do for
  // their arrays.
  const std::uint32_t tags[][4] = {{256, 4, 1, kSide},        {257, 4, 1, kSide},  {258, 3, 3, kBits},
                                   {259, 3, 1, 1},            {262, 3, 1, 2},      {273, 4, kStrips, kOffsets},
                                   {277, 3, 1, 3},            {278, 4, 1, kRows},  {279, 4, kStrips, kCounts},
                                   {284, 3, 1, 1}};
  for (const auto& t : tags) b.U16LE(t[0]).U16LE(t[1]).U32LE(t[2]).U32LE(t[3]);
  b.U32LE(0).U16LE(8).U16LE(8).U16LE(8);
  for (std::uint32_t s = 0; s < kStrips; ++s) b.U32LE(kData + s * kStripBytes);
  for (std::uint32_t s = 0; s < kStrips; ++s) b.U32LE(kStripBytes);
  return b.Append(Pattern(3ull * kSide * kSide)).v;
}

std::vector<std::uint8_t> Jpeg() {
  const Bitmap picture = RandomPicture(kSide, kSide, 5);
  std::vector<std::uint8_t> bytes;
  std::string why;
  // EXPECT rather than ASSERT, because googletest's fatal checks return without a value and this
  // function has to return one.
  EXPECT_TRUE(EncodeJpeg(*picture, 95, bytes, why)) << why;
  return bytes;
}

std::vector<std::uint8_t> Webp() {
  // The encoded file must exceed the 8 MiB that the test asserts, which for these 9 million pixels
  // means nearly a full byte each.
  const Bitmap picture = RandomPicture(3000, 3000, 6);
  return fixture::WebpStill(*picture, false, 100);
}

using fixture::Load;
using fixture::LoadWith;

struct StopCase {
  std::string name;
  // A function, not the bytes, so that a file of many megabytes is built only when its own test
  // runs and not for the whole table at once.
  std::function<std::vector<std::uint8_t>()> make;
  std::string extension;
  Load load;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::vector<StopCase> StopCases() {
  const Load tga = LoadWith<TgaReader, &TgaReader::LoadTga>(), bmp = LoadWith<BmpReader, &BmpReader::LoadBmp>();
  const Load dds = LoadWith<DdsReader, &DdsReader::LoadDds>(), psd = LoadWith<PsdReader, &PsdReader::LoadPsd>();
  const Load pnm = LoadWith<PnmReader, &PnmReader::LoadPnm>();
  return {
      {"JpegScanlines", Jpeg, ".jpg", LoadWith<JpegReader, &JpegReader::LoadJpeg>()},
      {"WebpIncrementalAppends", Webp, ".webp", LoadWith<WebpReader, &WebpReader::LoadWebp>()},
      {"TiffStrips", Tiff, ".tif", LoadWith<TiffReader, &TiffReader::LoadTiff>()},
      {"TgaRawPieces", [] { return Tga(false); }, ".tga", tga},
      {"TgaRunLengthChunks", [] { return Tga(true); }, ".tga", tga},
      {"BmpRawBands", [] { return Bmp(false); }, ".bmp", bmp},
      {"BmpRunLengthCodes", [] { return Bmp(true); }, ".bmp", bmp},
      {"DdsRawPieces", [] { return Dds(false); }, ".dds", dds},
      {"DdsBlockPieces", [] { return Dds(true); }, ".dds", dds},
      {"PcxRunChunks", Pcx, ".pcx", LoadWith<PcxReader, &PcxReader::LoadPcx>()},
      {"PsdRawPieces", [] { return Psd(false); }, ".psd", psd},
      {"PsdPackBitsPackets", [] { return Psd(true); }, ".psd", psd},
      {"PnmBinaryPieces", Ppm, ".ppm", pnm},
      {"PnmTextSamples", PpmText, ".ppm", pnm},
  };
}

class StopTable : public ::testing::TestWithParam<StopCase> {};

// Loads the same file twice, first freely and then with the stop already set, and measures how
// much the second load reads.
TEST_P(StopTable, AStoppedLoadFailsBeforeReadingThePixels) {
  const StopCase& c = GetParam();
  TempFile file(c.make(), c.extension);
  std::string reason;
  {  // without a stop it loads: the file is a picture
    Image image;
    // Without this, a malformed test file could make the stopped load fail for a reason of its
    // own.
    ASSERT_EQ(c.load(image, file.path().c_str(), reason), 1) << reason;
  }
  // Opened at its end, so the position is the file's size.
  std::ifstream sizer(file.path(), std::ios::binary | std::ios::ate);
  const std::uint64_t size = static_cast<std::uint64_t>(sizer.tellg());
  constexpr std::uint64_t kHeadAndChunk = std::uint64_t{2} << 20;
  // Keeps the limit on bytes read meaningful: a load that read the whole file would be far over
  // it. The DXT1 file passes narrowly, with 8,388,608 bytes of blocks plus a 128-byte header
  // against 8,388,608, so a smaller kSide would fail here.
  ASSERT_GT(size, 4 * kHeadAndChunk);

  // Declared before the scope that points to it, so it is destroyed after that scope.
  const std::atomic<bool> stop{true};
  // Has to come after the first load, which must run to its end, and before the second.
  const StopScope scope(&stop);
  Image image;
  // Only the difference counts, so what the first load read does not matter.
  const std::uint64_t before = BytesReadSoFar();
  const int ok = c.load(image, file.path().c_str(), reason);
  const std::uint64_t read = BytesReadSoFar() - before;
  EXPECT_EQ(ok, 0);
  // The exact word matters: it tells a stopped load from one that failed on the file's contents.
  EXPECT_EQ(reason, "stopped");
  fixture::ExpectEmpty(image);
  // The headers and a first chunk at the most.
  EXPECT_LT(read, kHeadAndChunk) << "of " << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Readers, StopTable, ::testing::ValuesIn(StopCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
