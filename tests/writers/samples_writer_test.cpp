// The PNG and TIFF writers on pictures of every sample type they hold: each
// mode written, checked by pngcheck or tiffinfo, and read back with other
// libraries (OpenCV's IMREAD_UNCHANGED, tifffile, Pillow for the modes it
// keeps whole) to the very samples. References that are not installed are
// skipped; one that is installed and reads other samples fails the row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "base/split_over_threads.h"
#include "image/dib.h"
#include "image/samples.h"
#include "readers/fixtures/tool_pictures.h"
#include "readers/tiff_reader.h"
#include "support/pictures.h"
#include "writers/png_writer.h"
#include "writers/tiff_writer.h"

#ifndef SWIRLWARP_WRITER_TOOLS
#error "SWIRLWARP_WRITER_TOOLS must name tests/writers/tools"
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Samples over the whole range of the type, different in every channel, with
// the extremes; floats also below 0, above 1, infinite and NaN. Where alpha
// is 0 the colour is not, so premultiplying would show.
SamplePicture Pattern(SampleType type, int channels, int width, int height) {
  SamplePicture p;
  EXPECT_TRUE(p.Allocate(type, channels, width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const std::uint32_t v = static_cast<std::uint32_t>(x * 4099 + y * 771 + c * 12345 + x * y * 7);
        const std::size_t at = (static_cast<std::size_t>(x) * channels + c);
        const bool alpha = ChannelsHaveAlpha(channels) && c == channels - 1;
        const bool zero = x == 0 && y == 0, full = x == 1 && y == 0, clear = alpha && x == 3 && y == 0;
        switch (type) {
          case SampleType::U8: {
            const std::uint8_t s = clear ? 0 : zero ? 0 : full ? 255 : static_cast<std::uint8_t>(v ^ (v >> 8));
            p.Row(y)[at] = s;
            break;
          }
          case SampleType::U16: {
            const std::uint16_t s = clear ? 0 : zero ? 0 : full ? 65535 : static_cast<std::uint16_t>(v * 2654435761u >> 16);
            std::memcpy(p.Row(y) + 2 * at, &s, 2);
            break;
          }
          default: {
            float s = clear ? 0.0f : static_cast<float>((v % 1400) / 1000.0 - 0.2);
            if (!alpha && x == 2 && y == 1) s = std::numeric_limits<float>::quiet_NaN();
            if (!alpha && x == 4 && y == 1) s = std::numeric_limits<float>::infinity();
            std::memcpy(p.Row(y) + 4 * at, &s, 4);
          }
        }
      }
    }
  }
  return p;
}

struct ModeCase {
  const char* name;
  const char* format;  // "png" or "tiff"
  SampleType type;
  int channels;
  int width, height;
  std::vector<const char*> references;  // read_back.py's tools
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// OpenCV reads 8-bit TIFF through libtiff's RGBA interface, which premultiplies
// unassociated alpha and widens grey: no reference for those. Pillow turns
// 16-bit colour into 8 bits and has no mode for float colour.
std::vector<ModeCase> Modes() {
  using T = SampleType;
  const std::vector<const char*> all = {"opencv", "tifffile", "pillow"};
  return {
      {"PngGrey8", "png", T::U8, 1, 37, 23, {"opencv", "pillow"}},
      {"PngGreyAlpha8", "png", T::U8, 2, 37, 23, {"pillow"}},
      {"PngRgb8", "png", T::U8, 3, 37, 23, {"opencv", "pillow"}},
      {"PngRgba8", "png", T::U8, 4, 37, 23, {"opencv", "pillow"}},
      {"PngGrey16", "png", T::U16, 1, 37, 23, {"opencv", "pillow"}},
      {"PngGreyAlpha16", "png", T::U16, 2, 37, 23, {}},
      {"PngRgb16", "png", T::U16, 3, 37, 23, {"opencv"}},
      {"PngRgba16", "png", T::U16, 4, 37, 23, {"opencv"}},
      // 5.6 kB rows: three bands of deflate joined.
      {"PngRgba16ManyBands", "png", T::U16, 4, 700, 800, {"opencv"}},
      {"PngGrey8OnePixel", "png", T::U8, 1, 1, 1, {"opencv", "pillow"}},
      {"TiffGrey8", "tiff", T::U8, 1, 37, 23, all},
      {"TiffGreyAlpha8", "tiff", T::U8, 2, 37, 23, {"tifffile", "pillow"}},
      {"TiffRgb8", "tiff", T::U8, 3, 37, 23, all},
      {"TiffRgba8", "tiff", T::U8, 4, 37, 23, {"tifffile", "pillow"}},
      {"TiffGrey16", "tiff", T::U16, 1, 37, 23, {"opencv", "tifffile", "pillow"}},
      {"TiffGreyAlpha16", "tiff", T::U16, 2, 37, 23, {"tifffile"}},
      {"TiffRgb16", "tiff", T::U16, 3, 37, 23, {"opencv", "tifffile"}},
      {"TiffRgba16", "tiff", T::U16, 4, 37, 23, {"opencv", "tifffile"}},
      {"TiffGreyFloat", "tiff", T::F32, 1, 37, 23, {"opencv", "tifffile", "pillow"}},
      {"TiffGreyAlphaFloat", "tiff", T::F32, 2, 37, 23, {"tifffile"}},
      {"TiffRgbFloat", "tiff", T::F32, 3, 37, 23, {"opencv", "tifffile"}},
      {"TiffRgbaFloat", "tiff", T::F32, 4, 37, 23, {"opencv", "tifffile"}},
      // Strips of 256 KiB: many of them, the last one short.
      {"TiffRgb16ManyStrips", "tiff", T::U16, 3, 700, 401, {"opencv", "tifffile"}},
      {"TiffRgb8OnePixel", "tiff", T::U8, 3, 1, 1, all},
  };
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/samples_writer_test.XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    path_ = pattern;
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What read_back.py dumped: "W H C TYPE" and the samples.
struct Dump {
  int width = 0, height = 0, channels = 0;
  std::string type;
  std::vector<std::uint8_t> samples;
};

bool ReadDump(const std::string& path, Dump& d) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  const auto newline = std::find(bytes.begin(), bytes.end(), '\n');
  if (newline == bytes.end()) return false;
  std::istringstream header(std::string(bytes.begin(), newline));
  if (!(header >> d.width >> d.height >> d.channels >> d.type)) return false;
  d.samples.assign(newline + 1, bytes.end());
  return true;
}

// Runs command; its standard error, and its status in status.
std::string RunCapturingErrors(const std::string& command, const std::string& errors, int& status) {
  status = fixture::ShellStatus(command + " 2>'" + errors + "'");
  const std::vector<std::uint8_t> text = ReadBytes(errors);
  return std::string(text.begin(), text.end());
}

class WrittenModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WrittenModeTest, PassesTheFormatsCheckerAndReadsBackTheVerySamples) {
  const ModeCase& c = GetParam();
  const ScratchFolder folder;
  const SamplePicture picture = Pattern(c.type, c.channels, c.width, c.height);
  const bool png = std::string(c.format) == "png";
  const std::string file = folder.File(png ? "f.png" : "f.tif");
  const WriteResult written = png ? WritePngSamplesFile(file, picture.Rows()) : WriteTiffSamplesFile(file, picture.Rows());
  ASSERT_EQ(written.ok, 1) << written.reason;

  int status = 0;
  if (png) {
    if (fixture::Shell("command -v pngcheck")) {
      const std::string errors = RunCapturingErrors("pngcheck '" + file + "' > '" + file + ".out'", file + ".err", status);
      const std::vector<std::uint8_t> out = ReadBytes(file + ".out");
      EXPECT_EQ(status, 0) << std::string(out.begin(), out.end()) << errors;
      EXPECT_NE(std::string(out.begin(), out.end()).find("OK: "), std::string::npos);
    } else {
      ADD_FAILURE() << "pngcheck is not installed (scripts/setup.sh installs it)";
    }
  } else {
    const std::string errors = RunCapturingErrors("tiffinfo '" + file + "' > '" + file + ".out'", file + ".err", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "") << "tiffinfo warns";
    const std::vector<std::uint8_t> out = ReadBytes(file + ".out");
    const std::string info(out.begin(), out.end());
    EXPECT_NE(info.find("AdobeDeflate"), std::string::npos) << info;
    if (ChannelsHaveAlpha(c.channels)) EXPECT_NE(info.find("unassoc-alpha"), std::string::npos) << info;
  }

  const std::vector<std::uint8_t> want(picture.Data(), picture.Data() + picture.ByteCount());
  for (const char* tool : c.references) {
    const std::string dump = file + "." + tool;
    const int read = fixture::ShellStatus("/usr/bin/python3 '" SWIRLWARP_WRITER_TOOLS "/read_back.py' " +
                                          std::string(tool) + " '" + file + "' '" + dump + "'");
    if (read == 4) {
      std::printf("%s: %s is not installed, skipped\n", c.name, tool);
      continue;
    }
    ASSERT_EQ(read, 0) << tool << " cannot read the file";
    Dump d;
    ASSERT_TRUE(ReadDump(dump, d)) << tool;
    EXPECT_EQ(d.width, c.width) << tool;
    EXPECT_EQ(d.height, c.height) << tool;
    EXPECT_EQ(d.channels, c.channels) << tool;
    EXPECT_EQ(d.type, SampleTypeName(c.type)) << tool;
    EXPECT_TRUE(d.samples == want) << tool << " reads other samples";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WrittenModeTest, ::testing::ValuesIn(Modes()),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample rows' 8-bit RGB is the surface's PNG, byte for byte.
TEST(PngSamplesTest, EightBitRgbRowsGiveTheSurfacesBytes) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {61, 43}, {1500, 1000}}) {
    const Bitmap surface = RandomPicture(w, h, 11);
    SamplePicture rows;
    ASSERT_TRUE(rows.Allocate(SampleType::U8, 3, w, h));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* in = surface->PictureRow(y);
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) rows.Row(y)[3 * x + k] = in[3 * x + 2 - k];
      }
    }
    EncodedFile fromSurface, fromRows;
    std::string why;
    ASSERT_TRUE(EncodePng(*surface, fromSurface, why)) << why;
    ASSERT_TRUE(EncodePngSamples(rows.Rows(), fromRows, why)) << why;
    EXPECT_TRUE(fromRows.Joined() == fromSurface.Joined()) << w << " x " << h;
  }
}

// Rows bottom-up (negative rowBytes) or padded are written as the picture they show.
TEST(PngSamplesTest, RowsApartOrBottomUpAreThePictureTheyShow) {
  const SamplePicture packed = Pattern(SampleType::U16, 2, 9, 7);
  std::vector<std::uint8_t> padded(7 * (packed.RowBytes() + 6));
  for (int y = 0; y < 7; ++y) std::memcpy(&padded[(6 - y) * (packed.RowBytes() + 6)], packed.Row(y), packed.RowBytes());
  SampleRows upsideDown = packed.Rows();
  upsideDown.rowBytes = -static_cast<std::ptrdiff_t>(packed.RowBytes() + 6);
  upsideDown.data = &padded[6 * (packed.RowBytes() + 6)];
  EncodedFile a, b;
  std::string why;
  ASSERT_TRUE(EncodePngSamples(packed.Rows(), a, why)) << why;
  ASSERT_TRUE(EncodePngSamples(upsideDown, b, why)) << why;
  EXPECT_TRUE(a.Joined() == b.Joined());
  std::vector<std::uint8_t> ta, tb;
  ASSERT_TRUE(EncodeTiffSamples(packed.Rows(), ta, why)) << why;
  ASSERT_TRUE(EncodeTiffSamples(upsideDown, tb, why)) << why;
  EXPECT_TRUE(ta == tb);
}

// The window's TIFF: a 24-bit surface as 8-bit RGB, which our reader reads back.
TEST(TiffSurfaceTest, TwentyFourBitSurfaceReadsBackAsItsPixels) {
  const Bitmap surface = RandomPicture(203, 97, 5);
  std::vector<std::uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(EncodeTiff(*surface, bytes, why)) << why;
  TiffReader reader;
  Image back;
  ASSERT_EQ(reader.DecodeTiff(back, bytes.data(), bytes.size()), 1) << reader.Reason();
  EXPECT_TRUE(SameBytes(*back.bitmap, *surface));
}

struct RefusalCase {
  const char* name;
  const char* format;
  SampleType type;
  int channels;
  const char* reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedLayoutTest : public ::testing::TestWithParam<RefusalCase> {};

// A layout the format does not hold is refused naming what it holds, and
// the file already there stays as it was, with nothing beside it.
TEST_P(RefusedLayoutTest, SaysWhatTheFormatHoldsAndLeavesTheOldFile) {
  const RefusalCase& c = GetParam();
  const ScratchFolder folder;
  const std::string file = folder.File("old");
  std::ofstream(file) << "old bytes";
  const SamplePicture picture = Pattern(c.type, c.channels, 5, 4);
  const bool png = std::string(c.format) == "png";
  const WriteResult r = png ? WritePngSamplesFile(file, picture.Rows()) : WriteTiffSamplesFile(file, picture.Rows());
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, c.reason);
  EXPECT_EQ(ReadBytes(file), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RefusedLayoutTest,
    ::testing::Values(
        RefusalCase{"PngFloat32", "png", SampleType::F32, 3, "PNG holds uint8 or uint16 samples, not float32"},
        RefusalCase{"PngFloat64", "png", SampleType::F64, 1, "PNG holds uint8 or uint16 samples, not float64"},
        RefusalCase{"TiffFloat64", "tiff", SampleType::F64, 4, "TIFF holds uint8, uint16 or float32 samples, not float64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleWritersTest, WhatIsNoPictureIsRefused) {
  const SamplePicture p = Pattern(SampleType::U8, 3, 4, 4);
  SampleRows rows = p.Rows();
  rows.channels = 5;
  EXPECT_EQ(PngHolds(rows), "a picture has 1 to 4 channels");
  EXPECT_EQ(TiffHolds(rows), "a picture has 1 to 4 channels");
  rows = p.Rows();
  rows.rowBytes = 5;  // rows overlapping
  EXPECT_EQ(PngHolds(rows), "rows overlap");
  rows = p.Rows();
  rows.data = nullptr;
  EXPECT_EQ(TiffHolds(rows), "no samples");
  EXPECT_EQ(WriteTiffSamplesFile("", p.Rows()).ok, 0);
  EXPECT_EQ(WriteTiffFile("/tmp/never_written.tif", nullptr).reason, "No picture to write");
}

// The TIFF goes through the safe write: a target that cannot be written
// fails with the system's reason and leaves no file, not even a temporary.
TEST(TiffSafeWriteTest, FailuresLeaveNothingBehind) {
  const ScratchFolder folder;
  const SamplePicture picture = Pattern(SampleType::U16, 3, 40, 30);
  fs::create_directory(folder.File("sub"));
  const WriteResult intoFolder = WriteTiffSamplesFile(folder.File("sub"), picture.Rows());
  EXPECT_EQ(intoFolder.ok, 0);
  EXPECT_EQ(intoFolder.reason, "Is a directory");
  const WriteResult missing = WriteTiffSamplesFile(folder.File("none/f.tif"), picture.Rows());
  EXPECT_EQ(missing.ok, 0);
  EXPECT_EQ(missing.reason, "No such file or directory");
  const WriteResult full = WriteTiffSamplesFile("/dev/full", picture.Rows());
  EXPECT_EQ(full.ok, 0);
  EXPECT_EQ(full.reason, "No space left on device");
  // A write asked to stop replaces nothing.
  std::ofstream(folder.File("old.tif")) << "old";
  {
    const std::atomic<bool> asked{true};
    const StopScope stop(&asked);
    const WriteResult stopped = WriteTiffSamplesFile(folder.File("old.tif"), picture.Rows());
    EXPECT_EQ(stopped.ok, 0);
  }
  EXPECT_EQ(ReadBytes(folder.File("old.tif")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder.Path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"old.tif", "sub"})) << "a temporary file was left";
}

}  // namespace

namespace {

// A TIFF is made whole in memory, so it goes to what cannot seek, as the
// CLI's "-o -" is standard output: a pipe gets the very bytes of the file.
TEST(TiffSafeWriteTest, APipeGetsTheWholeFile) {
  const SamplePicture picture = Pattern(SampleType::F32, 4, 300, 200);
  std::vector<std::uint8_t> want;
  std::string why;
  ASSERT_TRUE(EncodeTiffSamples(picture.Rows(), want, why)) << why;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
  });
  {
    const WriteToOpenFileScope toPipe(ends[1]);
    EXPECT_EQ(WriteTiffSamplesFile("ignored.tif", picture.Rows()).ok, 1);
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(got == want);
  EXPECT_FALSE(fs::exists("ignored.tif"));
}

}  // namespace
