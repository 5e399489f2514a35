/*
 * Decodes the fuzzer's bytes twice, once through the reader and once with the loader alone, and
 * aborts unless both give the same size and colours. A failed decode ends after the outcome check,
 * so the comparison runs only on pictures that loaded.
 */
#include "fuzz/fuzz_check.h"
#include "platform/bmp_loader.h"
#include "readers/image_reader.h"

int FuzzLoad(const std::uint8_t* data, std::size_t size) {
  ImageReader reader;
  Image image;
  const int ok = reader.DecodeBmp(image, data, size);
  CheckLoadOutcome(ok, image, reader.Reason());
  if (!ok) return 0;
  FuzzRequire(image.bitsPerPixel == 32, "BMP pixels are not the 32-bit copy of the bitmap");
  // The loader's own surface: one of the depths it promises, of the same size.
  Bitmap loaded = DecodeBmpImage(data, size, std::uint64_t{1} << 28);
  FuzzRequire(loaded != nullptr, "the loader failed where the reader succeeded");
  const int bits = loaded->bitsPerPixel;
  FuzzRequire(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32,
              "the loader gave an unexpected depth");
  FuzzRequire(loaded->width == image.width && loaded->height == image.height, "the loader's size differs");
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // CheckLoadOutcome has shown image.bitmap to be 24-bit, while loaded keeps its own depth, so
      // colours are compared pixel by pixel rather than memory.
      FuzzRequire(GetPixel(*image.bitmap, x, y) == GetPixelAnyDepth(*loaded, x, y),
                  "the 24-bit picture differs from the loader's surface");
    }
  }
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzLoad(data, size);
  return 0;
}
