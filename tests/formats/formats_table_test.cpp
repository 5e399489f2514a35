// Walks the table of formats: every row's extensions open a file, and every
// list built from the table (the open and save dialogs', the CLI's help, the
// fuzz replay) holds the row. A table with a test-only row shows that a new
// row needs nothing else but its seed folder in the table of fuzz corpora,
// and that the replay fails without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "formats/formats.h"
#include "fuzz/corpora.h"
#include "fuzz/replay.h"
#include "image/dib.h"
#include "readers/fixtures/fixture_bytes.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = SWIRLWARP_CORPUS_DIR;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Seeds(const std::string& corpus) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kCorpus / corpus, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The extensions the CLI's help names, from its sentence about inputs.
std::vector<std::string> HelpExtensions(const std::string& help) {
  std::string text = help;
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::string lead = "Inputs are read by the extension of their name: ";
  const std::size_t start = text.find(lead);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find('.', start + lead.size());
  std::string list = text.substr(start + lead.size(), end - start - lead.size());
  std::vector<std::string> extensions;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(", ", at);
    if (comma == std::string::npos) comma = list.size();
    extensions.push_back(list.substr(at, comma - at));
    at = comma + 2;
  }
  return extensions;
}

bool HasFilter(const std::vector<DialogFilter>& filters, const PictureFormat& format) {
  for (const DialogFilter& f : filters) {
    if (f.description == format.description && f.patterns == format.patterns) return true;
  }
  return false;
}

// The save dialog shows a row's own save texts where it has them.
bool HasSaveFilter(const std::vector<DialogFilter>& filters, const PictureFormat& format) {
  PictureFormat save = format;
  if (format.saveDescription) save.description = format.saveDescription;
  if (format.savePatterns) save.patterns = format.savePatterns;
  return HasFilter(filters, save);
}

// What every list built from table must say about each of its rows.
void ExpectEveryListHoldsEveryRow(FormatTable table, CorpusTable corpusTable = FuzzCorpusTable()) {
  const std::vector<DialogFilter> open = OpenDialogFilters(table);
  ASSERT_GE(open.size(), 2u);
  const std::vector<std::string> help = HelpExtensions(UsageText(table));
  const std::vector<std::string> corpora = FuzzCorpora(table, corpusTable);
  for (const PictureFormat& format : table) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(HasFilter(open, format));
    EXPECT_EQ(HasSaveFilter(SaveDialogFilters(table), format), format.write != nullptr);
    EXPECT_EQ(WrittenFormatNamed(format.name, table) == &format, format.write != nullptr);
    const char* corpus = CorpusOf(format, corpusTable);
    ASSERT_NE(corpus, nullptr);
    EXPECT_NE(std::find(corpora.begin(), corpora.end(), corpus), corpora.end());
    const std::vector<std::string> extensions = ExtensionsOf(format);
    ASSERT_FALSE(extensions.empty());
    for (const std::string& e : extensions) {
      EXPECT_EQ(FormatForPath("a/b." + e, table), &format) << e;
      EXPECT_EQ(FormatForPath("B." + Upper(e), table), &format) << e;
      EXPECT_NE(open.front().patterns.find("*." + e), std::string::npos) << e;
      EXPECT_NE(open.front().description.find("*." + e), std::string::npos) << e;
      EXPECT_NE(std::find(help.begin(), help.end(), e), help.end()) << e;
    }
  }
  // Each entry of the save dialog stands for the row it shows.
  const std::vector<DialogFilter> save = SaveDialogFilters(table);
  for (std::size_t i = 0; i < save.size(); ++i) {
    const PictureFormat* row = SaveDialogFormat(i + 1, table);
    ASSERT_NE(row, nullptr) << "entry " << i + 1;
    EXPECT_TRUE(HasSaveFilter({save[i]}, *row)) << "entry " << i + 1 << ": " << row->name;
  }
  EXPECT_EQ(SaveDialogFormat(0, table), nullptr);
  EXPECT_EQ(SaveDialogFormat(save.size() + 1, table), nullptr);
}

TEST(FormatsTableTest, EveryRowOpensItsSeedFilesByEachOfItsExtensions) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(format.name);
    const char* corpus = CorpusOf(format);
    ASSERT_NE(corpus, nullptr);
    const std::vector<fs::path> seeds = Seeds(corpus);
    ASSERT_FALSE(seeds.empty()) << "no seed files in " << (kCorpus / corpus);
    for (const std::string& e : ExtensionsOf(format)) {
      for (const std::string& spelled : {e, Upper(e)}) {
        fixture::TempFile file(ReadBytes(seeds.front()), "." + spelled);
        Image image;
        const LoadResult r = LoadPictureFile(file.path(), image);
        EXPECT_EQ(r.ok, 1) << spelled << ": " << r.reason;
        EXPECT_TRUE(image.bitmap) << spelled;
      }
    }
  }
}

TEST(FormatsTableTest, EveryListHoldsEveryRow) { ExpectEveryListHoldsEveryRow(PictureFormats()); }

TEST(FormatsTableTest, EveryRowHasAFuzzReplayThatLoadsItsSeeds) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(format.name);
    const ReplayReport report = ReplayTable(FormatTable(&format, 1), kCorpus, true);
    EXPECT_TRUE(report.failures.empty()) << report.failures.front();
    ASSERT_NE(CorpusOf(format), nullptr);
    EXPECT_EQ(report.files, Seeds(CorpusOf(format)).size());
  }
}

// The table of fuzz corpora agrees with the table of formats and with the
// folders under fuzz/corpus/: no read row without seeds, and no entry or
// folder that the replay would pass over.
TEST(FormatsTableTest, EveryReadRowHasASeedFolderAndEveryFolderNamesARow) {
  for (const PictureFormat& format : PictureFormats()) {
    if (!format.decode) continue;
    SCOPED_TRACE(format.name);
    const char* corpus = CorpusOf(format);
    ASSERT_NE(corpus, nullptr) << "no seed folder in the table of fuzz corpora";
    EXPECT_TRUE(fs::is_directory(kCorpus / corpus)) << (kCorpus / corpus);
  }
  std::vector<std::string> named;
  for (const FuzzCorpus& entry : FuzzCorpusTable()) {
    SCOPED_TRACE(entry.format);
    const PictureFormat* row = nullptr;
    for (const PictureFormat& format : PictureFormats()) {
      if (entry.format == std::string(format.name)) row = &format;
    }
    ASSERT_NE(row, nullptr) << "the entry names no row of the table of formats";
    EXPECT_NE(row->decode, nullptr);
    // The first entry of a row is the one used: a second would never be.
    EXPECT_EQ(CorpusOf(*row), entry.folder) << "a second entry for the row";
    named.emplace_back(entry.folder);
  }
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (!entry.is_directory()) continue;
    ++folders;
    const std::string folder = entry.path().filename().string();
    EXPECT_NE(std::find(named.begin(), named.end(), folder), named.end()) << folder << " names no format";
    EXPECT_NE(FormatOfCorpus(folder.c_str()), nullptr) << folder;
  }
  EXPECT_EQ(folders, FuzzCorpora().size());
}

// The texts the dialogs and the help showed before the table: the table must
// give them back word for word.
TEST(FormatsTableTest, TheListsAreTheProgramsOwnTexts) {
  const std::vector<DialogFilter> open = OpenDialogFilters();
  const std::vector<std::pair<std::string, std::string>> expected = {
      // Changed on purpose: "Supported files" names the PNG, JPEG, TIFF and WebP files it shows.
      {"Supported files (*.bmp,*.tga,*.pcx,*.psd,*.dds,*.ppm,*.pgm,*.pbm,*.png,*.jpg,*.jpeg,*.jpe,*.tif,*.tiff,*.webp)",
       "*.bmp;*.tga;*.pcx;*.psd;*.dds;*.ppm;*.pgm;*.pbm;*.png;*.jpg;*.jpeg;*.jpe;*.tif;*.tiff;*.webp"},
      {"Bitmap files (*.bmp)", "*.bmp"},
      {"Targa files (*.tga)", "*.tga"},
      {"PCX files (*.pcx)", "*.pcx"},
      {"Photoshop files (*.psd)", "*.psd"},
      {"DDS files (*.dds)", "*.dds"},
      {"Portable Pixel Format files (*.ppm)", "*.ppm"},
      {"Portable Grayscale Format files (*.pgm)", "*.pgm"},
      {"Portable Bitmap Format files (*.pbm)", "*.pbm"},
      {"PNG files (*.png)", "*.png"},
      {"JPEG files (*.jpg,*.jpeg,*.jpe)", "*.jpg;*.jpeg;*.jpe"},
      {"TIFF files (*.tif,*.tiff)", "*.tif;*.tiff"},
      {"WebP files (*.webp)", "*.webp"},
      {"All files (*.*)", "*.*"},
  };
  ASSERT_EQ(open.size(), expected.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(open[i].description, expected[i].first);
    EXPECT_EQ(open[i].patterns, expected[i].second);
  }
  // Changed on purpose: PNG, JPEG and TIFF after the first entry, which stays BMP.
  const std::vector<DialogFilter> save = SaveDialogFilters();
  ASSERT_EQ(save.size(), 4u);
  EXPECT_EQ(save[0].description, "Bitmap files (*.bmp)");
  EXPECT_EQ(save[0].patterns, "*.bmp");
  EXPECT_EQ(save[1].description, "PNG files (*.png)");
  EXPECT_EQ(save[1].patterns, "*.png");
  EXPECT_EQ(save[2].description, "JPEG files (*.jpg,*.jpeg)");
  EXPECT_EQ(save[2].patterns, "*.jpg;*.jpeg");
  EXPECT_EQ(save[3].description, "TIFF files (*.tif,*.tiff)");
  EXPECT_EQ(save[3].patterns, "*.tif;*.tiff");
  EXPECT_EQ(SaveExtensionOf(*SaveDialogFormat(4)), "tif");
  // Changed on purpose: TIFF is written.
  EXPECT_EQ(WrittenNamesList(), "bmp, png, jpeg or tiff");
  EXPECT_NE(UsageText().find("Inputs are read by the extension of their name: bmp, tga, pcx, psd, dds, ppm,\n"
                             "pgm, pbm, png, jpg, jpeg, jpe, tif, tiff, webp."),
            std::string::npos);
}

// ---- a test-only format: "SWW" and one pixel's R, G, B

LoadResult DecodeSww(const std::uint8_t* bytes, std::size_t size, Image& image) {
  image.Reset();
  if (size != 6 || bytes[0] != 'S' || bytes[1] != 'W' || bytes[2] != 'W') return {0, "SWW: not a test picture"};
  image.pixels = AllocZeroed(3);
  std::copy(bytes + 3, bytes + 6, image.pixels.get());
  image.width = image.height = 1;
  image.bitsPerPixel = 24;
  image.stride = image.byteCount = 3;
  if (!image.BuildBitmap()) {
    image.Reset();
    return {0, "out of memory"};
  }
  return {1, {}};
}

LoadResult LoadSww(const std::string& path, Image& image) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return DecodeSww(bytes.data(), bytes.size(), image);
}

WriteResult WriteSww(const std::string& path, const Surface* bitmap, const WriteOptions&) {
  const COLORREF c = GetPixel(*bitmap, 0, 0);
  const std::uint8_t bytes[6] = {'S', 'W', 'W', static_cast<std::uint8_t>(GetRValue(c)),
                                 static_cast<std::uint8_t>(GetGValue(c)), static_cast<std::uint8_t>(GetBValue(c))};
  return WriteFileSafely(path, [&bytes](int fd, bool startWriteback) {
    return WriteAllBytes(fd, bytes, sizeof bytes, startWriteback);
  });
}

std::vector<PictureFormat> WithTestRow() {
  std::vector<PictureFormat> table(PictureFormats().begin(), PictureFormats().end());
  table.push_back({"sww", "Swirl test files (*.sww;*.swx)", "*.sww;*.swx", LoadSww, DecodeSww, WriteSww});
  return table;
}

std::vector<FuzzCorpus> WithTestCorpus() {
  std::vector<FuzzCorpus> corpora(FuzzCorpusTable().begin(), FuzzCorpusTable().end());
  corpora.push_back({"sww", "sww"});
  return corpora;
}

class TestRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/formats_table_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::vector<PictureFormat> table_ = WithTestRow();
  std::vector<FuzzCorpus> corpora_ = WithTestCorpus();
};

TEST_F(TestRowTest, ANewRowShowsUpInEveryList) {
  ExpectEveryListHoldsEveryRow(table_, corpora_);
  EXPECT_EQ(OpenDialogFilters(table_).front().description,
            "Supported files (*.bmp,*.tga,*.pcx,*.psd,*.dds,*.ppm,*.pgm,*.pbm,*.png,*.jpg,*.jpeg,*.jpe,*.tif,*.tiff,*.webp,*.sww,*.swx)");
  EXPECT_EQ(OpenDialogFilters(table_).at(table_.size()).description, "Swirl test files (*.sww;*.swx)");
  EXPECT_EQ(SaveDialogFilters(table_).back().patterns, "*.sww;*.swx");
  // Changed on purpose: TIFF is written.
  EXPECT_EQ(WrittenNamesList(table_), "bmp, png, jpeg, tiff or sww");
  EXPECT_NE(UsageText(table_).find("tif, tiff, webp, sww, swx."), std::string::npos) << UsageText(table_);
  EXPECT_EQ(FormatForPath("picture.sww"), nullptr);  // the program's own table is untouched
}

TEST_F(TestRowTest, ANewRowOpensAndWritesThroughTheTable) {
  const PictureFormat* sww = WrittenFormatNamed("sww", table_);
  ASSERT_NE(sww, nullptr);
  Bitmap pixel = CreateDib24(1, 1);
  SetPixel(*pixel, 0, 0, RGB(10, 20, 30));
  const std::string path = (folder_ / "one.SWX").string();
  ASSERT_EQ(sww->write(path, pixel.get(), WriteOptions{}).ok, 1);

  Image image;
  const LoadResult r = LoadPictureFile(path, image, table_);
  ASSERT_EQ(r.ok, 1) << r.reason;
  EXPECT_EQ(GetPixel(*image.bitmap, 0, 0), RGB(10, 20, 30));
  EXPECT_EQ(LoadPictureFile(path, image).reason, "File format not supported.");
}

TEST_F(TestRowTest, ANewRowIsReplayedAndFailsWithoutSeeds) {
  // Without seed files the replay fails and names the format.
  ReplayReport report = ReplayTable(table_, kCorpus, true, corpora_);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_NE(report.failures[0].find("no seed files for sww"), std::string::npos) << report.failures[0];

  // With them every corpus runs, the new one too.
  for (const std::string& corpus : FuzzCorpora()) fs::create_directory_symlink(kCorpus / corpus, folder_ / corpus);
  fs::create_directory(folder_ / "sww");
  std::ofstream(folder_ / "sww" / "red.sww", std::ios::binary) << "SWW" << '\xff' << '\0' << '\0';
  report = ReplayTable(table_, folder_, true, corpora_);
  EXPECT_TRUE(report.failures.empty()) << report.failures.front();
  std::size_t seeds = 1;
  for (const std::string& corpus : FuzzCorpora()) seeds += Seeds(corpus).size();
  EXPECT_EQ(report.files, seeds);

  // A seed that does not load is a failure of the replay.
  std::ofstream(folder_ / "sww" / "wrong.sww", std::ios::binary) << "SWX";
  report = ReplayTable(table_, folder_, true, corpora_);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_NE(report.failures[0].find("wrong.sww: a seed file no longer loads"), std::string::npos);
}

TEST_F(TestRowTest, ANewRowWithoutASeedFolderFailsTheReplay) {
  // The program's table of corpora has no folder for the test row.
  const ReplayReport report = ReplayTable(table_, kCorpus, true);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0], "sww: no seed folder in the table of fuzz corpora");
  // Every other row is still replayed.
  std::size_t seeds = 0;
  for (const std::string& corpus : FuzzCorpora()) seeds += Seeds(corpus).size();
  EXPECT_EQ(report.files, seeds);
}

}  // namespace
