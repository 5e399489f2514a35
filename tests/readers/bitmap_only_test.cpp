// A load asked for the bitmap alone (Image::bitmapOnly, as the command line,
// the window and the module ask) decodes straight into the bitmap's rows; it
// must give the very bitmap a full load builds from its pixels, byte for byte
// with the row padding, and fail, stop or refuse as that load does, leaving
// the image empty. Every seed file of every format and files written by
// ImageMagick, cut short at several places too, are loaded both ways. The
// memory a direct load writes into is dirtied first, so that a pixel or a
// padding byte it never wrote shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/split_over_threads.h"
#include "formats/formats.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/tool_pictures.h"
#include "readers/image_reader.h"

namespace {

using fixture::Bytes;
using fixture::Shell;
using fixture::TempFile;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Heap blocks of about the bitmap's size filled with fill and given back, so
// that a block made without filling is likely to land on those bytes; the two
// loads get different ones, so that a byte neither wrote differs.
void DirtyHeap(std::uint64_t bytes, std::uint8_t fill) {
  for (int i = 0; i < 2; ++i) {
    void* block = std::malloc(static_cast<std::size_t>(bytes));
    if (!block) return;
    std::memset(block, fill, static_cast<std::size_t>(bytes));
    std::free(block);
  }
}

struct Outcome {
  LoadResult result;
  Image image;
};

Outcome Load(const std::string& path, bool bitmapOnly, std::uint64_t dirty) {
  Outcome o;
  o.image.bitmapOnly = bitmapOnly;
  if (dirty) DirtyHeap(dirty, bitmapOnly ? 0xA5 : 0x5A);
  o.result = LoadPictureFile(path, o.image);
  return o;
}

// Formats whose readers decode into the bitmap (BMP's loader did before);
// PNG's reader makes its own way to the bitmap.
bool Direct(const std::string& extension) { return extension != ".png"; }

void ExpectSameLoad(const std::string& path, const std::string& what) {
  SCOPED_TRACE(what);
  std::uint64_t size = 4096;
  {
    const Outcome probe = Load(path, false, 0);
    if (probe.image.bitmap) size = probe.image.bitmap->ByteSize();
  }
  const Outcome full = Load(path, false, size);
  const Outcome alone = Load(path, true, size);
  ASSERT_EQ(alone.result.ok, full.result.ok) << alone.result.reason << " / " << full.result.reason;
  EXPECT_EQ(alone.result.reason, full.result.reason);
  if (!full.result.ok) {
    EXPECT_FALSE(alone.image.bitmap);
    EXPECT_FALSE(alone.image.pixels);
    EXPECT_FALSE(full.image.bitmap);
    return;
  }
  ASSERT_TRUE(full.image.bitmap);
  ASSERT_TRUE(alone.image.bitmap);
  if (Direct(Extension(path))) EXPECT_FALSE(alone.image.pixels) << "a second copy of the picture was made";
  EXPECT_EQ(alone.image.width, full.image.width);
  EXPECT_EQ(alone.image.height, full.image.height);
  const Surface& a = *alone.image.bitmap;
  const Surface& f = *full.image.bitmap;
  ASSERT_EQ(a.width, f.width);
  ASSERT_EQ(a.height, f.height);
  ASSERT_EQ(a.bitsPerPixel, 24);
  ASSERT_EQ(a.stride, f.stride);
  const std::uint8_t* pa = a.bits.get();
  const std::uint8_t* pf = f.bits.get();
  std::uint64_t first = a.ByteSize();
  for (std::uint64_t i = 0; i < a.ByteSize(); ++i) {
    if (pa[i] != pf[i]) {
      first = i;
      break;
    }
  }
  EXPECT_EQ(first, a.ByteSize()) << "first differing byte: memory row " << first / a.stride << ", byte "
                                 << first % a.stride << " of " << a.stride;
}

// A picture with every channel moving, of an odd width so that rows are padded.
std::vector<std::uint8_t> SourcePpm(int w, int h) {
  Bytes b;
  b.Text("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      b.U8(static_cast<std::uint8_t>(x * 7 + y)).U8(static_cast<std::uint8_t>(y * 5 + 3 * x)).U8(
          static_cast<std::uint8_t>((x ^ y) * 3));
    }
  }
  return b.v;
}

struct MadeCase {
  const char* name;
  const char* file;  // written from src.ppm
  const char* command;
};

void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }

const MadeCase kMade[] = {
    {"TgaRaw24BottomUp", "f.tga", "convert src.ppm -compress none f.tga"},
    {"TgaRle24", "f.tga", "convert src.ppm -compress RLE f.tga"},
    {"TgaRaw32", "f.tga", "convert src.ppm -alpha set -channel A -fx 0.5 +channel -compress none f.tga"},
    {"TgaRle32", "f.tga", "convert src.ppm -alpha set -channel A -fx 0.5 +channel -compress RLE f.tga"},
    {"TgaTopDown", "f.tga", "convert src.ppm -orient TopLeft -compress none f.tga"},
    {"TgaGrey", "f.tga", "convert src.ppm -colorspace gray -type truecolor f.tga"},
    {"Pcx24", "f.pcx", "convert src.ppm f.pcx"},
    {"PcxPalette", "f.pcx", "convert src.ppm -colors 40 -type palette f.pcx"},
    {"PcxMono", "f.pcx", "convert src.ppm -monochrome f.pcx"},
    {"PpmRaw", "f.ppm", "cp src.ppm f.ppm"},
    {"PpmPlain", "f.ppm", "convert src.ppm -compress none f.ppm"},
    {"Ppm16", "f.ppm", "convert src.ppm -depth 16 f.ppm"},
    {"PgmRaw", "f.pgm", "convert src.ppm -colorspace gray f.pgm"},
    {"PgmPlain16", "f.pgm", "convert src.ppm -colorspace gray -depth 16 -compress none f.pgm"},
    {"PbmRaw", "f.pbm", "convert src.ppm -monochrome f.pbm"},
    {"PbmPlain", "f.pbm", "convert src.ppm -monochrome -compress none f.pbm"},
    {"PsdRgb", "f.psd", "convert src.ppm f.psd"},
    {"PsdRle", "f.psd", "convert src.ppm -compress RLE f.psd"},
    {"PsdAlpha", "f.psd", "convert src.ppm -alpha set -channel A -fx 0.5 +channel f.psd"},
    {"PsdGrey", "f.psd", "convert src.ppm -colorspace gray f.psd"},
    {"Psd16Rle", "f.psd", "convert src.ppm -depth 16 -compress RLE f.psd"},
    {"Psd16GreyAlpha", "f.psd", "convert src.ppm -depth 16 -colorspace gray -alpha set -channel A -fx 0.5 +channel f.psd"},
    {"Psd16Cmyk", "f.psd", "convert src.ppm -depth 16 -colorspace cmyk f.psd"},
    {"DdsDxt1", "f.dds", "convert src.ppm -define dds:compression=dxt1 f.dds"},
    {"DdsDxt5", "f.dds", "convert src.ppm -alpha set -define dds:compression=dxt5 f.dds"},
    {"DdsPlain", "f.dds", "convert src.ppm -define dds:compression=none f.dds"},
    {"JpegBaseline", "f.jpg", "convert src.ppm -quality 90 f.jpg"},
    {"JpegProgressive", "f.jpg", "convert src.ppm -interlace JPEG f.jpg"},
    {"JpegGrey", "f.jpg", "convert src.ppm -colorspace gray f.jpg"},
    {"JpegCmyk", "f.jpg", "convert src.ppm -colorspace cmyk f.jpg"},
    {"JpegSub420", "f.jpg", "convert src.ppm -sampling-factor 2x2 f.jpg"},
    {"JpegRotated6", "f.jpg", "convert src.ppm -orient RightTop f.jpg"},
    {"JpegMirrored2", "f.jpg", "convert src.ppm -orient TopRight f.jpg"},
    {"JpegTransposed5", "f.jpg", "convert src.ppm -orient LeftTop f.jpg"},
    {"JpegTurned3", "f.jpg", "convert src.ppm -orient BottomRight f.jpg"},
    {"TiffPlain", "f.tif", "convert src.ppm -compress none f.tif"},
    {"TiffLzw", "f.tif", "convert src.ppm -compress lzw f.tif"},
    {"TiffZip", "f.tif", "convert src.ppm -compress zip f.tif"},
    {"TiffJpeg", "f.tif", "convert src.ppm -compress jpeg f.tif"},
    {"TiffTiled", "f.tif", "convert src.ppm -define tiff:tile-geometry=16x16 f.tif"},
    {"TiffPlanar", "f.tif", "convert src.ppm -interlace plane f.tif"},
    {"Tiff16", "f.tif", "convert src.ppm -depth 16 f.tif"},
    {"TiffGrey", "f.tif", "convert src.ppm -colorspace gray f.tif"},
    {"TiffPalette", "f.tif", "convert src.ppm -colors 30 -type palette f.tif"},
    {"TiffAlpha", "f.tif", "convert src.ppm -alpha set -channel A -fx 0.5 +channel f.tif"},
    {"TiffRotated", "f.tif", "convert src.ppm -orient RightTop f.tif"},
    {"TiffBottomRight", "f.tif", "convert src.ppm -orient BottomRight f.tif"},
    {"TiffMono", "f.tif", "convert src.ppm -monochrome f.tif"},
    {"WebpLossy", "f.webp", "cwebp -quiet -q 80 src.ppm -o f.webp"},
    {"WebpLossless", "f.webp", "cwebp -quiet -lossless src.ppm -o f.webp"},
    {"WebpAlpha", "f.webp", "convert src.ppm -alpha set -channel A -fx 0.5 +channel f.webp"},
    {"WebpAnimation", "f.webp",
     "convert src.ppm -crop 50%x50%+0+0 +repage a.ppm && cwebp -quiet a.ppm -o a.webp && "
     "cwebp -quiet -lossless src.ppm -o b.webp && webpmux -frame a.webp +100+0+2 -frame b.webp +100 -o f.webp"},
    {"Png", "f.png", "convert src.ppm f.png"},
    {"Bmp", "f.bmp", "convert src.ppm f.bmp"},
};

// Sizes: padded rows, rows split over threads, and pictures one pixel wide or
// high (a turned one steps from row to row where it would step along one).
struct Size {
  int width, height;
};

class MadeFiles : public ::testing::TestWithParam<std::tuple<MadeCase, Size>> {};

TEST_P(MadeFiles, BitmapAloneIsTheFullLoadsBitmapWholeAndCutShort) {
  const MadeCase& c = std::get<0>(GetParam());
  const Size size = std::get<1>(GetParam());
  if (!Shell("command -v convert") || !Shell("command -v cwebp")) GTEST_SKIP() << "ImageMagick or cwebp not installed";
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("swirlwarp_alone_" + std::string(c.name) + std::to_string(size.width) + "x" +
                                                   std::to_string(size.height));
  std::filesystem::create_directories(dir);
  {
    const std::vector<std::uint8_t> src = SourcePpm(size.width, size.height);
    std::ofstream((dir / "src.ppm").string(), std::ios::binary).write(reinterpret_cast<const char*>(src.data()),
                                                                        static_cast<std::streamsize>(src.size()));
  }
  ASSERT_TRUE(Shell("cd '" + dir.string() + "' && " + c.command)) << c.command;
  const std::string path = (dir / c.file).string();
  const std::vector<std::uint8_t> bytes = FileBytes(path);
  ASSERT_FALSE(bytes.empty());
  if (size.width >= 4 && size.height >= 4) {  // (DXT refuses smaller ones; both ways must still agree)
    Image probe;
    ASSERT_TRUE(LoadPictureFile(path, probe).ok) << "the whole file must load";
  }
  ExpectSameLoad(path, "whole");
  for (const double part : {0.05, 0.3, 0.6, 0.9, 0.99}) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * part));
    const TempFile file(cut, Extension(path));
    ExpectSameLoad(file.path(), "cut to " + std::to_string(cut.size()) + " of " + std::to_string(bytes.size()));
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, MadeFiles,
                         ::testing::Combine(::testing::ValuesIn(kMade),
                                            ::testing::Values(Size{37, 25}, Size{613, 409}, Size{1, 7}, Size{6, 1})),
                         [](const ::testing::TestParamInfo<std::tuple<MadeCase, Size>>& info) {
                           const Size size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(size.width) + "x" +
                                  std::to_string(size.height);
                         });

std::vector<std::string> SeedFiles() {
  std::vector<std::string> files;
  const std::filesystem::path root = std::filesystem::path(SWIRLWARP_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The seeds are named for what they hold, not for a format the table knows
// by its extension: each goes under its folder's first extension.
std::string ExtensionOfFolder(const std::string& folder) {
  if (folder == "jpeg") return ".jpg";
  if (folder == "tiff") return ".tif";
  if (folder == "pnm") return ".ppm";
  return "." + folder;
}

TEST(BitmapAloneSeeds, EverySeedFileGivesTheFullLoadsBitmap) {
  const std::vector<std::string> seeds = SeedFiles();
  ASSERT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) {
    const std::string folder = std::filesystem::path(seed).parent_path().filename().string();
    std::string extension = Extension(seed);
    if (extension.empty() || FormatForPath("x" + extension) == nullptr) extension = ExtensionOfFolder(folder);
    const TempFile file(FileBytes(seed), extension);
    ExpectSameLoad(file.path(), seed);
  }
}

// The in-place turn of R, G, B to B, G, R goes four pixels a step: every
// count of the pixels left over, and nothing past the row touched.
TEST(SwapRedBlueInPlaceTest, TurnsEveryPixelAndNothingElse) {
  for (std::uint64_t n = 0; n <= 11; ++n) {
    std::vector<std::uint8_t> row(3 * n + 2), want;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 29 + 1);
    want = row;
    for (std::uint64_t x = 0; x < n; ++x) std::swap(want[3 * x], want[3 * x + 2]);
    SwapRedBlueInPlace(row.data(), n);
    EXPECT_EQ(row, want) << n << " pixels";
  }
}

// A stop asked before the load begins fails it as stopped, leaving the image
// empty, whichever way it loads.
TEST(BitmapAloneSeeds, AStoppedLoadLeavesTheImageEmpty) {
  if (!Shell("command -v convert")) GTEST_SKIP() << "ImageMagick not installed";
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "swirlwarp_alone_stop";
  std::filesystem::create_directories(dir);
  const std::vector<std::uint8_t> src = SourcePpm(1201, 801);
  std::ofstream((dir / "src.ppm").string(), std::ios::binary).write(reinterpret_cast<const char*>(src.data()),
                                                                      static_cast<std::streamsize>(src.size()));
  for (const char* file : {"f.tga", "f.pcx", "f.ppm", "f.psd", "f.dds", "f.jpg", "f.tif", "f.webp", "f.bmp"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(Shell("cd '" + dir.string() + "' && convert src.ppm " + file));
    for (const bool alone : {false, true}) {
      std::atomic<bool> stop{true};
      const StopScope scope(&stop);
      Image image;
      image.bitmapOnly = alone;
      const LoadResult result = LoadPictureFile((dir / file).string(), image);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.reason, "stopped");
      EXPECT_FALSE(image.bitmap);
      EXPECT_FALSE(image.pixels);
      EXPECT_EQ(image.width, 0);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
