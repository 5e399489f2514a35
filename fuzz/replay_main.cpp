// Replays inputs through a fuzz target without libFuzzer, so the targets are
// built and run by every build: each file given (or each file in a folder
// given) is run whole and then cut to every shorter length.
//
//   <target>_replay [--expect-load] file-or-folder...
//
// With --expect-load each whole file must load: the seed corpus holds valid
// pictures only, and a seed that stops loading is a regression.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool expectLoad = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect-load") == 0) {
      expectLoad = true;
      continue;
    }
    std::error_code error;
    const std::filesystem::path given(argv[i]);
    if (std::filesystem::is_directory(given, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(given, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(given);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no input files\n");
    return 2;
  }

  std::size_t runs = 0, failures = 0;
  for (const auto& path : files) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    if (!FuzzLoad(bytes.data(), bytes.size()) && expectLoad) {
      std::fprintf(stderr, "%s: a seed file no longer loads\n", path.c_str());
      ++failures;
    }
    ++runs;
    // Every prefix, in a buffer of exactly its length so that AddressSanitizer
    // sees any read past its end.
    for (std::size_t length = 0; length < bytes.size(); ++length, ++runs) {
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      FuzzLoad(prefix.data(), prefix.size());
    }
  }
  std::printf("replayed %zu inputs from %zu files\n", runs, files.size());
  return failures ? 1 : 0;
}
