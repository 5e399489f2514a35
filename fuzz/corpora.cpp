/*
 * Links rows of the table of formats to seed folders by comparing names, in both directions. Both
 * directions go through CorpusOf and stop at the first match, so a folder shared by several
 * formats leads back to the earliest of their rows in the table.
 */
#include "fuzz/corpora.h"

#include <cstring>

namespace {

// In the table of formats' order.
constexpr FuzzCorpus kCorpora[] = {
    {"bmp", "bmp"}, {"tga", "tga"}, {"pcx", "pcx"}, {"psd", "psd"}, {"dds", "dds"},
    // The anymaps share one reader, which goes by the file's magic.
    {"ppm", "pnm"}, {"pgm", "pnm"}, {"pbm", "pnm"},
    {"png", "png"}, {"jpeg", "jpeg"}, {"tiff", "tiff"}, {"webp", "webp"},
};

}  // namespace

CorpusTable FuzzCorpusTable() { return kCorpora; }

const char* CorpusOf(const PictureFormat& format, CorpusTable corpora) {
  for (const FuzzCorpus& c : corpora) {
    if (std::strcmp(c.format, format.name) == 0) return c.folder;
  }
  return nullptr;
}

std::vector<std::string> FuzzCorpora(FormatTable table, CorpusTable corpora) {
  std::vector<std::string> folders;
  for (const PictureFormat& format : table) {
    const char* folder = CorpusOf(format, corpora);
    if (!folder) continue;
    bool seen = false;
    // f is a std::string, so == compares the text, not the pointers. The ppm, pgm and pbm rows
    // thus add "pnm" once.
    for (const std::string& f : folders) seen = seen || f == folder;
    if (!seen) folders.emplace_back(folder);
  }
  return folders;
}

const PictureFormat* FormatOfCorpus(const char* corpus, FormatTable table, CorpusTable corpora) {
  for (const PictureFormat& format : table) {
    const char* folder = CorpusOf(format, corpora);
    if (folder && std::strcmp(folder, corpus) == 0) return &format;
  }
  return nullptr;
}
