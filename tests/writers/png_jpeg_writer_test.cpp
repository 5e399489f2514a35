/*
 * Encodes pictures as PNG and JPEG and checks the results from several sides: the chunks or
 * segments of the file, the pixels our own readers return, and what OpenCV or Pillow make of the
 * same picture. Small parsers walk the encoded bytes so that tests can compare structure as well
 * as pixels. The Python references are optional: when the command fails, that comparison is left
 * out. PNG is held to exact pixels, while JPEG is held to an error that shrinks as quality rises.
 * The last test compares files on disk with the encoders' output in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "readers/jpeg_reader.h"
#include "readers/png_reader.h"
#include "support/pictures.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

// A file that cannot be opened gives an empty vector and no error, so callers notice it as a
// mismatch in size or content.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32BE(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a bare uint8_t promotes to signed int and 0x80
  // or more moved up 24 bits would not fit. Bytes 00 00 01 2C give 256 + 44 = 300.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A picture with smooth parts, edges and noise, as photos have.
Bitmap PhotoLike(int width, int height) {
  Bitmap b = CreateDib24(width, height);
  // The fixed start makes the same size give the same picture on each run; the unsigned
  // multiplication below wraps by definition.
  std::uint32_t seed = 99;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b->PictureRow(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give noise from 0 to 7.
      const int noise = static_cast<int>(seed >> 29);
      // Blue is a ramp across the row at half strength: at width 300 the last column gives 299 *
      // 255 / 299 / 2 = 127, so with noise it stays within 134 and cannot wrap. The max keeps a
      // one-pixel side from dividing by zero.
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1) / 2 + noise);
      // Green alternates in 16-pixel squares between 40 and 200 plus noise, which gives the sharp
      // edges.
      row[3 * x + 1] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 200 + noise : 40 + noise);
      row[3 * x + 2] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
    }
  }
  return b;
}

// The chunk types of a PNG file, in order; empty when its framing is broken.
std::vector<std::string> ChunkTypes(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  // The walk starts after the 8-byte signature. A chunk is 12 bytes plus its data: length, type
  // and CRC take 4 each, so an IHDR with 13 data bytes moves from 8 to 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = U32BE(&png[at]);
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + length;
    // A length that runs past the end of the file discards the types collected so far, so it
    // cannot match an expected list.
    if (at > png.size()) return {};
  }
  return types;
}

struct SizeCase {
  const char* name;
  int width, height;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PngRoundTrip : public ::testing::TestWithParam<SizeCase> {};

// Whatever the size, and whether it makes one band or many, the file reads
// back to the very pixels, through our reader and through OpenCV's.
TEST_P(PngRoundTrip, ReadsBackTheVeryPixels) {
  const SizeCase& c = GetParam();
  const Bitmap picture = RandomPicture(c.width, c.height, 7);
  EncodedFile file;
  std::string why;
  ASSERT_TRUE(EncodePng(*picture, file, why)) << why;
  const std::vector<std::uint8_t> png = file.Joined();
  // A row costs one filter byte plus three bytes a pixel. The max gives a row longer than a band a
  // band of its own, where the division would yield 0 and the next line would divide by it.
  const std::uint64_t rowsPerBand = std::max<std::uint64_t>(1, kPngBandBytes / (1 + 3ull * c.width));
  // Division rounded up: at 400 rows a band, 1000 rows make 1399 / 400 = 3 bands, the last one
  // short. Each band is expected as one IDAT chunk.
  const std::uint64_t bands = (c.height + rowsPerBand - 1) / rowsPerBand;
  std::vector<std::string> want = {"IHDR"};
  want.insert(want.end(), bands, "IDAT");
  want.push_back("IEND");
  EXPECT_EQ(ChunkTypes(png), want);
  // 8-bit truecolour, deflate, adaptive filtering, not interlaced.
  EXPECT_EQ(U32BE(&png[16]), static_cast<std::uint32_t>(c.width));
  // IHDR data begins at 16, after the signature (8), length (4) and type (4): width at 16, height
  // at 20, then the five format bytes at 24 to 28.
  EXPECT_EQ(U32BE(&png[20]), static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 24, png.begin() + 29), (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));

  PngReader reader;
  Image back;
  ASSERT_EQ(reader.DecodePng(back, png.data(), png.size()), 1) << reader.Reason();
  EXPECT_TRUE(SameBytes(*back.bitmap, *picture));

  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::string path = ::testing::TempDir() + "swirlwarp_png_round_trip_" + std::to_string(::getpid()) + ".png";
  const std::string ref = path + ".bgr";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // IMREAD_UNCHANGED leaves the channels in OpenCV's BGR order, the order of our rows, so the dump
  // can be compared without swapping.
  const std::string command = "/usr/bin/python3 -c \"import sys, cv2; a = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED); "
                              "open(sys.argv[2], 'wb').write(a.tobytes())\" '" + path + "' '" + ref + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) {
    const std::vector<std::uint8_t> bgr = ReadBytes(ref);
    ASSERT_EQ(bgr.size(), 3ull * c.width * c.height);
    bool same = true;
    // The dump is tightly packed, so its rows are found at multiples of 3 * width, while the
    // picture's are asked for one by one and need not be adjacent. The loop ends at the first row
    // that differs.
    for (int y = 0; y < c.height && same; ++y) same = std::memcmp(&bgr[3ull * c.width * y], picture->PictureRow(y), 3ull * c.width) == 0;
    EXPECT_TRUE(same) << "OpenCV reads other pixels";
  }
  std::remove(path.c_str());
  std::remove(ref.c_str());
}

// At 800000 pixels a row takes 2400001 bytes with its filter byte, which exercises the one-row
// minimum in the band count above.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(SizeCase{"OnePixel", 1, 1}, SizeCase{"OddSmall", 7, 5},
                                           SizeCase{"OneColumnTall", 1, 3000},
                                           SizeCase{"ManyBands", 1500, 1000},
                                           SizeCase{"RowLongerThanABand", 800000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingsCase {
  const char* name;
  PngSettings settings;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class PngSettingsRoundTrip : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(PngSettingsRoundTrip, EveryFilterAndStrategyIsLossless) {
  const Bitmap picture = PhotoLike(300, 200);
  EncodedFile file;
  std::string why;
  ASSERT_TRUE(EncodePng(*picture, file, why, GetParam().settings)) << why;
  const std::vector<std::uint8_t> png = file.Joined();
  PngReader reader;
  Image back;
  ASSERT_EQ(reader.DecodePng(back, png.data(), png.size()), 1) << reader.Reason();
  EXPECT_TRUE(SameBytes(*back.bitmap, *picture));
}

using Filter = PngSettings::Filter;
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. The empty braces take the defaults of PngSettings.
INSTANTIATE_TEST_SUITE_P(
    Settings, PngSettingsRoundTrip,
    ::testing::Values(SettingsCase{"None", {Filter::None, 1, 0}}, SettingsCase{"Sub", {Filter::Sub, 1, 0}},
                      SettingsCase{"Up", {Filter::Up, 6, 0}}, SettingsCase{"Paeth", {Filter::Paeth, 1, 3}},
                      SettingsCase{"AdaptiveDefault", {}}, SettingsCase{"AdaptiveStored", {Filter::Adaptive, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both a default-made surface and a null pointer must come back as a refusal with a reason, not as
// a crash.
TEST(PngWriterTest, RefusesWhatIsNoPicture) {
  EncodedFile file;
  std::string why;
  Surface empty;
  EXPECT_FALSE(EncodePng(empty, file, why));
  EXPECT_EQ(why, "Not a 24-bit picture");
  EXPECT_EQ(WritePngFile(::testing::TempDir() + "x.png", nullptr).reason, "No picture to write");
}

// The marker segments of a JPEG file up to the first scan: (marker, length).
std::vector<std::pair<int, std::vector<std::uint8_t>>> Segments(const std::vector<std::uint8_t>& j) {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
  // Starts past the two-byte start marker, which has no length.
  for (std::size_t at = 2; at + 4 <= j.size() && j[at] == 0xFF;) {
    const int marker = j[at + 1];
    const std::size_t length = (j[at + 2] << 8) | j[at + 3];
    // The length counts its own two bytes but not the marker, so a stored 17 means a body of 15.
    // The min cuts off a segment that runs past the end of the data.
    out.push_back({marker, std::vector<std::uint8_t>(j.begin() + at + 4, j.begin() + std::min(j.size(), at + 2 + length))});
    // Entropy-coded data follows the scan header without a length, so the walk cannot go on; the
    // scan header itself is already in the list.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

TEST(JpegWriterTest, BaselineFourTwoZeroWithNoMetadata) {
  const Bitmap picture = PhotoLike(123, 77);
  std::vector<std::uint8_t> jpeg;
  std::string why;
  ASSERT_TRUE(EncodeJpeg(*picture, kDefaultJpegQuality, jpeg, why)) << why;
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  std::vector<int> markers;
  std::vector<std::uint8_t> frame;
  for (const auto& [marker, body] : Segments(jpeg)) {
    markers.push_back(marker);
    if (marker == 0xC0) frame = body;
  }
  // JFIF, two quantisation tables, the baseline frame, four Huffman tables, the scan.
  EXPECT_EQ(markers, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // Six bytes of precision, height, width and component count, then three for each of three
  // components: 6 + 9 = 15. The sampling byte is the second of each three, hence 7, 10 and 13.
  // Height is stored before width.
  ASSERT_EQ(frame.size(), 15u);
  EXPECT_EQ(frame[0], 8);  // bits per sample
  EXPECT_EQ((frame[1] << 8) | frame[2], 77);
  EXPECT_EQ((frame[3] << 8) | frame[4], 123);
  EXPECT_EQ(frame[5], 3);
  EXPECT_EQ(frame[7], 0x22);   // luma sampled 2 x 2
  EXPECT_EQ(frame[10], 0x11);  // each chroma once per 2 x 2: 4:2:0
  EXPECT_EQ(frame[13], 0x11);
}

// Read back, the picture is close to the source, closer at a higher quality;
// quality 92's tables are the standard ones scaled as libjpeg scales them.
TEST(JpegWriterTest, RoundTripIsCloseAndQualityCounts) {
  const Bitmap picture = PhotoLike(160, 120);
  double previousError = 1e9;
  std::size_t previousSize = 0;
  // The order must rise, since each pass is compared with the one before; the starting error of
  // 1e9 and size of 0 let the first pass through.
  for (int quality : {1, 50, 92, 100}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    std::vector<std::uint8_t> jpeg;
    std::string why;
    ASSERT_TRUE(EncodeJpeg(*picture, quality, jpeg, why)) << why;
    JpegReader reader;
    Image back;
    ASSERT_EQ(reader.DecodeJpeg(back, jpeg.data(), jpeg.size()), 1) << reader.Reason();
    ASSERT_EQ(back.width, 160);
    ASSERT_EQ(back.height, 120);
    double squares = 0;
    for (int y = 0; y < 120; ++y)
      for (int k = 0; k < 3 * 160; ++k) {
        const double d = double(back.bitmap->PictureRow(y)[k]) - picture->PictureRow(y)[k];
        squares += d * d;
      }
    const double rms = std::sqrt(squares / (120.0 * 160 * 3));
    EXPECT_LT(rms, previousError);
    EXPECT_GT(jpeg.size(), previousSize);
    previousError = rms;
    previousSize = jpeg.size();
  }
}

// The same settings as Pillow's quality=92 (baseline, 4:2:0, JFIF, standard
// tables and Huffman codes), on the same library: the very same bytes.
TEST(JpegWriterTest, SameBytesAsPillowAtQuality92) {
  const Bitmap picture = PhotoLike(203, 101);
  const std::string ppm = ::testing::TempDir() + "swirlwarp_jpeg_source_" + std::to_string(::getpid()) + ".ppm";
  const std::string out = ppm + ".jpg";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n203 101\n255\n";
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 203; ++x) {
        const std::uint8_t* p = picture->PictureRow(y) + 3 * x;
        // PPM wants red first and our rows hold blue first, so the bytes are swapped.
        const char rgb[3] = {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
        f.write(rgb, 3);
      }
  }
  const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                              "Image.open(sys.argv[1]).save(sys.argv[2], quality=92)\" '" + ppm + "' '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "Pillow is not installed";
  std::vector<std::uint8_t> jpeg;
  std::string why;
  // The default quality has to equal the 92 given to Pillow for the bytes to agree.
  ASSERT_TRUE(EncodeJpeg(*picture, kDefaultJpegQuality, jpeg, why)) << why;
  EXPECT_EQ(jpeg, ReadBytes(out));
  std::remove(ppm.c_str());
  std::remove(out.c_str());
}

TEST(JpegWriterTest, RefusesQualityOutOfRangeAndSidesBeyondJpeg) {
  const Bitmap picture = PhotoLike(8, 8);
  std::vector<std::uint8_t> jpeg;
  std::string why;
  for (int quality : {0, 101, -5}) {
    EXPECT_FALSE(EncodeJpeg(*picture, quality, jpeg, why));
    EXPECT_EQ(why, "JPEG quality must be 1 to 100");
  }
  // One pixel past the limit is refused and the limit itself accepted, which pins the boundary
  // from both sides.
  const Bitmap wide = CreateDib24(65501, 1);
  ASSERT_TRUE(wide);
  EXPECT_FALSE(EncodeJpeg(*wide, 92, jpeg, why));
  EXPECT_EQ(why, "picture too large for JPEG (at most 65500 pixels a side)");
  const Bitmap widest = CreateDib24(65500, 1);
  EXPECT_TRUE(EncodeJpeg(*widest, 92, jpeg, why)) << why;
}

// Both writers go through the safe write: the file holds exactly the
// encoder's bytes, and a named pipe nobody reads fails at once.
TEST(PngJpegWriterTest, WriteThroughTheSafeWrite) {
  const Bitmap picture = PhotoLike(50, 40);
  // This is a prefix for file names, not a folder: the process id runs straight into the name that
  // follows.
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid());
  EncodedFile png;
  std::vector<std::uint8_t> jpeg;
  std::string why;
  ASSERT_TRUE(EncodePng(*picture, png, why));
  ASSERT_TRUE(EncodeJpeg(*picture, 75, jpeg, why));
  const std::string pngPath = dir + "swirlwarp_writer_test.png", jpegPath = dir + "swirlwarp_writer_test.jpg";
  std::remove(pngPath.c_str());
  std::remove(jpegPath.c_str());
  ASSERT_EQ(WritePngFile(pngPath, picture.get()).ok, 1);
  // The quality must match the 75 encoded above, because the file is compared with those bytes.
  ASSERT_EQ(WriteJpegFile(jpegPath, picture.get(), 75).ok, 1);
  EXPECT_EQ(ReadBytes(pngPath), png.Joined());
  EXPECT_EQ(ReadBytes(jpegPath), jpeg);
  std::remove(pngPath.c_str());
  std::remove(jpegPath.c_str());

  const std::string fifo = dir + "swirlwarp_writer_test.fifo";
  // A pipe left by an earlier run would make mkfifo fail.
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain blocking open of a pipe for writing waits until a reader comes, so a writer that did
  // this would hang the test here.
  EXPECT_EQ(WritePngFile(fifo, picture.get()).reason, kNoPipeReader);
  EXPECT_EQ(WriteJpegFile(fifo, picture.get()).reason, kNoPipeReader);
  std::remove(fifo.c_str());
}

}  // namespace
