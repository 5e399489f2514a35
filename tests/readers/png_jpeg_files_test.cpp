// PNG and JPEG files written by other tools (Pillow, OpenCV, ImageMagick,
// cjpeg, exiftool), read through LoadPictureFile and compared pixel by pixel
// with an independent decode of the stored samples: OpenCV's IMREAD_UNCHANGED
// reduced by our 16-bit rule, Pillow, and djpeg with the same DCT settings.
// The file's header is checked too, so that each row really holds the kind of
// file it names. Rows whose tools are missing are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "readers/fixtures/tool_pictures.h"

#ifndef SWIRLWARP_TEST_TOOLS
#error "SWIRLWARP_TEST_TOOLS must name tests/readers/tools"
#endif

namespace {

constexpr int kWidth = 61, kHeight = 43;

using fixture::Picture;
using fixture::ReadP6;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kPython = "/usr/bin/python3";
const std::string kTools = SWIRLWARP_TEST_TOOLS;

int Shell(const std::string& command) { return fixture::ShellStatus(command); }

struct FileCase {
  const char* name;
  const char* recipe;  // of make_png_jpeg.py
  const char* file;    // the name it is written under
  std::vector<const char*> references;  // of reference_decode.py
  int header[3] = {-1, -1, -1};  // PNG: bit depth, colour type, interlace; JPEG: SOF marker (0xC0, 0xC2)
  bool upright = false;   // orientations 5 to 8: the picture comes out turned
  int tolerance = 0;      // largest channel difference allowed
  const char* refused = nullptr;  // the reason a file that must fail gives
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::vector<FileCase> Cases() {
  const std::vector<const char*> cvPil = {"opencv", "pillow"}, cv = {"opencv"};
  const std::vector<const char*> jpeg = {"djpeg", "pillow"}, upright = {"pillow-upright"};
  std::vector<FileCase> cases = {
      {"PngGrey1", "pillow-grey1", "f.png", cvPil, {1, 0, 0}},
      {"PngGrey2", "magick-grey2", "f.png", cv, {2, 0, 0}},
      {"PngGrey4", "magick-grey4", "f.png", cv, {4, 0, 0}},
      {"PngGrey8", "pillow-grey8", "f.png", cvPil, {8, 0, 0}},
      {"PngGrey16", "opencv-grey16", "f.png", cv, {16, 0, 0}},
      {"PngGreyAlpha", "pillow-grey-alpha", "f.png", cvPil, {8, 4, 0}},
      {"PngPalette8", "pillow-palette", "f.png", cvPil, {8, 3, 0}},
      {"PngPalette4", "pillow-palette4", "f.png", cvPil, {4, 3, 0}},
      {"PngPaletteTransparent", "pillow-palette-transparent", "f.png", cvPil, {8, 3, 0}},
      {"PngRgb8", "pillow-rgb8", "f.png", cvPil, {8, 2, 0}},
      {"PngRgb16", "opencv-rgb16", "f.png", cv, {16, 2, 0}},
      {"PngRgba8", "pillow-rgba8", "f.png", cvPil, {8, 6, 0}},
      {"PngRgba16", "opencv-rgba16", "f.png", cv, {16, 6, 0}},
      {"PngInterlaced8", "magick-interlaced8", "f.png", cvPil, {8, 2, 1}},
      {"PngInterlaced16", "magick-interlaced16", "f.png", cv, {16, 2, 1}},
      {"PngGamaSrgbIccpReadAsStored", "pillow-gama-srgb-iccp", "f.png", cvPil, {8, 2, 0}},
      {"JpegCjpegBaseline", "cjpeg-baseline", "f.jpg", jpeg, {0xC0}},
      {"JpegCjpegProgressive", "cjpeg-progressive", "f.jpg", jpeg, {0xC2}},
      {"JpegCjpegGrey", "cjpeg-grey", "f.jpg", jpeg, {0xC0}},
      {"JpegCjpegRestartMarkers", "cjpeg-restart", "f.jpeg", jpeg, {0xC0}},
      {"JpegCjpeg444", "cjpeg-444", "f.jpg", jpeg, {0xC0}},
      {"JpegPillow420", "pillow-jpeg", "f.jpg", jpeg, {0xC0}},
      {"JpegPillowProgressiveOptimized", "pillow-jpeg-progressive", "f.jpe", jpeg, {0xC2}},
      // Pillow's CMYK to RGB is the same C x K / 255, rounded.
      {"JpegMagickAdobeCmyk", "magick-cmyk", "f.jpg", {"pillow"}, {0xC0}},
      {"JpegCutShortRefused", "cut-baseline", "f.jpg", {}, {0xC0}, false, 0, "JPEG: Premature end of JPEG file"},
      {"JpegProgressiveCutShortRefused", "cut-progressive", "f.jpg", {}, {0xC2}, false, 0,
       "JPEG: Premature end of JPEG file"},
  };
  static const char* const kOrientations[] = {"JpegExifOrientation1", "JpegExifOrientation2", "JpegExifOrientation3",
                                              "JpegExifOrientation4", "JpegExifOrientation5", "JpegExifOrientation6",
                                              "JpegExifOrientation7", "JpegExifOrientation8"};
  static const char* const kRecipes[] = {"exif-orientation-1", "exif-orientation-2", "exif-orientation-3",
                                         "exif-orientation-4", "exif-orientation-5", "exif-orientation-6",
                                         "exif-orientation-7", "exif-orientation-8"};
  for (int o = 0; o < 8; ++o) cases.push_back({kOrientations[o], kRecipes[o], "f.jpg", upright, {0xC0}, o >= 4});
  // Stored as a LONG, as some writers do; Pillow applies it.
  cases.push_back({"JpegExifLongOrientation6LittleEndian", "exif-long-orientation-6-le", "f.jpg", upright, {0xC0}, true});
  cases.push_back({"JpegExifLongOrientation3BigEndian", "exif-long-orientation-3-be", "f.jpg", upright, {0xC0}, false});
  return cases;
}

class PngJpegFilesTest : public ::testing::TestWithParam<FileCase> {
 protected:
  static void SetUpTestSuite() {
    // ctest runs the rows as processes side by side: one folder each.
    dir_ = new std::string(::testing::TempDir() + "swirlwarp_pngjpeg_files_" + std::to_string(::getpid()));
    Shell("rm -rf '" + *dir_ + "' && mkdir -p '" + *dir_ + "'");
    // A photo-like source of odd size: ramps, a pattern and noise.
    ready_ = Shell(kPython + " -c \"import numpy as np; from PIL import Image; w, h = " + std::to_string(kWidth) +
                 ", " + std::to_string(kHeight) +
                 "; y, x = np.mgrid[0:h, 0:w]; rng = np.random.default_rng(7); "
                 "a = np.stack([x * 255 // (w - 1), y * 255 // (h - 1), (x + y) * 7 % 256], 2) + "
                 "rng.integers(-20, 20, (h, w, 3)); "
                 "Image.fromarray(np.clip(a, 0, 255).astype(np.uint8)).save('" +
                 *dir_ + "/src.ppm')\"") == 0;
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *dir_ + "'");
    delete dir_;
  }
  static std::string* dir_;
  static bool ready_;
};
std::string* PngJpegFilesTest::dir_ = nullptr;
bool PngJpegFilesTest::ready_ = false;

// The JPEG frame marker: the first SOFn after the SOI.
int JpegFrameMarker(const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 2; i + 4 <= b.size();) {
    if (b[i] != 0xFF) return -1;
    const int marker = b[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
    i += 2 + (b[i + 2] << 8 | b[i + 3]);
  }
  return -1;
}

TEST_P(PngJpegFilesTest, MatchesAnIndependentDecode) {
  const FileCase& c = GetParam();
  if (!ready_) GTEST_SKIP() << "Python with numpy and Pillow is not installed";
  const std::string path = *dir_ + "/" + c.file;
  std::remove(path.c_str());
  const int made = Shell(kPython + " " + kTools + "/make_png_jpeg.py " + c.recipe + " '" + *dir_ + "/src.ppm' '" +
                       path + "'");
  if (made == 77) GTEST_SKIP() << "a tool of recipe " << c.recipe << " is not installed";
  ASSERT_EQ(made, 0) << c.recipe;

  const std::vector<std::uint8_t> bytes = ReadAll(path);
  if (std::string(c.file) == "f.png") {
    ASSERT_GE(bytes.size(), 29u);
    EXPECT_EQ(bytes[24], c.header[0]) << "bit depth";
    EXPECT_EQ(bytes[25], c.header[1]) << "colour type";
    EXPECT_EQ(bytes[28], c.header[2]) << "interlace method";
  } else {
    EXPECT_EQ(JpegFrameMarker(bytes), c.header[0]) << "frame marker";
  }

  Image image;
  const LoadResult loaded = LoadPictureFile(path, image);
  if (c.refused) {
    EXPECT_EQ(loaded.ok, 0);
    EXPECT_EQ(loaded.reason, c.refused);
    EXPECT_FALSE(image.pixels);
    EXPECT_FALSE(image.bitmap);
    return;
  }
  ASSERT_EQ(loaded.ok, 1) << loaded.reason;
  ASSERT_EQ(image.width, c.upright ? kHeight : kWidth);
  ASSERT_EQ(image.height, c.upright ? kWidth : kHeight);

  int compared = 0;
  for (const char* tool : c.references) {
    SCOPED_TRACE(std::string("reference ") + tool);
    const std::string ref = *dir_ + "/ref.ppm";
    std::remove(ref.c_str());
    ASSERT_EQ(Shell(kPython + " " + kTools + "/reference_decode.py " + tool + " '" + path + "' '" + ref + "'"), 0);
    const std::optional<Picture> want = ReadP6(ref);
    ASSERT_TRUE(want);
    ASSERT_EQ(want->width, image.width);
    ASSERT_EQ(want->height, image.height);
    const fixture::Differences d = fixture::CompareChannels(image, *want, c.tolerance);
    EXPECT_EQ(d.wrong, 0) << "largest channel difference " << d.worst;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, PngJpegFilesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
