// Files at full depth and with alpha, written by OpenCV, Pillow, ImageMagick,
// tifffile, tiffcp and cwebp (PNG, PNM, TIFF, WebP, TGA, PSD, BMP), read with the file's samples kept
// (LoadPictureSamples): the samples equal those the file was made from and,
// where they keep the layout, OpenCV's IMREAD_UNCHANGED decode (channels as
// R, G, B, A) and tifffile's. Read without the request the same file gives
// today's bitmap and no samples (a float TIFF today's refusal).
//
// Deliberate differences from the references, each marked in its row:
// OpenCV widens grey + alpha PNG to 4 channels, ignores a grey tRNS and
// leaves a PNM maximum other than 65535 unscaled; both leave associated alpha
// premultiplied and min-is-white samples as stored, where we divide the
// alpha back and turn min-is-white over, as the bitmap shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "readers/fixtures/tool_pictures.h"

namespace {

using fixture::Shell;
using fixture::ShellStatus;

struct KeptCase {
  std::string name;
  std::string tool;  // kept_samples.py's case
  std::string file;
  bool opencv;       // OpenCV's decode keeps this layout
  bool tifffile = false;
  bool plainRefused = false;  // refused without the request (floats)
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

std::vector<KeptCase> Cases() {
  return {
      {"OpencvGrey16", "opencv-png-1-16", "f.png", true},
      {"OpencvRgb16", "opencv-png-3-16", "f.png", true},
      {"OpencvRgba16", "opencv-png-4-16", "f.png", true},
      {"OpencvRgba8", "opencv-png-4-8", "f.png", true},
      {"MagickGrey16", "magick-png-1-16", "f.png", true},
      {"MagickGreyAlpha16", "magick-png-2-16", "f.png", false},  // OpenCV widens grey + alpha to 4 channels
      {"MagickRgb16", "magick-png-3-16", "f.png", true},
      {"MagickRgba16Interlaced", "magick-png-4-16-interlaced", "f.png", true},
      {"PillowGreyAlpha", "pillow-la", "f.png", false},
      {"PillowRgba", "pillow-rgba", "f.png", true},
      {"PillowGrey16", "pillow-grey16", "f.png", true},
      {"PillowPaletteTransparency", "pillow-palette-trns", "f.png", true},
      {"PillowPalette", "pillow-palette", "f.png", true},
      {"PillowGreyTransparency", "pillow-grey-trns", "f.png", false},  // OpenCV ignores a grey tRNS
      {"MagickPgm16", "magick-pnm-1", "f.pgm", true},
      {"MagickPpm16", "magick-pnm-3", "f.ppm", true},
      {"Pgm65535", "pnm-1-65535", "f.pgm", true},
      {"Ppm1000Scaled", "pnm-3-1000", "f.ppm", false},  // OpenCV leaves the samples unscaled
      {"PgmText4095Scaled", "pnm-1-4095-text", "f.pgm", false},
      {"Ppm100Scaled8", "pnm-3-100", "f.ppm", false},
      {"PgmText15Scaled8", "pnm-1-15-text", "f.pgm", true},
      // TIFF
      {"TifffileGrey16", "tifffile-1-uint16", "f.tif", true, true},
      {"TifffileRgb16", "tifffile-3-uint16", "f.tif", true, true},
      {"TifffileRgba16", "tifffile-4-uint16", "f.tif", true, true},
      {"TifffileGreyAlpha8", "tifffile-2-uint8", "f.tif", false, true},  // OpenCV drops the alpha
      {"TifffileRgba8Planar", "tifffile-4-uint8-planar", "f.tif", false, true},  // OpenCV premultiplies
      {"TifffileRgba16Associated", "tifffile-4-uint16-assoc", "f.tif", false, false},
      {"TifffileGrey16MinIsWhite", "tifffile-1-uint16-miniswhite", "f.tif", false, false},
      {"TifffileGreyFloat32", "tifffile-1-float32", "f.tif", true, true, true},
      {"TifffileRgbFloat32", "tifffile-3-float32", "f.tif", true, true, true},
      {"TifffileRgbaFloat32", "tifffile-4-float32", "f.tif", true, true, true},
      {"TifffileGreyFloat64", "tifffile-1-float64", "f.tif", true, true, true},
      {"TifffileRgbFloat64Planar", "tifffile-3-float64-planar", "f.tif", false, true, true},
      {"TiffcpRgb16DeflatePredictor", "tiffcp-zip_2-3-uint16", "f.tif", true, true},
      {"TiffcpGreyFloat32Deflate", "tiffcp-zip-1-float32", "f.tif", true, true, true},
      {"TiffcpRgba16Tiled", "tiffcp-zip-4-uint16-tiled", "f.tif", true, true},
      {"MagickTiffGrey16", "magick-tif-1-16", "f.tif", true, true},
      {"MagickTiffRgb16", "magick-tif-3-16", "f.tif", true, true},
      {"MagickTiffRgba16", "magick-tif-4-16", "f.tif", true, true},
      {"PillowTiffGrey16", "pillow-tif-grey16", "f.tif", true, true},
      // WebP with alpha (the source, or libwebp's own decode of a lossy one)
      {"CwebpLosslessRgba", "cwebp-lossless", "f.webp", true},
      {"CwebpLossyRgba", "cwebp-lossy", "f.webp", true},
      {"WebpmuxAnimationFirstFrameRgba", "webpmux-animation", "f.webp", false},  // OpenCV reads no animation
      // TGA, 32-bit with 8 bits of alpha (OpenCV reads none)
      {"PillowTgaRgba", "pillow-tga", "f.tga", false},
      {"PillowTgaRgbaRunLength", "pillow-tga-rle", "f.tga", false},
      // PSD, 8-bit, transparency after the colour channels
      {"MagickPsdRgba", "magick-psd-4", "f.psd", false},
      {"MagickPsdRgbaPackBits", "magick-psd-4-rle", "f.psd", false},
      {"MagickPsdGreyAlpha", "magick-psd-2", "f.psd", false},
      // PSD, 16-bit
      {"MagickPsdGrey16", "magick-psd-1-16", "f.psd", false},
      {"MagickPsdRgb16PackBits", "magick-psd-3-16-rle", "f.psd", false},
      {"MagickPsdRgba16", "magick-psd-4-16", "f.psd", false},
      {"MagickPsdGreyAlpha16PackBits", "magick-psd-2-16-rle", "f.psd", false},
      // BMP, 32- and 16-bit with an alpha mask
      {"MagickBmpRgba", "magick-bmp-4", "f.bmp", true},
      {"MagickBmpArgb4444", "magick-bmp-4-argb4444", "f.bmp", false},  // OpenCV drops a 16-bit alpha
  };
}

struct Raw {
  std::string type;
  int height = 0, width = 0, channels = 0;
  std::vector<std::uint8_t> bytes;
};

std::optional<Raw> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  if (!std::getline(in, header)) return std::nullopt;
  Raw raw;
  std::istringstream(header) >> raw.type >> raw.height >> raw.width >> raw.channels;
  raw.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return raw;
}

void ExpectSamples(const SamplePicture& samples, const Raw& want, const char* reference) {
  SCOPED_TRACE(reference);
  ASSERT_FALSE(samples.Empty());
  EXPECT_EQ(SampleTypeName(samples.Type()), want.type);
  EXPECT_EQ(samples.Channels(), want.channels);
  ASSERT_EQ(samples.Width(), want.width);
  ASSERT_EQ(samples.Height(), want.height);
  ASSERT_EQ(samples.ByteCount(), want.bytes.size());
  int wrong = 0;
  for (std::size_t i = 0; i < want.bytes.size(); ++i) wrong += samples.Data()[i] != want.bytes[i];
  EXPECT_EQ(wrong, 0) << "bytes differ";
}

class KeptSamplesFilesTest : public ::testing::TestWithParam<KeptCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(::testing::TempDir() + "swirlwarp_kept_samples_" + std::to_string(::getpid()));
    python_ = new std::string(fixture::FindTool({"/usr/bin/python3", "python3"}, "-c 'import PIL, numpy'"));
    Shell("mkdir -p '" + *dir_ + "'");
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *dir_ + "'");
    delete dir_;
    delete python_;
  }
  static std::string Run(const std::string& arguments) {
    return "cd '" + *dir_ + "' && " + *python_ + " '" + SWIRLWARP_TEST_TOOLS "/kept_samples.py' " + arguments;
  }
  static std::string* dir_;
  static std::string* python_;
};

std::string* KeptSamplesFilesTest::dir_ = nullptr;
std::string* KeptSamplesFilesTest::python_ = nullptr;

TEST_P(KeptSamplesFilesTest, SamplesAsTheFileHoldsThem) {
  const KeptCase& c = GetParam();
  if (python_->empty()) GTEST_SKIP() << "no Python with Pillow and NumPy";
  Shell("cd '" + *dir_ + "' && rm -f f.* b.tif src.png ref.pam expect.raw cv.raw tf.raw");
  const int made = ShellStatus(Run("make " + c.tool + " " + c.file));
  if (made == 2) GTEST_SKIP() << "the writing tool is missing";
  ASSERT_EQ(made, 0);
  const std::string path = *dir_ + "/" + c.file;

  Image kept;
  const LoadResult result = LoadPictureSamples(path, kept);
  ASSERT_EQ(result.ok, 1) << result.reason;
  EXPECT_FALSE(kept.keepSamples);  // the request is put back
  const std::optional<Raw> expected = ReadRaw(*dir_ + "/expect.raw");
  ASSERT_TRUE(expected);
  ExpectSamples(kept.samples, *expected, "source");
  if (c.opencv && Shell(Run("opencv " + c.file + " cv.raw"))) {
    const std::optional<Raw> cv = ReadRaw(*dir_ + "/cv.raw");
    ASSERT_TRUE(cv);
    ExpectSamples(kept.samples, *cv, "opencv");
  }
  if (c.tifffile) {
    ASSERT_TRUE(Shell(Run("tifffile " + c.file + " tf.raw"))) << "tifffile cannot read it";
    const std::optional<Raw> tf = ReadRaw(*dir_ + "/tf.raw");
    ASSERT_TRUE(tf);
    ExpectSamples(kept.samples, *tf, "tifffile");
  }

  // Without the request: today's bitmap, nothing else kept.
  Image plain;
  if (c.plainRefused) {
    const LoadResult refused = LoadPictureFile(path, plain);
    EXPECT_EQ(refused.ok, 0);
    EXPECT_EQ(refused.reason, "TIFF: floating-point samples not supported");
    EXPECT_FALSE(kept.pixels);
    return;
  }
  ASSERT_EQ(LoadPictureFile(path, plain).ok, 1);
  EXPECT_TRUE(plain.samples.Empty());
  ASSERT_TRUE(plain.bitmap && kept.bitmap);
  ASSERT_EQ(plain.bitmap->width, kept.bitmap->width);
  ASSERT_EQ(plain.bitmap->height, kept.bitmap->height);
  int wrong = 0;
  for (int y = 0; y < plain.bitmap->height; ++y) {
    for (int x = 0; x < 3 * plain.bitmap->width; ++x) {
      wrong += plain.bitmap->PictureRow(y)[x] != kept.bitmap->PictureRow(y)[x];
    }
  }
  EXPECT_EQ(wrong, 0) << "the bitmap differs from today's";
  EXPECT_FALSE(kept.pixels);  // the samples and the bitmap are the two copies
}

INSTANTIATE_TEST_SUITE_P(Files, KeptSamplesFilesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// A format whose reader keeps only 8-bit RGB gives its bitmap's samples.
TEST(KeptSamplesTest, EightBitRgbFormatGivesTheBitmapsSamples) {
  const std::string path = ::testing::TempDir() + "swirlwarp_kept_" + std::to_string(::getpid()) + ".tga";
  // An uncompressed 24-bit TGA of 2 x 1: blue then white, bottom row first.
  const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0,
                               255, 0, 0, 255, 255, 255};
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tga), sizeof tga); }
  Image image;
  ASSERT_EQ(LoadPictureSamples(path, image).ok, 1);
  std::remove(path.c_str());
  ASSERT_FALSE(image.samples.Empty());
  EXPECT_EQ(image.samples.Type(), SampleType::U8);
  EXPECT_EQ(image.samples.Channels(), 3);
  const std::vector<std::uint8_t> got(image.samples.Data(), image.samples.Data() + image.samples.ByteCount());
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255}));
  EXPECT_FALSE(image.pixels);
}

}  // namespace
