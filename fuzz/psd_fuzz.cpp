/*
 * Feeds the fuzzer's bytes to the PSD decoder and aborts on an inconsistent outcome or, after a
 * successful load, on pixels that are not 24-bit.
 */
#include "fuzz/fuzz_check.h"
#include "readers/image_reader.h"

int FuzzLoad(const std::uint8_t* data, std::size_t size) {
  ImageReader reader;
  Image image;
  const int ok = reader.DecodePsd(image, data, size);
  CheckLoadOutcome(ok, image, reader.Reason());
  if (ok) FuzzRequire(image.bitsPerPixel == 24, "PSD pixels are not 24 bits");
  return ok;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzLoad(data, size);
  return 0;
}
