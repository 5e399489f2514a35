// The libFuzzer entry for one format, chosen when it is built
// (-DSWIRLWARP_FUZZ_CORPUS="tga").
#include "fuzz/corpora.h"
#include "fuzz/fuzz_check.h"

namespace {

const PictureFormat& TargetFormat() {
  const PictureFormat* format = FormatOfCorpus(SWIRLWARP_FUZZ_CORPUS);
  FuzzRequire(format != nullptr, "no format with this target's corpus");
  return *format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PictureFormat& format = TargetFormat();
  FuzzLoad(format, data, size);
  return 0;
}
