// Windows bitmap reader. The file is not parsed here: the BMP loader (our
// stand-in for the platform's image loader) reads it into a surface of the
// file's depth, ConvertTo24 brings that to 24 bits and ExtractPixels copies it
// into the record as 32-bit R, G, B, 255 pixels (not when the caller asks for
// the bitmap alone: a copy of 4 bytes a pixel beside it that it would free
// unread). The file buffer is not used.
#include <utility>

#include "image/dib.h"
#include "readers/bmp_loader.h"
#include "readers/bmp_reader.h"
#include "readers/reader_limits.h"

int BmpReader::LoadBmp(Image& image, const char* path) noexcept {
  ClearReason();
  if (!path) return Fail("no file name");
  if (image.pixels || image.bitmap) return Fail("BMP: the target image is not empty");
  image.Reset();
  BmpLoadError error;
  Bitmap loaded = LoadBmpImage(path, kMaxPixels, &error);
  if (!loaded) return StopRequested() ? Fail("%s", kStopped) : Fail("%s", error.text);
  return FinishBmp(image, std::move(loaded));
}

int BmpReader::DecodeBmp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  ClearReason();
  if (image.pixels || image.bitmap) return Fail("BMP: the target image is not empty");
  image.Reset();
  BmpLoadError error;
  Bitmap loaded = DecodeBmpImage(bytes, size, kMaxPixels, &error);
  if (!loaded) return StopRequested() ? Fail("%s", kStopped) : Fail("%s", error.text);
  return FinishBmp(image, std::move(loaded));
}

// Takes the loader's surface; 0 leaves the image empty. A stopped load
// (bands skipped, codes left unread) is thrown away.
int BmpReader::FinishBmp(Image& image, Bitmap loaded) noexcept {
  if (StopRequested()) {
    image.Reset();
    return Fail("%s", kStopped);
  }
  image.bitmap = ConvertTo24(std::move(loaded));
  if (image.bitmap && image.bitmapOnly) {
    image.width = image.bitmap->width;  // the picture's size, as after a full load
    image.height = image.bitmap->height;
    return 1;
  }
  if (!image.bitmap || !image.ExtractPixels()) {
    image.Reset();
    return Fail("%s", kOutOfMemory);
  }
  return 1;
}
