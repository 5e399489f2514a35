// Windows bitmap reader. The file is not parsed here: the BMP loader (our
// stand-in for the platform's image loader) reads it into a surface of the
// file's depth, ConvertTo24 brings that to 24 bits and ExtractPixels copies it
// into the record as 32-bit R, G, B, 255 pixels (not when the caller asks for
// the bitmap alone: a copy of 4 bytes a pixel beside it that it would free
// unread). The file buffer is not used.
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "image/dib.h"
#include "readers/bmp_loader.h"
#include "readers/bmp_reader.h"
#include "readers/reader_limits.h"

namespace {

// The file header (14 bytes) and an info header of 56 bytes or more, which
// holds the alpha mask at its byte 52.
constexpr std::size_t kAlphaHeaderBytes = 14 + 56;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The alpha mask of a 16- or 32-bit picture whose header gives one
// (contiguous, not 0, within the pixel); 0 when there is none.
std::uint32_t AlphaMaskOf(const std::uint8_t* header, std::size_t bytes) {
  if (!header || bytes < kAlphaHeaderBytes) return 0;
  const std::uint32_t infoSize = Le32(header + 14);
  const unsigned bitCount = header[28] | (header[29] << 8);
  if (infoSize < 56 || infoSize == 64 || (bitCount != 16 && bitCount != 32)) return 0;  // 64: OS/2's, without masks
  const std::uint32_t mask = Le32(header + 14 + 52);
  if (mask == 0 || (bitCount == 16 && mask > 0xFFFF)) return 0;
  const std::uint32_t m = mask >> std::countr_zero(mask);
  return (m & (m + 1)) == 0 ? mask : 0;
}

// The depths whose pixels may hold an alpha field.
bool HasAlphaDepth(const Surface& s) { return s.bitsPerPixel == 16 || s.bitsPerPixel == 32; }

}  // namespace

int BmpReader::LoadBmp(Image& image, const char* path) noexcept {
  ClearReason();
  if (!path) return Fail("no file name");
  if (image.pixels || image.bitmap) return Fail("BMP: the target image is not empty");
  image.Reset();
  BmpLoadError error;
  Bitmap loaded = LoadBmpImage(path, kMaxPixels, &error);
  if (!loaded) return StopRequested() ? Fail("%s", kStopped) : Fail("%s", error.text);
  std::uint8_t header[kAlphaHeaderBytes] = {};
  std::size_t headerBytes = 0;
  if (image.keepSamples && HasAlphaDepth(*loaded)) {
    if (std::FILE* f = std::fopen(path, "rb")) {
      headerBytes = std::fread(header, 1, sizeof header, f);
      std::fclose(f);
    }
  }
  return FinishBmp(image, std::move(loaded), header, headerBytes);
}

int BmpReader::DecodeBmp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  ClearReason();
  if (image.pixels || image.bitmap) return Fail("BMP: the target image is not empty");
  image.Reset();
  BmpLoadError error;
  Bitmap loaded = DecodeBmpImage(bytes, size, kMaxPixels, &error);
  if (!loaded) return StopRequested() ? Fail("%s", kStopped) : Fail("%s", error.text);
  return FinishBmp(image, std::move(loaded), bytes, size);
}

// Takes the loader's surface; 0 leaves the image empty. A stopped load
// (bands skipped, codes left unread) is thrown away.
int BmpReader::FinishBmp(Image& image, Bitmap loaded, const std::uint8_t* header, std::size_t headerBytes) noexcept {
  if (StopRequested()) {
    image.Reset();
    return Fail("%s", kStopped);
  }
  // Asked for the file's samples, a 16- or 32-bit picture with an alpha mask
  // keeps its alpha: R, G, B from the bitmap, A from the stored pixels (the
  // field scaled to 0..255, rounded), top row first.
  const std::uint32_t alphaMask = image.keepSamples && HasAlphaDepth(*loaded) ? AlphaMaskOf(header, headerBytes) : 0;
  if (alphaMask) {
    const int w = loaded->width, h = loaded->height;
    if (!image.samples.Allocate(SampleType::U8, 4, w, h)) {
      image.Reset();
      return Fail("%s", kOutOfMemory);
    }
    const int shift = std::countr_zero(alphaMask);
    const std::uint32_t top = alphaMask >> shift;
    const int step = loaded->bitsPerPixel / 8;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* in = loaded->PictureRow(y);
      std::uint8_t* out = image.samples.Row(y);
      for (int x = 0; x < w; ++x, in += step, out += 4) {
        std::uint32_t v = step == 4 ? Le32(in) : std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8);
        const std::uint32_t a = (v & alphaMask) >> shift;
        out[3] = static_cast<std::uint8_t>(top == 255 ? a : (a * 255 + top / 2) / top);
      }
    }
  }
  image.bitmap = ConvertTo24(std::move(loaded));
  if (alphaMask && image.bitmap) {
    for (int y = 0; y < image.bitmap->height; ++y) {
      const std::uint8_t* in = image.bitmap->PictureRow(y);
      std::uint8_t* out = image.samples.Row(y);
      for (int x = 0; x < image.bitmap->width; ++x, in += 3, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
    image.width = image.bitmap->width;  // the samples and the bitmap are the copies kept
    image.height = image.bitmap->height;
    return 1;
  }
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
