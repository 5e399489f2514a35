// TIFF and WebP files written by libtiff's tools, ImageMagick, netpbm, Pillow
// and libwebp's tools, read by our readers and compared pixel by pixel with
// independent decodes of the stored samples (reference_decode.py brings those
// to 8 bits by our rules). Rows whose writing tool is missing are skipped; a
// row compares with every listed reference that is installed.
//
// Known, deliberate differences, each handled by its row:
// - libtiff's RGBA interface (tiff2rgba, and OpenCV for 8-bit files) turns
//   CMYK to RGB truncating where we round: those rows allow 1.
// - libtiff's RGBA interface premultiplies unassociated alpha, so OpenCV is
//   no reference for such files; Pillow is.
// - The reference tools leave the Orientation tag alone: the reference is the
//   stored picture turned by the row's value.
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

namespace {

using fixture::Picture;
using fixture::FindTool;
using fixture::ReadP6;
using fixture::Shell;

struct Reference {
  std::string how;  // "source" (the picture the file was made from) or reference_decode.py's tool and options
  int tolerance = 0;
};

struct FileCase {
  std::string name;
  std::string file;     // written in the test's folder
  std::string command;  // writes it from src.ppm (67 x 43) or srca.png (with alpha); $IM, $PY stand for the tools
  std::vector<Reference> references;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const std::string kPy = "$PY -c \"from PIL import Image; im = Image.open('src.ppm'); ";

std::vector<FileCase> Cases() {
  const std::vector<Reference> exact = {{"source"}, {"opencv"}, {"pillow"}};
  std::vector<FileCase> cases = {
      // TIFF: compressions, through libtiff's own writer
      {"TiffcpNone", "f.tif", "$PY -c \"from PIL import Image; Image.open('src.ppm').save('b.tif')\" && tiffcp -c none b.tif f.tif", exact},
      {"TiffcpLzw", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c lzw b.tif f.tif", exact},
      {"TiffcpLzwPredictor", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c lzw:2 b.tif f.tif", exact},
      {"TiffcpDeflatePredictor", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c zip:2 b.tif f.tif", exact},
      {"TiffcpPackBits", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c packbits b.tif f.tif", exact},
      {"TiffcpJpegYCbCr", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c jpeg:90 -r 16 b.tif f.tif",
       {{"opencv"}, {"tiff2rgba"}}},
      {"MagickJpegRgb", "f.tif", "$IM src.ppm -compress JPEG f.tif", {{"opencv"}, {"tiff2rgba"}, {"pillow"}}},
      {"MagickFaxGroup4", "f.tif", "$IM src.ppm -monochrome -compress Group4 f.tif",
       {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"TiffcpFaxLeastSignificantBitFirst", "f.tif", "$IM src.ppm -monochrome -compress Group4 b.tif && tiffcp -f lsb2msb b.tif f.tif",
       {{"opencv@b.tif"}, {"pillow"}}},
      {"MagickFaxGroup3", "f.tif", "$IM src.ppm -monochrome -compress Fax f.tif", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"PillowLzw", "f.tif", kPy + "im.save('f.tif', compression='tiff_lzw')\"", exact},
      {"PillowDeflate", "f.tif", kPy + "im.save('f.tif', compression='tiff_adobe_deflate')\"", exact},
      {"PillowJpeg", "f.tif", kPy + "im.save('f.tif', compression='jpeg', quality=85)\"", {{"opencv"}, {"pillow"}}},
      // layouts
      {"TiffcpTiled16x16EdgeTiles", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c lzw -t -w 16 -l 16 b.tif f.tif", exact},
      {"TiffcpTiledBiggerThanThePicture", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -t -w 256 -l 256 b.tif f.tif", exact},
      {"TiffcpJpegYCbCrTiles", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -c jpeg:80 -t -w 32 -l 16 b.tif f.tif",
       {{"opencv"}, {"tiff2rgba"}}},
      {"TiffcpPlanarStrips", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -p separate -c lzw -r 5 b.tif f.tif", exact},
      {"TiffcpPlanarTiles", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -p separate -t -w 32 -l 16 b.tif f.tif", exact},
      {"TiffcpBigTiff", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -8 -c lzw b.tif f.tif", exact},
      {"TiffcpBigEndian", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -B -c zip b.tif f.tif", exact},
      {"TiffcpBigEndian16BitGrey", "f.tif", "$IM src.ppm -colorspace gray -depth 16 b.tif && tiffcp -B b.tif f.tif",
       {{"opencv"}, {"pillow"}}},
      // Large enough to be decoded in bands of strips or tiles on several threads.
      {"TiffcpLzwDecodedInBands", "f.tif", "$IM src.ppm -scale 4000% -compress none b.tif && tiffcp -c lzw:2 -r 8 b.tif f.tif",
       {{"opencv"}, {"pillow"}}},
      {"TiffcpPlanarTilesTurnedInBands", "f.tif",
       "$IM src.ppm -scale 4000% -compress none b.tif && tiffcp -p separate -t -w 64 -l 48 b.tif f.tif && "
       "tiffset -s 274 6 f.tif",
       {{"opencv@b.tif --orient 6"}}},
      {"TiffcpOneRowStrips", "f.tif", "$IM src.ppm -compress none b.tif && tiffcp -r 1 -c packbits b.tif f.tif", exact},
      // samples
      {"NetpbmPalette1Bit", "f.tif", "pnmquant 2 src.ppm | pnmtotiff -indexbits=1 > f.tif", {{"pillow"}, {"tiff2rgba"}}},
      {"NetpbmPalette2Bit", "f.tif", "pnmquant 4 src.ppm | pnmtotiff -indexbits=2 > f.tif", {{"pillow"}, {"tiff2rgba"}}},
      {"NetpbmPalette4Bit", "f.tif", "pnmquant 16 src.ppm | pnmtotiff -indexbits=4 > f.tif", {{"pillow"}, {"tiff2rgba"}}},
      {"NetpbmPalette8Bit", "f.tif", "pnmquant 200 src.ppm | pnmtotiff -indexbits=8 > f.tif", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"PillowPalette8BitMapTimes256", "f.tif", kPy + "im.quantize(200).save('f.tif')\"", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"NetpbmMinIsWhite1Bit", "f.tif", "$IM src.ppm -monochrome pbm:- | pnmtotiff -miniswhite > f.tif", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"NetpbmMinIsBlack1Bit", "f.tif", "$IM src.ppm -monochrome pbm:- | pnmtotiff -minisblack > f.tif", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"MagickGrey2Bit", "f.tif", "$IM src.ppm -colorspace gray -depth 2 f.tif", {{"pillow"}, {"tiff2rgba"}}},
      {"MagickGrey4Bit", "f.tif", "$IM src.ppm -colorspace gray -depth 4 f.tif", {{"pillow"}, {"tiff2rgba"}}},
      {"MagickGrey8BitMinIsWhite", "f.tif", "$IM src.ppm -colorspace gray -define quantum:polarity=min-is-white f.tif", {{"opencv"}, {"pillow"}, {"tiff2rgba"}}},
      {"MagickGrey16Bit", "f.tif", "$IM src.ppm -colorspace gray -depth 16 -compress lzw f.tif", {{"opencv"}, {"pillow"}}},
      {"MagickRgb16Bit", "f.tif", "$IM src.ppm -depth 16 -compress zip f.tif", {{"opencv"}, {"source"}}},
      {"MagickRgb16BitPlanar", "f.tif", "$IM src.ppm -depth 16 -interlace plane f.tif && $IM f.tif -interlace none c.tif",
       {{"opencv@c.tif"}, {"source"}}},
      {"PillowRgbaUnassociated", "f.tif", "$PY -c \"from PIL import Image; Image.open('srca.png').save('f.tif', compression='tiff_lzw')\"", {{"pillow"}}},
      {"MagickRgbaUnassociated16Bit", "f.tif", "$IM srca.png -depth 16 -define tiff:alpha=unassociated f.tif", {{"opencv"}}},
      {"MagickRgbaUnassociated", "f.tif", "$IM srca.png -define tiff:alpha=unassociated f.tif", {{"pillow"}}},
      // Associated alpha is divided back: the half-transparent picture shows
      // its source's colours to within the premultiplication's rounding.
      {"MagickRgbaAssociatedHalfAlpha", "f.tif", "$IM src.ppm -alpha set -channel A -fx 0.5 +channel -define tiff:alpha=associated f.tif",
       {{"opencv --unpremultiply"}, {"pillow", 1}, {"source", 1}}},
      {"MagickRgbaAssociated16Bit", "f.tif", "$IM srca.png -depth 16 -define tiff:alpha=associated f.tif", {{"opencv --unpremultiply"}}},
      {"MagickGreyAlphaAssociated", "f.tif",
       "$IM src.ppm -colorspace gray -alpha set -channel A -fx 0.75 +channel b.tif && "
       "$IM b.tif -define tiff:alpha=unassociated c.tif && $IM b.tif -define tiff:alpha=associated f.tif",
       {{"opencv@c.tif", 1}}},
      {"MagickCmyk", "f.tif", "$IM src.ppm -colorspace cmyk f.tif", {{"pillow"}, {"opencv", 1}, {"tiff2rgba", 1}, {"source", 1}}},
      {"MagickCmykLzw16Bit", "f.tif", "$IM src.ppm -colorspace cmyk -depth 16 -compress lzw f.tif", {{"source", 1}}},
      // WebP
      {"CwebpLossy", "f.webp", "cwebp -quiet -q 80 src.png -o f.webp", {{"dwebp"}, {"pillow"}, {"opencv"}}},
      {"CwebpLossless", "f.webp", "cwebp -quiet -lossless src.png -o f.webp", {{"source"}, {"dwebp"}, {"pillow"}, {"opencv"}}},
      {"CwebpLossyWithAlpha", "f.webp", "cwebp -quiet -q 80 srca.png -o f.webp", {{"dwebp"}, {"pillow"}}},
      {"CwebpLosslessWithAlphaExact", "f.webp", "cwebp -quiet -lossless -exact srca.png -o f.webp", {{"source"}, {"dwebp"}, {"pillow"}}},
      {"PillowLossy", "f.webp", kPy + "im.save('f.webp', quality=70)\"", {{"dwebp"}, {"pillow"}}},
      {"Img2webpAnimatedFirstFrame", "f.webp", "$IM src.ppm -flop flop.png && img2webp -lossless src.png -lossy flop.png -o f.webp",
       {{"source"}, {"pillow"}}},
      {"Img2webpAnimatedLossyFirstFrame", "f.webp", "$IM src.ppm -flop flop.png && img2webp -lossy src.png flop.png -o f.webp",
       {{"pillow"}, {"dwebp-of-frame-1"}}},
  };
  // Each Orientation value, set on a stored picture the tools leave unturned.
  for (int n = 1; n <= 8; ++n) {
    const std::string v = std::to_string(n);
    cases.push_back({"Orientation" + v, "f.tif",
                     "$IM src.ppm -compress lzw b.tif && cp b.tif f.tif && tiffset -s 274 " + v + " f.tif",
                     {{"opencv@b.tif --orient " + v}, {"pillow@b.tif --orient " + v}}});
    cases.push_back({"Orientation" + v + "Tiled", "f.tif",
                     "$IM src.ppm -compress none b.tif && tiffcp -t -w 16 -l 32 b.tif f.tif && tiffset -s 274 " + v + " f.tif",
                     {{"opencv@b.tif --orient " + v}, {"pillow@b.tif --orient " + v}}});
  }
  return cases;
}

class TiffWebpFilesTest : public ::testing::TestWithParam<FileCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(::testing::TempDir() + "swirlwarp_tiff_webp_" + std::to_string(::getpid()));
    magick_ = new std::string(FindTool({"convert-im6.q16", "magick", "convert"}, "-version"));
    python_ = new std::string(FindTool({"/usr/bin/python3", "python3"}, "-c 'import PIL, numpy'"));
    script_ = new std::string(std::string(SWIRLWARP_TEST_TOOLS) + "/reference_decode.py");
    Shell("mkdir -p '" + *dir_ + "'");
    // A photo-like picture, and the same with an alpha ramp that reaches 0.
    ready_ = !magick_->empty() && !python_->empty() &&
             Shell(InDir(Expand("$PY -c \"import numpy as np; from PIL import Image; "
                                "y, x = np.mgrid[0:43, 0:67]; "
                                "a = np.stack([(x * 255) // 66, (y * 255) // 42, ((x * y * 7) ^ (x + y * 3)) & 255], 2); "
                                "Image.fromarray(a.astype(np.uint8)).save('src.ppm'); "
                                "Image.fromarray(a.astype(np.uint8)).save('src.png'); "
                                "al = np.dstack([a, (x * 255) // 66 ^ (y & 1) * 255]); "
                                "Image.fromarray(al.astype(np.uint8), 'RGBA').save('srca.png')\"")));
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *dir_ + "'");
    delete dir_;
    delete magick_;
    delete python_;
    delete script_;
  }

  static std::string InDir(const std::string& command) { return "cd '" + *dir_ + "' && " + command; }
  static std::string Expand(std::string command) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"$IM", *magick_}, {"$PY", *python_}}) {
      for (std::size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    }
    return command;
  }

  // The reference's picture; nothing when its tool is missing or cannot read the file.
  static std::optional<Picture> Decode(const std::string& how, const std::string& file) {
    Shell(InDir("rm -f ref.ppm"));
    std::string command;
    if (how == "source") {
      return ReadP6(*dir_ + "/src.ppm");
    } else if (how == "dwebp-of-frame-1") {
      command = "webpmux -get frame 1 " + file + " -o frame1.webp && dwebp frame1.webp -ppm -o ref.ppm";
    } else {
      // "tool@other.tif options": the tool decodes another file the command wrote
      std::string tool = how.substr(0, how.find(' '));
      const std::string options = how.size() > tool.size() ? how.substr(tool.size()) : "";
      std::string decoded = file;
      if (const std::size_t at = tool.find('@'); at != std::string::npos) decoded = tool.substr(at + 1), tool.resize(at);
      command = *python_ + " '" + *script_ + "' " + tool + " " + decoded + " ref.ppm" + options;
    }
    if (!Shell(InDir(command))) return std::nullopt;
    return ReadP6(*dir_ + "/ref.ppm");
  }

  static std::string* dir_;
  static std::string* magick_;
  static std::string* python_;
  static std::string* script_;
  static bool ready_;
};

std::string* TiffWebpFilesTest::dir_ = nullptr;
std::string* TiffWebpFilesTest::magick_ = nullptr;
std::string* TiffWebpFilesTest::python_ = nullptr;
std::string* TiffWebpFilesTest::script_ = nullptr;
bool TiffWebpFilesTest::ready_ = false;

TEST_P(TiffWebpFilesTest, MatchesIndependentDecodes) {
  const FileCase& c = GetParam();
  if (!ready_) GTEST_SKIP() << "ImageMagick or Pillow with numpy is not installed";
  const std::string path = *dir_ + "/" + c.file;
  Shell(InDir("rm -f f.tif f.webp b.tif c.tif"));
  if (!Shell(InDir(Expand(c.command)))) GTEST_SKIP() << "cannot write the file: " << Expand(c.command);

  Image image;
  const LoadResult loaded = LoadPictureFile(path, image);  // by the extension, as the window and the CLI
  ASSERT_EQ(loaded.ok, 1) << loaded.reason;

  int compared = 0;
  for (const Reference& ref : c.references) {
    SCOPED_TRACE("reference " + ref.how);
    const std::optional<Picture> want = Decode(ref.how, c.file);
    if (!want) {
      // The tools of every reference but these are installed with the build's.
      EXPECT_TRUE(ref.how.starts_with("tiff2rgba") || ref.how.starts_with("dwebp")) << "reference failed";
      continue;
    }
    ASSERT_EQ(want->width, image.width);
    ASSERT_EQ(want->height, image.height);
    const fixture::Differences d = fixture::CompareChannels(image, *want, ref.tolerance);
    EXPECT_EQ(d.wrong, 0) << "largest channel difference " << d.worst;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, TiffWebpFilesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
