// Runs the fuzz replay:
//
//   fuzz_replay [--expect-load] CORPUS_ROOT         every format of the table on CORPUS_ROOT/<corpus>/
//   fuzz_replay --format CORPUS file-or-folder...   the files given, through that corpus's reader
//
// With --expect-load each whole file must load.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/corpora.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/replay.h"

int main(int argc, char** argv) {
  bool expectLoad = false;
  const char* corpus = nullptr;
  std::vector<std::filesystem::path> given;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect-load") == 0) {
      expectLoad = true;
    } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      // Steps past the value so that it is not also taken as a path. A --format that ends the
      // command line has no value and falls through to the paths.
      corpus = argv[++i];
    } else {
      given.emplace_back(argv[i]);
    }
  }
  // Without --format the single path is the corpus root; with it, one or more files or folders are
  // accepted.
  if (given.empty() || (!corpus && given.size() != 1)) {
    std::fprintf(stderr, "usage: fuzz_replay [--expect-load] CORPUS_ROOT | --format CORPUS FILE...\n");
    return 2;
  }

  ReplayReport report;
  if (!corpus) {
    report = ReplayTable(PictureFormats(), given.front(), expectLoad);
  } else {
    // For a shared folder such as "pnm" this is the first row that names it, which is enough
    // because those formats share one reader.
    const PictureFormat* format = FormatOfCorpus(corpus);
    if (!format) {
      std::fprintf(stderr, "no format with the corpus %s\n", corpus);
      return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& path : given) {
      std::error_code error;
      // A path that does not exist is not a directory, so it joins the files and ReplayFiles
      // reports it as unreadable.
      if (std::filesystem::is_directory(path, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
          if (entry.is_regular_file()) files.push_back(entry.path());
        }
      } else {
        files.push_back(path);
      }
    }
    ReplayFiles(*format, files, expectLoad, report);
  }
  for (const std::string& line : report.failures) std::fprintf(stderr, "%s\n", line.c_str());
  std::printf("replayed %zu inputs from %zu files\n", report.runs, report.files);
  // Exits with 0 when no failure was recorded and 1 otherwise; 2 is kept for a wrong command line
  // or an unknown corpus.
  return report.failures.empty() ? 0 : 1;
}
