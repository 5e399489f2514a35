// The frame shared by every reader that parses the file itself.
#include "readers/image_reader.h"

#include <cstdarg>
#include <cstdio>

#include "base/split_over_threads.h"
#include "readers/reader_limits.h"

int ImageReader::Fail(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  return 0;
}

int ImageReader::CheckPictureSize(const char* format, std::uint64_t width, std::uint64_t height) noexcept {
  if (PictureSizeAllowed(width, height)) return 1;
  return Fail("%s: %s (%llu x %llu)", format, kTooLarge, static_cast<unsigned long long>(width),
              static_cast<unsigned long long>(height));
}

int ImageReader::CheckBytes(const char* shortText, std::uint64_t have, std::uint64_t need, bool atLeast) noexcept {
  if (have >= need) return 1;
  return Fail("%s (%llu bytes, %s%llu needed)", shortText, static_cast<unsigned long long>(have),
              atLeast ? "at least " : "", static_cast<unsigned long long>(need));
}

int ImageReader::BeginLoadOnDemand(Image& image, const char* path) noexcept {
  reason[0] = '\0';
  image.Reset();
  if (!path) return Fail("no file name");
  const char* why = "cannot open the file";
  if (!buffer.OpenFile(path, &why)) return Fail("%s", why);
  return 1;
}

int ImageReader::BeginDecode(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  reason[0] = '\0';
  image.Reset();
  if (!bytes && size) return Fail("no data");
  if (!buffer.LoadBytes(bytes, size)) return Fail("%s", kOutOfMemory);
  return 1;
}

int ImageReader::Finish(Image& image, int parsed) noexcept {
  buffer.Release();  // the file's bytes are gone before the bitmap is built
  // Whatever a stopped parse ended with (bands skipped, a loop left early),
  // it is thrown away and said to be stopped.
  if (StopRequested()) {
    image.Reset();
    return Fail("%s", kStopped);
  }
  if (!parsed) {
    image.Reset();
    return 0;
  }
  if (image.bitmap || image.BuildBitmap()) return 1;  // a reader may have built it while decoding
  image.Reset();
  return Fail("%s", kOutOfMemory);
}

void ImageReader::SetPixelFields(Image& image, std::uint32_t width, std::uint32_t height) noexcept {
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);
  image.bitsPerPixel = 24;
  image.stride = static_cast<std::int32_t>(3ull * width);
  image.byteCount = static_cast<std::int32_t>(3ull * width * height);
  image.rowPadding = 0;
  image.isBottomUp = 0;
}

int ImageReader::AllocatePixels(Image& image, std::uint32_t width, std::uint32_t height) noexcept {
  SetPixelFields(image, width, height);
  image.pixels = AllocZeroed(3ull * width * height);
  if (!image.pixels) return Fail("%s", kOutOfMemory);
  return 1;
}
