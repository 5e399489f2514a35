// The readers read what the picture needs, not the file, on demand: a small picture followed by gigabytes (a
// sparse file, which costs no disk) loads, in memory bounded by the picture;
// gigabytes that are no picture are refused on their first bytes; a file that
// shrinks while it is read gives an error, never a signal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/dib.h"
#include "readers/file_buffer.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/read_under_change.h"
#include "readers/fixtures/webp_files.h"
#include "readers/bmp_reader.h"
#include "readers/dds_reader.h"
#include "readers/jpeg_reader.h"
#include "readers/pcx_reader.h"
#include "readers/png_reader.h"
#include "readers/pnm_reader.h"
#include "readers/psd_reader.h"
#include "readers/tga_reader.h"
#include "readers/tiff_reader.h"
#include "readers/webp_reader.h"
#include "support/pictures.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

using fixture::TempFile;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::vector<std::uint8_t> PngOf(const Bitmap& picture) {
  EncodedFile file;
  std::string why;
  EXPECT_TRUE(EncodePng(*picture, file, why)) << why;
  return file.Joined();
}

std::vector<std::uint8_t> JpegOf(const Bitmap& picture) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(EncodeJpeg(*picture, 90, bytes, why)) << why;
  return bytes;
}

// A 4 x 4 grey TIFF, its one strip before its directory.
std::vector<std::uint8_t> GreyTiff() {
  fixture::Bytes b;
  b.Text("II").U16LE(42).U32LE(24);
  for (int i = 0; i < 16; ++i) b.U8(static_cast<std::uint8_t>(16 * i));
  const std::uint16_t tags[][3] = {{256, 3, 4}, {257, 3, 4}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 8}, {277, 3, 1}, {278, 3, 4}, {279, 4, 16}};
  b.U16LE(9);
  for (const auto& t : tags) b.U16LE(t[0]).U16LE(t[1]).U32LE(1).U32LE(t[2]);
  b.U32LE(0);
  return b.v;
}

// Bytes of a pattern that no run-length code or text separator takes for
// its own: below 192, never white space.
std::uint8_t Sample(std::size_t i) { return static_cast<std::uint8_t>(33 + (i * 37) % 150); }

// A w x h top-down TGA, raw (type 2) or one literal packet a row (type 10).
std::vector<std::uint8_t> Tga(std::uint16_t w, std::uint16_t h, bool runLength) {
  fixture::Bytes b;
  b.U8(0).U8(0).U8(runLength ? 10 : 2).Fill(5, 0).U16LE(0).U16LE(0).U16LE(w).U16LE(h).U8(24).U8(0x20);
  std::size_t k = 0;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      if (runLength && x % 128 == 0) b.U8(std::min(127u, w - x - 1u));
      for (int c = 0; c < 3; ++c) b.U8(Sample(k++));
    }
  }
  return b.v;
}

// A 32 x 32 uncompressed 32-bit DDS.
std::vector<std::uint8_t> Dds() {
  fixture::Bytes b;
  b.Text("DDS ").U32LE(124).U32LE(0x1007 | 0x8).U32LE(32).U32LE(32).U32LE(128);
  b.U32LE(0).U32LE(1).Fill(44, 0);
  b.U32LE(32).U32LE(0x40).U32LE(0).U32LE(32).U32LE(0x00FF0000).U32LE(0x0000FF00).U32LE(0x000000FF).U32LE(0xFF000000);
  b.U32LE(0x1000).Fill(16, 0);
  for (std::size_t i = 0; i < 32 * 32 * 4; ++i) b.U8(Sample(i));
  return b.v;
}

// A 32 x 32 RGB PCX (three planes, literals only); what follows its scan
// lines overflows them.
std::vector<std::uint8_t> Pcx() {
  fixture::Bytes b;
  b.U8(10).U8(5).U8(1).U8(8).U16LE(0).U16LE(0).U16LE(31).U16LE(31).U16LE(72).U16LE(72).Fill(48, 0).U8(0);
  b.U8(3).U16LE(32).U16LE(1).U16LE(0).U16LE(0).Fill(54, 0);
  for (std::size_t i = 0; i < 32 * 32 * 3; ++i) b.U8(Sample(i));
  return b.v;
}

// A 32 x 32 RGB PSD, raw or PackBits (one literal packet a row of a channel).
std::vector<std::uint8_t> Psd(bool packBits) {
  fixture::Bytes b;
  b.Text("8BPS").U16BE(1).Fill(6, 0).U16BE(3);
  b.U16BE(0).U16BE(32).U16BE(0).U16BE(32).U16BE(8).U16BE(3);
  b.Fill(12, 0).U16BE(packBits ? 1 : 0);  // three empty sections
  if (packBits) b.Fill(2 * 32 * 3, 0);      // the row lengths, not read
  for (std::size_t row = 0; row < 32 * 3; ++row) {
    if (packBits) b.U8(31);
    for (std::size_t x = 0; x < 32; ++x) b.U8(Sample(row * 32 + x));
  }
  return b.v;
}

std::vector<std::uint8_t> Ppm() {
  std::vector<std::uint8_t> v = fixture::TextBytes("P6\n# on demand\n32 32\n255\n");
  for (std::size_t i = 0; i < 32 * 32 * 3; ++i) v.push_back(Sample(i));
  return v;
}

std::vector<std::uint8_t> Pgm() {
  std::string text = "P2\n32 32\n255\n";
  for (std::size_t i = 0; i < 32 * 32; ++i) text += std::to_string(Sample(i)) + (i % 32 == 31 ? "\n" : " ");
  return fixture::TextBytes(text);
}

// A 32 x 32 bottom-up BMP: 24-bit rows, or 8-bit run-length codes (one run
// a row, the last row's code the end of the bitmap).
std::vector<std::uint8_t> Bmp(bool runLength) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t y = 0; y < 32; ++y) {
    if (runLength) {
      pixels.insert(pixels.end(), {32, Sample(y), 0, static_cast<std::uint8_t>(y == 31 ? 1 : 0)});
    } else {
      for (std::size_t x = 0; x < 96; ++x) pixels.push_back(Sample(y * 96 + x));
    }
  }
  const std::uint32_t offBits = 54 + (runLength ? 1024 : 0);
  fixture::Bytes b;
  b.Text("BM").U32LE(offBits + static_cast<std::uint32_t>(pixels.size())).U32LE(0).U32LE(offBits);
  b.U32LE(40).S32LE(32).S32LE(32).U16LE(1).U16LE(runLength ? 8 : 24).U32LE(runLength ? 1 : 0);
  b.U32LE(static_cast<std::uint32_t>(pixels.size())).U32LE(2835).U32LE(2835).U32LE(0).U32LE(0);
  if (runLength) {
    for (unsigned i = 0; i < 256; ++i) b.U8(i).U8(255 - i).U8(i / 2).U8(0);
  }
  return b.Append(pixels).v;
}

// A WebP whose RIFF size claims the zeros the memory test puts after it.
std::vector<std::uint8_t> WebpClaimingTheZeros(std::vector<std::uint8_t> bytes) {
  fixture::SetRiffTotal(bytes, bytes.size() + kGiB);
  return bytes;
}

// The bytes, then zeros up to total bytes: a hole, no disk used.
void Extend(const TempFile& file, std::uint64_t total) {
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(total)), 0);
}

using fixture::Load;
using fixture::LoadWith;

struct HugeFile {
  std::string name;
  std::vector<std::uint8_t> head;  // the file's first bytes; zeros follow
  std::string extension;
  Load load;
  std::string reason;  // empty when it loads
};
void PrintTo(const HugeFile& c, std::ostream* os) { *os << c.name; }

std::vector<HugeFile> HugeFiles() {
  const Bitmap picture = RandomPicture(32, 32, 4), other = RandomPicture(32, 32, 5);
  const Load png = LoadWith<PngReader, &PngReader::LoadPng>();
  const Load jpeg = LoadWith<JpegReader, &JpegReader::LoadJpeg>();
  const Load tiff = LoadWith<TiffReader, &TiffReader::LoadTiff>();
  const Load webp = LoadWith<WebpReader, &WebpReader::LoadWebp>();
  const Load tga = LoadWith<TgaReader, &TgaReader::LoadTga>();
  const Load dds = LoadWith<DdsReader, &DdsReader::LoadDds>();
  const Load pcx = LoadWith<PcxReader, &PcxReader::LoadPcx>();
  const Load psd = LoadWith<PsdReader, &PsdReader::LoadPsd>();
  const Load pnm = LoadWith<PnmReader, &PnmReader::LoadPnm>();
  const Load bmp = LoadWith<BmpReader, &BmpReader::LoadBmp>();
  return {
      {"BmpThenZeros", Bmp(false), ".bmp", bmp, ""},
      {"BmpRunLengthThenZeros", Bmp(true), ".bmp", bmp, ""},
      {"TgaThenZeros", Tga(32, 32, false), ".tga", tga, ""},
      {"TgaRunLengthThenZeros", Tga(32, 32, true), ".tga", tga, ""},
      {"DdsThenZeros", Dds(), ".dds", dds, ""},
      {"PsdThenZeros", Psd(false), ".psd", psd, ""},
      {"PsdPackBitsThenZeros", Psd(true), ".psd", psd, ""},
      {"PpmThenZeros", Ppm(), ".ppm", pnm, ""},
      {"PgmTextThenZeros", Pgm(), ".pgm", pnm, ""},
      // Zeros after the scan lines overflow them: refused at the first.
      {"PcxThenZeros", Pcx(), ".pcx", pcx, "PCX: run-length data overflow the scan lines"},
      {"ZerosNamedTga", {}, ".tga", tga, "TGA: unsupported image type 0"},
      {"ZerosNamedPnm", {}, ".pnm", pnm, "PNM: unknown magic \"??\""},
      {"PngThenZeros", PngOf(picture), ".png", png, ""},
      {"JpegThenZeros", JpegOf(picture), ".jpg", jpeg, ""},
      {"TiffThenZeros", GreyTiff(), ".tif", tiff, ""},
      {"ZerosNamedWebp", {}, ".webp", webp, "WebP: not a WebP file or damaged data"},
      // Their RIFF size claims the zeros: 1 GiB, less than the 4 GiB below.
      {"WebpThenZeros", WebpClaimingTheZeros(fixture::WebpStill(*picture, true)), ".webp", webp, ""},
      {"WebpLossyThenZeros", WebpClaimingTheZeros(fixture::WebpStill(*picture, false)), ".webp", webp, ""},
      {"WebpAnimationThenZeros", WebpClaimingTheZeros(fixture::WebpAnimation({picture.get(), other.get()})), ".webp",
       webp, ""},
      {"ZerosNamedPng", {}, ".png", png, "PNG: invalid signature"},
      {"ZerosNamedJpeg", {}, ".jpg", jpeg, "JPEG: Not a JPEG file: starts with 0x00 0x00"},
      {"ZerosNamedTiff", {}, ".tif", tiff, "TIFF: Not a TIFF or MDI file, bad magic number 0 (0x0)"},
  };
}

class HugeFileTable : public ::testing::TestWithParam<HugeFile> {};

// Beyond 4 GiB, so that a whole-file limit would refuse it.
TEST_P(HugeFileTable, LoadsOrIsRefusedAsItsFirstBytesSay) {
  const HugeFile& c = GetParam();
  TempFile file(c.head, c.extension);
  Extend(file, c.head.size() + 4 * kGiB + 4096);
  Image image;
  std::string reason;
  const int ok = c.load(image, file.path().c_str(), reason);
  if (c.reason.empty()) {
    ASSERT_EQ(ok, 1) << reason;
    EXPECT_GT(image.width, 0);
    EXPECT_TRUE(image.bitmap);
  } else {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(reason, c.reason);
    fixture::ExpectEmpty(image);
  }
}

// How much a child's largest resident set grew while it loaded the file, in
// bytes: from what it shared with this process when forked (which, in a run
// of many tests in one process, may be much) to its peak.
std::uint64_t PeakOfChildLoading(const Load& load, const std::string& path, int& status) {
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << "no pipe";
    return 0;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    Image image;
    std::string reason;
    const int ok = load(image, path.c_str(), reason);
    ::getrusage(RUSAGE_SELF, &after);
    const std::uint64_t grown = static_cast<std::uint64_t>(after.ru_maxrss - before.ru_maxrss) * 1024;
    const ssize_t written = ::write(channel[1], &grown, sizeof grown);
    ::_exit(written == sizeof grown ? (ok ? 0 : 1) : 3);
  }
  ::close(channel[1]);
  std::uint64_t grown = ~std::uint64_t{0};
  if (::read(channel[0], &grown, sizeof grown) != sizeof grown) ADD_FAILURE() << "the child said nothing";
  ::close(channel[0]);
  ::waitpid(child, &status, 0);
  return grown;
}

// A 32 x 32 picture followed by 1 GiB: the load takes far less than the file.
TEST_P(HugeFileTable, MemoryIsBoundedByThePictureNotTheFile) {
  const HugeFile& c = GetParam();
  TempFile file(c.head, c.extension);
  Extend(file, c.head.size() + kGiB);
  int status = 0;
  const std::uint64_t peak = PeakOfChildLoading(c.load, file.path(), status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.reason.empty() ? 0 : 1);
  EXPECT_LT(peak, kGiB / 8) << "the resident set grew by " << peak << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Sparse, HugeFileTable, ::testing::ValuesIn(HugeFiles()),
                         [](const auto& info) { return info.param.name; });

// Reads after the file shrank come back short or empty, as at its end.
TEST(OnDemandTest, AFileThatShrinksGivesShortReads) {
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  TempFile file(bytes, ".bin");
  FileBuffer buffer;
  ASSERT_EQ(buffer.OpenFile(file.path().c_str()), 1);
  ASSERT_EQ(buffer.size, bytes.size());
  std::uint64_t got = 0;
  const std::uint8_t* first = buffer.View(0, 16, got);
  ASSERT_EQ(got, 16u);
  EXPECT_EQ(std::memcmp(first, bytes.data(), 16), 0);

  ASSERT_EQ(::truncate(file.path().c_str(), 100000), 0);
  std::vector<std::uint8_t> out(4096);
  EXPECT_EQ(buffer.ReadAt(500000, out.data(), out.size()), 0u);
  EXPECT_EQ(buffer.ReadAt(99000, out.data(), out.size()), 1000u);
  EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 99000, 1000), 0);
  EXPECT_EQ(buffer.View(500000, 16, got), nullptr);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(buffer.View(99990, 16, got) != nullptr, true);
  EXPECT_EQ(got, 10u);

  // The cursor too: it fetches what is left and no more; its reads fail.
  buffer.pos = 99000;
  EXPECT_EQ(buffer.Fetch(4096), 1000u);
  EXPECT_EQ(std::memcmp(buffer.Cursor(), bytes.data() + 99000, 1000), 0);
  std::uint32_t word = 1;
  buffer.pos = 200000;
  EXPECT_EQ(buffer.ReadU32LE(word), 0);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(buffer.pos, 200000u);
}

// A run-length TGA truncated under the reader, which fetches packet by
// packet: the load either finished first or fails; the process never dies.
TEST(OnDemandTest, ATgaTruncatedWhileReadFailsCleanly) {
  const std::vector<std::uint8_t> tga = Tga(2048, 2048, true);  // 12.6 MB
  // Cut while read, or before it opened: then the file is only short.
  fixture::TruncateWhileLoading(tga, ".tga", 2048, &TgaReader::LoadTga,
                                {"cannot read the whole file", "TGA: run-length data end before the last pixel"});
}

// A PNG truncated under the reader, at various moments of its decode: the
// load either finished first or fails as cut short; the process never dies.
TEST(OnDemandTest, APngTruncatedWhileReadFailsCleanly) {
  const std::vector<std::uint8_t> png = PngOf(RandomPicture(1024, 1024, 8));  // 3 MB, incompressible
  fixture::TruncateWhileLoading(png, ".png", 1024, &PngReader::LoadPng, {"PNG: file cut short"});
}

}  // namespace
