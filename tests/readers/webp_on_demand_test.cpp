// The WebP reader reads what the picture needs, never what the RIFF header
// claims: a small picture in a file of nearly 4 GiB (a sparse file, no disk
// used), its bitstream after gigabytes of metadata or followed by them,
// loads reading a few bytes more than the picture's; and a file that
// shrinks under the reader gives an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/read_under_change.h"
#include "readers/fixtures/webp_files.h"
#include "readers/webp_reader.h"
#include "support/pictures.h"

namespace {

using fixture::TempFile;

using fixture::BytesReadSoFar;

// A file laid out as head, then a hole of `gap` zero bytes, then tail.
struct Layout {
  std::vector<std::uint8_t> head;
  std::uint64_t gap = 0;
  std::vector<std::uint8_t> tail;
  std::uint64_t Total() const { return head.size() + gap + tail.size(); }
};

void Write(const TempFile& file, const Layout& layout) {
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(layout.Total())), 0);
  if (layout.tail.empty()) return;
  const int fd = ::open(file.path().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const off_t at = static_cast<off_t>(layout.head.size() + layout.gap);
  EXPECT_EQ(::pwrite(fd, layout.tail.data(), layout.tail.size(), at), static_cast<ssize_t>(layout.tail.size()));
  ::close(fd);
}

constexpr std::uint64_t kHuge = 0xF0000000;  // 3.75 GiB: a RIFF size can claim no more than 4 GiB

void PutLe(std::vector<std::uint8_t>& v, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The file, then zeros, the RIFF size claiming them all.
Layout ThenZeros(std::vector<std::uint8_t> file) {
  fixture::SetRiffTotal(file, file.size() + kHuge);
  return {file, kHuge, {}};
}

// An extended file (VP8X first) with an ICC profile of kHuge bytes after its
// VP8X chunk: a simple still (its bitstream chunk right after the RIFF
// header) is first put in an extended container of its size.
Layout AfterHugeProfile(const std::vector<std::uint8_t>& file, int width, int height) {
  Layout l;
  l.head.assign(file.begin(), file.begin() + 12);
  std::vector<std::uint8_t> rest;
  if (std::memcmp(file.data() + 12, "VP8X", 4) == 0) {
    l.head.insert(l.head.end(), file.begin() + 12, file.begin() + 30);
    l.head[20] |= 0x20;  // an ICC profile follows
    rest.assign(file.begin() + 30, file.end());
  } else {
    l.head.insert(l.head.end(), {'V', 'P', '8', 'X', 10, 0, 0, 0, 0x20, 0, 0, 0});
    PutLe(l.head, width - 1, 3);
    PutLe(l.head, height - 1, 3);
    rest.assign(file.begin() + 12, file.end());
  }
  l.head.insert(l.head.end(), {'I', 'C', 'C', 'P'});
  PutLe(l.head, kHuge, 4);
  l.gap = kHuge;
  l.tail = rest;
  fixture::SetRiffTotal(l.head, l.Total());
  return l;
}

// The chunk of the given tag (the first one after the RIFF header) made to
// claim kHuge bytes, its own bytes followed by zeros; the chunks after it
// follow them.
Layout ChunkClaimingGigabytes(const std::vector<std::uint8_t>& file, const char* tag) {
  std::size_t at = 12;
  while (std::memcmp(file.data() + at, tag, 4) != 0) {
    const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) | (std::uint32_t{file[at + 7]} << 24);
    at += 8 + size + (size & 1);
  }
  const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) | (std::uint32_t{file[at + 7]} << 24);
  const std::size_t end = at + 8 + size + (size & 1);
  Layout l;
  l.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
  for (int i = 0; i < 4; ++i) l.head[at + 4 + i] = static_cast<std::uint8_t>(kHuge >> (8 * i));
  l.gap = kHuge - size;
  l.tail.assign(file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
  fixture::SetRiffTotal(l.head, l.Total());
  return l;
}

struct ClaimCase {
  std::string name;
  std::vector<std::uint8_t> small;  // the picture's own file, decoded for the pixels expected
  Layout layout;
  std::string reason;  // empty when it loads
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

std::vector<ClaimCase> ClaimCases() {
  static const Bitmap a = RandomPicture(61, 43, 3), b = RandomPicture(61, 43, 4);
  const std::vector<std::uint8_t> lossless = fixture::WebpStill(*a, true), lossy = fixture::WebpStill(*a, false);
  const std::vector<std::uint8_t> animation = fixture::WebpAnimation({a.get(), b.get()});
  const std::vector<std::uint8_t> alpha = fixture::WebpLossyWithAlpha(*a);
  // An animation whose only chunk after ANIM is one of kHuge unknown bytes.
  Layout frameless;
  frameless.head = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
  PutLe(frameless.head, 60, 3);
  PutLe(frameless.head, 42, 3);
  frameless.head.insert(frameless.head.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'J', 'U', 'N', 'K'});
  PutLe(frameless.head, kHuge, 4);
  frameless.gap = kHuge;
  fixture::SetRiffTotal(frameless.head, frameless.Total());
  return {
      {"LosslessThenZeros", lossless, ThenZeros(lossless), ""},
      {"LossyThenZeros", lossy, ThenZeros(lossy), ""},
      {"AnimationThenZeros", animation, ThenZeros(animation), ""},
      {"LosslessAfterAHugeProfile", lossless, AfterHugeProfile(lossless, 61, 43), ""},
      {"AnimationAfterAHugeProfile", animation, AfterHugeProfile(animation, 61, 43), ""},
      // A bitstream chunk claiming gigabytes: the lossless decoder would wait
      // for an eighth of them before it begins.
      {"LosslessChunkClaimingGigabytes", lossless, ChunkClaimingGigabytes(lossless, "VP8L"), ""},
      {"LossyChunkClaimingGigabytes", lossy, ChunkClaimingGigabytes(lossy, "VP8 "), ""},
      {"AlphaChunkClaimingGigabytes", alpha, ChunkClaimingGigabytes(alpha, "ALPH"), ""},
      {"AnimationWithoutFrames", {}, frameless, "WebP: damaged or cut-short animation"},
  };
}

class WebpClaimTable : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(WebpClaimTable, ReadsWhatThePictureNeedsNotWhatTheRiffSizeClaims) {
  const ClaimCase& c = GetParam();
  TempFile file(c.layout.head, ".webp");
  Write(file, c.layout);
  ASSERT_GT(c.layout.Total(), kHuge);
  WebpReader reader;
  Image image;
  const std::uint64_t before = BytesReadSoFar();
  const int ok = reader.LoadWebp(image, file.path().c_str());
  const std::uint64_t read = BytesReadSoFar() - before;
  // The picture's bytes and one piece handed to the decoder (1 MiB), no more.
  EXPECT_LT(read, std::uint64_t{4} << 20) << "of a file of " << c.layout.Total() << " bytes";
  if (!c.reason.empty()) {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(reader.Reason(), c.reason);
    fixture::ExpectEmpty(image);
    return;
  }
  ASSERT_EQ(ok, 1) << reader.Reason();
  WebpReader whole;
  Image want;
  ASSERT_EQ(whole.DecodeWebp(want, c.small.data(), c.small.size()), 1) << whole.Reason();
  ASSERT_EQ(image.width, want.width);
  ASSERT_EQ(image.height, want.height);
  EXPECT_EQ(std::memcmp(image.pixels.get(), want.pixels.get(), static_cast<std::size_t>(want.byteCount)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sparse, WebpClaimTable, ::testing::ValuesIn(ClaimCases()),
                         [](const auto& info) { return info.param.name; });

// A lossy WebP truncated under the reader, at various moments of its decode:
// the load either finished first or fails; the process never dies.
TEST(WebpOnDemandTest, AFileTruncatedWhileReadFailsCleanly) {
  const Bitmap picture = RandomPicture(2048, 2048, 9);
  const std::vector<std::uint8_t> webp = fixture::WebpStill(*picture, false, 100);  // some MB, incompressible
  // Cut while read, or before it opened: then the file is only short.
  fixture::TruncateWhileLoading(webp, ".webp", 2048, &WebpReader::LoadWebp,
                                {"WebP: cannot read the whole file", "WebP: file cut short"});
}

}  // namespace
