// A load asked for the bitmap alone (Image::bitmapOnly, as the command line,
// the window and the module ask) decodes straight into the bitmap's rows; it
// must give the very bitmap a full load builds from its pixels, byte for byte
// with the row padding, and fail, stop or refuse as that load does, leaving
// the image empty. Every seed file of every format and files written by
// ImageMagick, cut short at several places too, are loaded both ways. The
// memory a direct load writes into is dirtied first, so that a pixel or a
// padding byte it never wrote shows.
#include <gtest/gtest.h>
#include <zlib.h>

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

// Every reader decodes into the bitmap (BMP's loader did before).
bool Direct(const std::string&) { return true; }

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

// A PNG file rewritten after the tool wrote it, so that the load takes
// libpng's way after all: its pixel data again in one IDAT chunk of a 512-byte
// zlib window (a window the rows do not fit), or a text chunk with a bad CRC
// before IEND (a warning to libpng); as written, most go the reader's own way.
// kPaeth: every row filtered again with Paeth (the tool picks its filters
// itself), for the rows unfiltered two and four at once.
enum class Rewrite { kNone, kSmallWindow, kBadTailCrc, kPaeth };

struct MadeCase {
  const char* name;
  const char* file;  // written from src.ppm
  const char* command;
  Rewrite rewrite = Rewrite::kNone;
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

// ImageMagick's PNG: every colour type and depth, palettes with and without
// tRNS, 1, 2 and 4 bits, interlaced or not, in IDAT chunks of 8 KiB (several
// from the middle size on).
const MadeCase kMadePng[] = {
    {"PngRgb8", "f.png", "convert src.ppm PNG24:f.png"},
    {"PngRgb8Interlaced", "f.png", "convert src.ppm -interlace PNG PNG24:f.png"},
    {"PngRgb8Paeth", "f.png", "convert src.ppm PNG24:f.png", Rewrite::kPaeth},
    {"PngRgba8Paeth", "f.png", "convert src.ppm -alpha set -channel A -fx 0.5 +channel PNG32:f.png", Rewrite::kPaeth},
    {"PngRgb16Paeth", "f.png", "convert src.ppm -depth 16 PNG48:f.png", Rewrite::kPaeth},
    {"PngGrey8Paeth", "f.png", "convert src.ppm -colorspace gray -define png:color-type=0 -depth 8 f.png",
     Rewrite::kPaeth},
    {"PngRgb16", "f.png", "convert src.ppm -depth 16 PNG48:f.png"},
    {"PngRgb16Interlaced", "f.png", "convert src.ppm -depth 16 -interlace PNG PNG48:f.png"},
    {"PngRgba8", "f.png", "convert src.ppm -alpha set -channel A -fx 0.5 +channel PNG32:f.png"},
    {"PngRgba16Interlaced", "f.png",
     "convert src.ppm -depth 16 -alpha set -channel A -fx 0.5 +channel -interlace PNG PNG64:f.png"},
    {"PngGrey8", "f.png", "convert src.ppm -colorspace gray -define png:color-type=0 -depth 8 f.png"},
    {"PngGrey16", "f.png", "convert src.ppm -colorspace gray -define png:color-type=0 -depth 16 f.png"},
    {"PngGreyAlpha8", "f.png",
     "convert src.ppm -colorspace gray -alpha set -channel A -fx 0.5 +channel -define png:color-type=4 -depth 8 f.png"},
    {"PngGreyAlpha16Interlaced", "f.png",
     "convert src.ppm -colorspace gray -alpha set -channel A -fx 0.5 +channel -define png:color-type=4 -depth 16 "
     "-interlace PNG f.png"},
    {"PngGrey1", "f.png", "convert src.ppm -monochrome -define png:color-type=0 -define png:bit-depth=1 f.png"},
    {"PngGrey2Interlaced", "f.png",
     "convert src.ppm -colorspace gray -posterize 4 -define png:color-type=0 -define png:bit-depth=2 -interlace PNG f.png"},
    {"PngGrey4", "f.png", "convert src.ppm -colorspace gray -posterize 16 -define png:color-type=0 -define png:bit-depth=4 f.png"},
    {"PngPalette8", "f.png", "convert src.ppm -colors 200 PNG8:f.png"},
    {"PngPalette4", "f.png", "convert src.ppm -colors 12 -define png:bit-depth=4 PNG8:f.png"},
    {"PngPalette2Interlaced", "f.png", "convert src.ppm -colors 4 -define png:bit-depth=2 -interlace PNG PNG8:f.png"},
    {"PngPalette1", "f.png", "convert src.ppm -colors 2 -define png:bit-depth=1 PNG8:f.png"},
    {"PngPaletteTrns", "f.png", "convert src.ppm -colors 40 -alpha set -channel A -fx 'i%3==0?0:1' +channel PNG8:f.png"},
    {"PngPaletteTrnsInterlaced", "f.png",
     "convert src.ppm -colors 40 -alpha set -channel A -fx 'i%3==0?0:1' +channel -interlace PNG PNG8:f.png"},
    {"PngRgb8SmallWindow", "f.png", "convert src.ppm PNG24:f.png", Rewrite::kSmallWindow},
    {"PngGrey8SmallWindow", "f.png", "convert src.ppm -colorspace gray -define png:color-type=0 -depth 8 f.png",
     Rewrite::kSmallWindow},
    {"PngPalette4SmallWindow", "f.png", "convert src.ppm -colors 12 -define png:bit-depth=4 PNG8:f.png",
     Rewrite::kSmallWindow},
    {"PngRgb16BadTailCrc", "f.png", "convert src.ppm -depth 16 PNG48:f.png", Rewrite::kBadTailCrc},
    {"PngRgb8BadTailCrc", "f.png", "convert src.ppm PNG24:f.png", Rewrite::kBadTailCrc},
    {"PngRgb8InterlacedBadTailCrc", "f.png", "convert src.ppm -interlace PNG PNG24:f.png", Rewrite::kBadTailCrc},
};

void Put32(std::vector<std::uint8_t>& d, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(x >> s));
}

std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutChunk(std::vector<std::uint8_t>& f, const char* type, const std::vector<std::uint8_t>& data, bool goodCrc = true) {
  Put32(f, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = f.size();
  f.insert(f.end(), type, type + 4);
  f.insert(f.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, f.data() + from, static_cast<uInt>(f.size() - from)));
  Put32(f, goodCrc ? crc : crc ^ 0x40);
}

int PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of a picture without interlacing (a filter byte and rowBytes each),
// unfiltered and filtered again with Paeth; false if a filter byte is bad.
bool RefilterPaeth(std::vector<std::uint8_t>& rows, std::size_t rowBytes, std::size_t bpp) {
  const std::size_t height = rows.size() / (rowBytes + 1);
  std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* const raw = &rows[y * (rowBytes + 1)];
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
      int predicted = 0;
      switch (raw[0]) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = PaethOf(a, b, c); break;
        default: return false;
      }
      row[i] = static_cast<std::uint8_t>(raw[1 + i] + predicted);
    }
    raw[0] = 4;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
      raw[1 + i] = static_cast<std::uint8_t>(row[i] - PaethOf(a, b, c));
    }
    above.swap(row);
  }
  return true;
}

// The PNG file again as Rewrite says; empty if it is not one.
std::vector<std::uint8_t> Rewritten(const std::vector<std::uint8_t>& png, Rewrite rewrite) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 8), idat;
  std::size_t pos = 8, bpp = 1, rowBytes = 0;
  bool idatWritten = false;
  while (pos + 12 <= png.size()) {
    const std::uint32_t length = Get32(&png[pos]);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(pos + 4), png.begin() + static_cast<std::ptrdiff_t>(pos + 8));
    const std::vector<std::uint8_t> data(png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                                         png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    pos += 12 + length;
    if (type == "IHDR" && length == 13) {
      const unsigned depth = data[8], colourType = data[9];
      const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
      bpp = std::max(1u, channels * depth / 8);
      rowBytes = (std::size_t{Get32(data.data())} * channels * depth + 7) / 8;
      if (rewrite == Rewrite::kPaeth && data[12] != 0) return {};  // not for interlaced pictures
    }
    if (type == "IDAT" && (rewrite == Rewrite::kSmallWindow || rewrite == Rewrite::kPaeth)) {
      idat.insert(idat.end(), data.begin(), data.end());
      continue;
    }
    if (!idat.empty() && !idatWritten) {  // the rows inflated, and deflated again
      std::vector<std::uint8_t> raw(std::size_t{1} << 20);
      z_stream in{};
      if (inflateInit(&in) != Z_OK) return {};
      std::vector<std::uint8_t> rows;
      in.next_in = idat.data();
      in.avail_in = static_cast<uInt>(idat.size());
      int r = Z_OK;
      while (r == Z_OK) {
        in.next_out = raw.data();
        in.avail_out = static_cast<uInt>(raw.size());
        r = inflate(&in, Z_NO_FLUSH);
        rows.insert(rows.end(), raw.data(), raw.data() + (raw.size() - in.avail_out));
      }
      inflateEnd(&in);
      if (r != Z_STREAM_END) return {};
      if (rewrite == Rewrite::kPaeth && !RefilterPaeth(rows, rowBytes, bpp)) return {};
      z_stream deflater{};
      const int windowBits = rewrite == Rewrite::kSmallWindow ? 9 : 15;  // 512 bytes, or 32 KiB
      if (deflateInit2(&deflater, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
      std::vector<std::uint8_t> packed(deflateBound(&deflater, static_cast<uLong>(rows.size())));
      deflater.next_in = rows.data();
      deflater.avail_in = static_cast<uInt>(rows.size());
      deflater.next_out = packed.data();
      deflater.avail_out = static_cast<uInt>(packed.size());
      const int d = deflate(&deflater, Z_FINISH);
      packed.resize(packed.size() - deflater.avail_out);
      deflateEnd(&deflater);
      if (d != Z_STREAM_END) return {};
      PutChunk(out, "IDAT", packed);
      idatWritten = true;
    }
    if (type == "IEND" && rewrite == Rewrite::kBadTailCrc) {
      const std::string text = std::string("Comment") + '\0' + "after the pixels";
      PutChunk(out, "tEXt", std::vector<std::uint8_t>(text.begin(), text.end()), false);
    }
    PutChunk(out, type.c_str(), data);
    if (type == "IEND") return out;
  }
  return {};
}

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
  std::vector<std::uint8_t> bytes = FileBytes(path);
  ASSERT_FALSE(bytes.empty());
  if (c.rewrite != Rewrite::kNone) {
    const Outcome before = Load(path, false, 0);
    bytes = Rewritten(bytes, c.rewrite);
    ASSERT_FALSE(bytes.empty()) << "not a PNG file";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    // The same picture, whichever way it is read now.
    const Outcome after = Load(path, false, 0);
    ASSERT_TRUE(before.result.ok && after.result.ok) << after.result.reason;
    ASSERT_EQ(after.image.bitmap->ByteSize(), before.image.bitmap->ByteSize());
    EXPECT_EQ(std::memcmp(after.image.bitmap->bits.get(), before.image.bitmap->bits.get(), after.image.bitmap->ByteSize()), 0)
        << "the rewritten file shows another picture";
  }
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

// The PNG files at those sizes and at one of over 4 MiB of pixels (read
// with libpng's header, interlaced ones by libpng alone).
INSTANTIATE_TEST_SUITE_P(PngFiles, MadeFiles,
                         ::testing::Combine(::testing::ValuesIn(kMadePng),
                                            ::testing::Values(Size{37, 25}, Size{613, 409}, Size{1, 7}, Size{6, 1},
                                                              Size{1401, 1003})),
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
  for (const char* file : {"f.tga", "f.pcx", "f.ppm", "f.psd", "f.dds", "f.jpg", "f.tif", "f.webp", "f.bmp", "f.png"}) {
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
