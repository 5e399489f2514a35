// The checks the fuzz replay and the fuzzers run on every decode: those of
// every format, then what a format promises besides.
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "readers/bmp_loader.h"
#include "readers/png_reader.h"
#include "writers/png_writer.h"

namespace {

// The BMP reader hands over the loader's surface as 32-bit pixels: the
// loader's own surface has one of the depths it promises, the same size and
// the same colours.
void CheckBmp(const std::uint8_t* data, std::size_t size, const Image& image) {
  FuzzRequire(image.bitsPerPixel == 32, "BMP pixels are not the 32-bit copy of the bitmap");
  Bitmap loaded = DecodeBmpImage(data, size, std::uint64_t{1} << 28);
  FuzzRequire(loaded != nullptr, "the loader failed where the reader succeeded");
  const int bits = loaded->bitsPerPixel;
  FuzzRequire(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32,
              "the loader gave an unexpected depth");
  FuzzRequire(loaded->width == image.width && loaded->height == image.height, "the loader's size differs");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      FuzzRequire(GetPixel(*image.bitmap, x, y) == GetPixelAnyDepth(*loaded, x, y),
                  "the 24-bit picture differs from the loader's surface");
    }
  }
}

// Every other reader gives 24-bit pixels.
void CheckParsed(const std::uint8_t*, std::size_t, const Image& image) {
  FuzzRequire(image.bitsPerPixel == 24, "the reader's pixels are not 24 bits");
}

struct ExtraCheck {
  const char* format;  // the row's name
  void (*check)(const std::uint8_t*, std::size_t, const Image&);
};

// Whatever a reader loads, written as PNG and read back, gives the very pixels.
void CheckPngRoundTrip(const Image& image) {
  EncodedFile file;
  std::string why;
  FuzzRequire(EncodePng(*image.bitmap, file, why), "the PNG writer refused a loaded picture");
  const std::vector<std::uint8_t> png = file.Joined();
  PngReader reader;
  Image back;
  FuzzRequire(reader.DecodePng(back, png.data(), png.size()) == 1, "the PNG written does not read back");
  FuzzRequire(back.bitmap->ByteSize() == image.bitmap->ByteSize() &&
                  std::memcmp(back.bitmap->bits.get(), image.bitmap->bits.get(), image.bitmap->ByteSize()) == 0,
              "the PNG written reads back to other pixels");
}

constexpr ExtraCheck kExtraChecks[] = {{"bmp", CheckBmp}};

// A load asked for the bitmap alone gives the same outcome and reason and
// the very bitmap (row padding too); the program's own readers decode
// straight into it and keep no pixels (a row added to a table, as the
// tests' own, may build its bitmap from pixels).
bool ProgramReader(const PictureFormat& format) {
  for (const PictureFormat& row : PictureFormats())
    if (row.decode == format.decode) return true;
  return false;
}

void CheckBitmapAlone(const PictureFormat& format, const std::uint8_t* data, std::size_t size,
                      const LoadResult& full, const Image& fullImage) {
  Image alone;
  alone.bitmapOnly = true;
  const LoadResult result = format.decode(data, size, alone);
  FuzzRequire(result.ok == full.ok && result.reason == full.reason, "the bitmap alone loads otherwise");
  if (!result.ok) {
    FuzzRequire(!alone.pixels && !alone.bitmap, "a failed load of the bitmap alone left pixels or a bitmap");
    return;
  }
  FuzzRequire(!alone.pixels || !ProgramReader(format), "the bitmap alone came with a second copy of the picture");
  const Surface& a = *alone.bitmap;
  const Surface& f = *fullImage.bitmap;
  FuzzRequire(a.width == f.width && a.height == f.height && a.stride == f.stride && a.bitsPerPixel == f.bitsPerPixel &&
                  std::memcmp(a.bits.get(), f.bits.get(), a.ByteSize()) == 0,
              "the bitmap alone differs from the full load's");
}

}  // namespace

int FuzzLoad(const PictureFormat& format, const std::uint8_t* data, std::size_t size) {
  Image image;
  const LoadResult result = format.decode(data, size, image);
  CheckLoadOutcome(result.ok, image, result.reason.c_str());
  CheckBitmapAlone(format, data, size, result, image);
  if (!result.ok) return 0;
  auto check = CheckParsed;
  for (const ExtraCheck& extra : kExtraChecks) {
    if (std::strcmp(extra.format, format.name) == 0) check = extra.check;
  }
  check(data, size, image);
  CheckPngRoundTrip(image);
  return 1;
}
