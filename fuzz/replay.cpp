/*
 * Runs seed files and their truncations through FuzzLoad. ReplayTable reports rows without a
 * folder, then gathers each folder's files and passes them to ReplayFiles, which adds to the same
 * report. Missing or unreadable files are collected as failures and the run goes on, whereas a
 * broken check inside FuzzLoad aborts the process.
 */
#include "fuzz/replay.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_check.h"

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

void ReplayFiles(const PictureFormat& format, const std::vector<std::filesystem::path>& files, bool expectLoad,
                 ReplayReport& report) {
  for (const auto& path : files) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
      report.failures.push_back(path.string() + ": cannot read the file");
      continue;
    }
    ++report.files;
    if (!FuzzLoad(format, bytes.data(), bytes.size()) && expectLoad) {
      report.failures.push_back(path.string() + ": a seed file no longer loads");
    }
    // Counts the whole file; the loop adds one run per shorter length, so a 100-byte file makes
    // 101 runs.
    ++report.runs;
    // Every prefix, in a buffer of exactly its length so that AddressSanitizer
    // sees any read past its end.
    for (std::size_t length = 0; length < bytes.size(); ++length, ++report.runs) {
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      // The result is ignored because a cut file may load or fail; only FuzzLoad's own checks
      // matter here.
      FuzzLoad(format, prefix.data(), prefix.size());
    }
  }
}

ReplayReport ReplayTable(FormatTable table, const std::filesystem::path& root, bool expectLoad,
                         CorpusTable corpora) {
  ReplayReport report;
  for (const PictureFormat& format : table) {
    if (format.decode && !CorpusOf(format, corpora)) {
      report.failures.push_back(std::string(format.name) + ": no seed folder in the table of fuzz corpora");
    }
  }
  for (const std::string& corpus : FuzzCorpora(table, corpora)) {
    // Not null: the folder came from a row of this same table and corpora.
    const PictureFormat* format = FormatOfCorpus(corpus.c_str(), table, corpora);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and is reported below as having no seed files.
    for (const auto& entry : std::filesystem::directory_iterator(root / corpus, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the replay order repeatable.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      report.failures.push_back((root / corpus).string() + ": no seed files for " + format->name);
      continue;
    }
    ReplayFiles(*format, files, expectLoad, report);
  }
  return report;
}
