// The libFuzzer entry for one format, chosen when it is built
// (-DSWIRLWARP_FUZZ_CORPUS="tga").
#include <cstring>

#include "fuzz/fuzz_check.h"

namespace {

const PictureFormat& TargetFormat() {
  for (const PictureFormat& f : PictureFormats()) {
    if (std::strcmp(f.fuzzCorpus, SWIRLWARP_FUZZ_CORPUS) == 0) return f;
  }
  FuzzRequire(false, "no format with this target's corpus");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PictureFormat& format = TargetFormat();
  FuzzLoad(format, data, size);
  return 0;
}
