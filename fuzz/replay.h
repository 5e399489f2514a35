// Replays seed files through the readers without libFuzzer, so that every
// build runs them: each file whole and then cut to every shorter length.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "fuzz/corpora.h"

struct ReplayReport {
  std::size_t runs = 0;
  std::size_t files = 0;
  std::vector<std::string> failures;  // a line each
};

// Replays files through format's reader. With expectLoad each whole file
// must load: the seed corpus holds valid pictures only.
void ReplayFiles(const PictureFormat& format, const std::vector<std::filesystem::path>& files, bool expectLoad,
                 ReplayReport& report);

// Replays root/<corpus>/ for every corpus of the table's rows; a row with a
// decode function but no seed folder in corpora, or a corpus without seed
// files, is a failure, so that no format goes without its replay.
ReplayReport ReplayTable(FormatTable table, const std::filesystem::path& root, bool expectLoad,
                         CorpusTable corpora = FuzzCorpusTable());
