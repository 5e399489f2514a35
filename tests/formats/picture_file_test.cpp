/*
 * Checks how a path's extension picks a PictureFormat and how LoadPictureFile turns a file into an
 * Image or a refusal with a reason. The loading tests write bytes to a TempFile under a chosen
 * extension, or name a path that holds no regular file, then load into an Image that already holds
 * a picture. Starting from a filled record matters: a failed load has to empty it, and a
 * successful one has to replace what was there.
 */
#include "formats/formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"

namespace {

using fixture::Bytes;
using fixture::TempFile;

// One path and the reader expected for it. The name becomes part of the test's name, so it has to
// be unique and made of letters, digits or underscores.
struct ExtensionCase {
  const char* name;
  const char* path;
  const char* format;  // the row's name; null: no reader
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.path; }

class FormatForPathTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FormatForPathTest, PicksTheReaderByTheNamesExtension) {
  const PictureFormat* format = FormatForPath(GetParam().path);
  if (!GetParam().format) {
    // The streamed text is evaluated only when the expectation fails, and then format is not null,
    // so reading format->name here never follows a null pointer.
    EXPECT_EQ(format, nullptr) << format->name;
  } else {
    // Must be an ASSERT: the next line reads through the pointer, so the test has to stop here
    // when no reader was found.
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->name, GetParam().format);
  }
}

// The rows fix the rule: case is ignored, the whole text after the last full stop must match, and
// a full stop before the last separator does not count. Both slashes separate folders, so
// "C:\Pics.bmp\ring" has no extension, while "dir/.pgm" has one though nothing stands before it.
INSTANTIATE_TEST_SUITE_P(
    Extensions, FormatForPathTest,
    ::testing::Values(ExtensionCase{"UpperCase", "photo.BMP", "bmp"},
                      ExtensionCase{"MixedCase", "Photo.Bmp", "bmp"},
                      ExtensionCase{"LowerCase", "/pics/photo.bmp", "bmp"},
                      ExtensionCase{"Pcx", "a.pcx", "pcx"},
                      ExtensionCase{"Tga", "ring.tga", "tga"},
                      ExtensionCase{"Dds", "a.DDS", "dds"},
                      ExtensionCase{"Psd", "a.psd", "psd"},
                      ExtensionCase{"Ppm", "x.PPM", "ppm"},
                      ExtensionCase{"Pbm", "x.pbm", "pbm"},
                      ExtensionCase{"Pgm", "scan.pgm", "pgm"},
                      ExtensionCase{"OnlyTheLastExtensionCounts", "archive.tar.tga", "tga"},
                      ExtensionCase{"LastExtensionUnknown", "archive.tga.txt", nullptr},
                      ExtensionCase{"Text", "notes.txt", nullptr},
                      ExtensionCase{"NoFullStop", "picture", nullptr},
                      ExtensionCase{"EmptyExtension", "photo.", nullptr},
                      ExtensionCase{"LongerExtension", "a.bmpx", nullptr},
                      ExtensionCase{"ShorterExtension", "a.bm", nullptr},
                      ExtensionCase{"FullStopInAFolderOnly", "/pics.tga/photo", nullptr},
                      ExtensionCase{"FullStopInABackslashFolder", "C:\\Pics.bmp\\ring", nullptr},
                      ExtensionCase{"BackslashFolder", "C:\\Pics\\ring.tga", "tga"},
                      ExtensionCase{"NameIsOnlyTheExtension", "dir/.pgm", "pgm"},
                      ExtensionCase{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An 18-byte header for a picture 2 wide and 1 high at 24 bits, then two pixels. Pixels are stored
// blue first, so the bytes 3, 2, 1 have to load as RGB(1, 2, 3).
Bytes SmallTga() {
  Bytes b;
  b.U8(0).U8(0).U8(2).Fill(9, 0).U16LE(2).U16LE(1).U8(24).U8(0x20);
  b.U8(3).U8(2).U8(1).U8(6).U8(5).U8(4);
  return b;
}

// A record with both the pixel buffer and the bitmap set, 2 x 2 x 3 = 12 bytes, so that anything a
// load leaves behind can be seen.
Image Filled() {
  Image image;
  image.pixels = AllocZeroed(12);
  image.bitmap = CreateSurface(2, 2, 24);
  image.width = image.height = 2;
  image.byteCount = 12;
  return image;
}

// The same image goes through three loads without a reset between them, so each load also has to
// replace the picture before it.
TEST(LoadPictureFileTest, LoadsEachReadersFormat) {
  TempFile tga(SmallTga().v, ".TGA");
  Image image = Filled();
  LoadResult r = LoadPictureFile(tga.path(), image);
  ASSERT_EQ(r.ok, 1) << r.reason;
  EXPECT_EQ(r.reason, "");
  fixture::ExpectPicture(image, 2, 1, {RGB(1, 2, 3), RGB(4, 5, 6)});

  // The magic decides the kind of anymap, not the extension.
  TempFile pixmap(fixture::TextBytes("P3 1 1 255\n10 20 30\n"), ".pbm");
  r = LoadPictureFile(pixmap.path(), image);
  ASSERT_EQ(r.ok, 1) << r.reason;
  fixture::ExpectPicture(image, 1, 1, {RGB(10, 20, 30)});

  // 14 bytes of file header and 40 of info header put the pixels at 54. The single row is 3 bytes
  // of colour and 1 of padding, which gives the file size 58. Blue comes first: 30, 20, 10 is
  // RGB(10, 20, 30).
  Bytes bmp;
  bmp.Text("BM").U32LE(58).U32LE(0).U32LE(54).U32LE(40).S32LE(1).S32LE(1).U16LE(1).U16LE(24);
  bmp.Fill(24, 0).U8(30).U8(20).U8(10).U8(0);
  TempFile bmpFile(bmp.v, ".bmp");
  r = LoadPictureFile(bmpFile.path(), image);
  ASSERT_EQ(r.ok, 1) << r.reason;
  fixture::ExpectPicture(image, 1, 1, {RGB(10, 20, 30)});
}

struct FailureCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* extension;
  const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoadPictureFileFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The extension picks the reader, and the reader must refuse the bytes. The image starts filled,
// so ExpectEmpty proves that the refusal cleared it.
TEST_P(LoadPictureFileFailureTest, LeavesTheImageEmptyAndSaysWhy) {
  const FailureCase& c = GetParam();
  TempFile file(c.bytes, c.extension);
  Image image = Filled();
  const LoadResult r = LoadPictureFile(file.path(), image);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, c.reason);
  fixture::ExpectEmpty(image);
}

// The PNG signature alone, 8 bytes. It is shorter than the fixed headers of TGA, PCX, DDS and PSD,
// so those readers stop at the length, while BMP and PNM get as far as the signature.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};

INSTANTIATE_TEST_SUITE_P(
    Failures, LoadPictureFileFailureTest,
    ::testing::Values(FailureCase{"BmpHoldingAPng", kPng, ".bmp", "BMP: no BM signature"},
                      FailureCase{"TgaHoldingAPng", kPng, ".tga", "TGA: file too short for the header"},
                      FailureCase{"PpmHoldingAPng", kPng, ".ppm", "PNM: unknown magic \"?P\""},
                      FailureCase{"PcxHoldingAPng", kPng, ".pcx", "PCX: file too short for the header"},
                      FailureCase{"DdsHoldingAPng", kPng, ".dds", "DDS: file too short for the header"},
                      FailureCase{"PsdHoldingAPng", kPng, ".psd", "PSD: file too short for the header"},
                      FailureCase{"Text", kPng, ".txt", "File format not supported."},
                      FailureCase{"NoExtension", kPng, "", "File format not supported."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadPictureFileTest, MissingFilesAndFoldersAreRefused) {
  Image image = Filled();
  // The folder in this path is not made by the test, so opening fails. The .tga ending makes sure
  // a reader exists and the refusal is about the file.
  const std::string missing = ::testing::TempDir() + "swirlwarp_nowhere/ring.tga";
  LoadResult r = LoadPictureFile(missing, image);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "cannot open the file");
  fixture::ExpectEmpty(image);

  // The process id keeps test runs at the same time from using one folder. The .bmp ending gets
  // past the choice of reader, so the refusal comes from the path being a folder.
  const std::string folder = ::testing::TempDir() + "swirlwarp_folder_" + std::to_string(::getpid()) + ".bmp";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Filled again, because the load before has emptied the image and a second check on an empty one
  // would prove nothing.
  image = Filled();
  r = LoadPictureFile(folder, image);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, "not a regular file");
  fixture::ExpectEmpty(image);
  ::rmdir(folder.c_str());
}

}  // namespace
