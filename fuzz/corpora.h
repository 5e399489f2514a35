// Where the seed files of each format are: a row per read format, its name in
// the table of formats (formats/formats.h) and its folder under fuzz/corpus/.
// Formats that share a reader share a folder, as the three anymaps do.
//
// A new format's row gets its seed folder here. tests/formats check that every
// row with a decode function has a folder and every folder names a row, and
// the replay fails on a row without one, so no format goes unreplayed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "formats/formats.h"

struct FuzzCorpus {
  const char* format;  // a row's name: "ppm"
  const char* folder;  // under fuzz/corpus/: "pnm"
};

using CorpusTable = std::span<const FuzzCorpus>;

// The program's seed folders.
CorpusTable FuzzCorpusTable();

// The seed folder of the row; null when corpora has none for it.
const char* CorpusOf(const PictureFormat& format, CorpusTable corpora = FuzzCorpusTable());

// The seed folders of the table's rows, each once, in the table's order.
std::vector<std::string> FuzzCorpora(FormatTable table = PictureFormats(), CorpusTable corpora = FuzzCorpusTable());

// The first row of the table whose seed files are in corpus; null when none.
const PictureFormat* FormatOfCorpus(const char* corpus, FormatTable table = PictureFormats(),
                                    CorpusTable corpora = FuzzCorpusTable());
