// Open and Reload on real files: the dialog as asked, the reader chosen by
// the extension, the picture installed with its thumbnails, and failures that
// leave everything as it was.
#include <filesystem>

#include "flow_fixture.h"
#include "formats/formats.h"
#include "image/resample.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

// The first line of the message; a reader's reason follows it on a line of its own.
const char kOpenError[] = "There was an error opening the file.";
const char kNotSupportedOnOpen[] = "There was an error opening the file.\nFile format not supported.";

// A source size and the thumbnail expected from it. The shrunk flag picks which routine draws the
// reference picture.
struct ThumbnailCase {
  const char* name;
  int width, height;
  int thumbnailWidth, thumbnailHeight;  // 0 x 0: no thumbnail
  bool shrunk;                          // by the resampler, else stretched
};

// Named in test listings by its row name.
void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

// BuildThumbnails works on the global state alone, so these tests need no window or platform.
class ThumbnailSizeTest : public testing::TestWithParam<ThumbnailCase> {
 protected:
  void SetUp() override { appState = new AppState(); }
  // The state owns the bitmaps the test looks at through plain pointers, so it is deleted after
  // the test body has finished with them.
  void TearDown() override {
    delete appState;
    appState = nullptr;
  }
};

// The scale is the smaller of 178 / width and 144 / height, and the products are cut to whole
// pixels. 640 x 480 gives 178 / 640 * 480 = 133.5, so 133 rows. 300 x 300 gives 144 / 300 = 0.48,
// which in single precision yields just under 144 and so 143.
TEST_P(ThumbnailSizeTest, FitsTheBoxWithTheHeightFactorInSinglePrecision) {
  const ThumbnailCase& c = GetParam();
  // source.width and source.height are left unset, so the thumbnail's size has to come from the
  // bitmap itself.
  appState->source.bitmap = PatternDib(c.width, c.height);
  const Surface& source = *appState->source.bitmap;
  // Success is expected for the flat strip too: having no thumbnail is a valid result, not a
  // failure.
  ASSERT_EQ(BuildThumbnails(), 1);

  const Surface* thumbnail = appState->thumbnailSource.bitmap.get();
  const Surface* output = appState->thumbnailOutput.bitmap.get();
  // For 1000 x 3 the scale is 0.178, and 3 * 0.178 = 0.534 is cut to a height of 0, so neither
  // bitmap is made.
  if (c.thumbnailWidth == 0) {
    EXPECT_EQ(thumbnail, nullptr);
    EXPECT_EQ(output, nullptr);
    return;
  }
  ASSERT_NE(thumbnail, nullptr);
  ASSERT_NE(output, nullptr);
  // They must not be shared: the output is converted while the source stays as it is for the next
  // option change.
  EXPECT_NE(thumbnail, output);  // two bitmaps, each the caller's
  EXPECT_EQ(thumbnail->width, c.thumbnailWidth);
  EXPECT_EQ(thumbnail->height, c.thumbnailHeight);

  Bitmap expected;
  // The reference is drawn by calling the expected routine directly. Larger pictures go through
  // the resampler; those that fit the box, one of exactly its size included, are stretched.
  if (c.shrunk) {
    expected = ResampleBitmap(&source, c.thumbnailWidth, c.thumbnailHeight);
  } else {
    expected = CreateDib24(c.thumbnailWidth, c.thumbnailHeight);
    StretchCopy(&source, expected.get());
  }
  EXPECT_TRUE(SamePicture(*thumbnail, *expected));
  // No conversion or filter is chosen in a fresh state, so the output equals the unconverted
  // thumbnail.
  EXPECT_TRUE(SamePicture(*output, *expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ThumbnailSizeTest,
    testing::Values(ThumbnailCase{"Vga", 640, 480, 178, 133, true},
                    ThumbnailCase{"TwiceTheBox", 356, 288, 178, 144, true},
                    ThumbnailCase{"WideSmall", 100, 50, 178, 89, false},
                    ThumbnailCase{"SquareSmall", 50, 50, 144, 144, false},
                    ThumbnailCase{"TheBoxItself", 178, 144, 178, 144, false},
                    // 0.48 as a float is a little under 0.48.
                    ThumbnailCase{"SquareLarge", 300, 300, 143, 143, true},
                    ThumbnailCase{"Tall", 200, 300, 95, 143, true},
                    ThumbnailCase{"FlatStrip", 1000, 3, 0, 0, true}),
    [](const testing::TestParamInfo<ThumbnailCase>& info) { return std::string(info.param.name); });

TEST(BuildThumbnails, NeedsASourceBitmap) {
  appState = new AppState();
  // A marker bitmap: had BuildThumbnails cleared the outputs before looking for a source, it would
  // be gone.
  appState->thumbnailOutput.bitmap = CreateDib24(4, 4);
  EXPECT_EQ(BuildThumbnails(), 0);
  EXPECT_NE(appState->thumbnailOutput.bitmap, nullptr);  // left as it was
  delete appState;
  appState = nullptr;
}

using OpenTest = FlowTest;

TEST_F(OpenTest, AsksTheOpenDialogInTheOpenDirectoryWithTheCurrentName) {
  // No answer has been set up for the open dialog, which counts as cancelling. The button's
  // command is handled all the same, hence the 1.
  EXPECT_EQ(Press(IDC_OPEN), 1);  // cancelled
  // ASSERT, because the first request is read on the next line.
  ASSERT_EQ(platform.openRequests.size(), 1u);
  const FileDialogRequest& r = platform.openRequests[0];
  EXPECT_EQ(r.owner, &dialog);
  EXPECT_EQ(r.title, "Open File");
  // Order matters as well as text, since the dialog refers to an entry by its position.
  const std::vector<FileFilter> filters = {
      // Changed on purpose: the first entry names the PNG, JPEG, TIFF and WebP files it shows.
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
  EXPECT_EQ(r.filters, filters);
  // Win32 counts filters from 1, so this selects "Supported files", the first entry.
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_EQ(r.initialDirectory, "/opt/sw/bin/");
  EXPECT_EQ(r.fileName, "Untitled");
  EXPECT_EQ(r.defaultExtension, "");
  // Compared as a whole, so an added flag fails the test just as a missing one does.
  EXPECT_EQ(r.flags, OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  // The process goes to the open directory before the dialog.
  EXPECT_EQ(platform.directoriesSet, std::vector<std::string>{"/opt/sw/bin/"});
  // Cancelled: nothing said, nothing loaded.
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->loaded, 0);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "0 x 0");
}

TEST_F(OpenTest, InstallsThePictureConvertedWithTheCurrentOptions) {
  // Chosen before any picture is loaded, to show that opening applies the options already set
  // instead of resetting them.
  Press(IDC_RECT_TO_POLAR);
  Press(IDC_FILTER_BOX);
  const std::string path = folder.File("pics/ring.tga");
  WriteTga(path, 200, 100);
  const int paintsBefore = dialog.paints[IDC_THUMBNAIL];
  ASSERT_EQ(OpenThroughDialog(path), 1);

  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->loaded, 1);
  ASSERT_NE(appState->source.bitmap, nullptr);
  EXPECT_EQ(appState->source.width, 200);
  EXPECT_EQ(appState->source.height, 100);
  // WriteTga without a colour function and PatternDib draw the same pattern, so this checks each
  // pixel through the file and back.
  EXPECT_TRUE(SamePicture(*appState->source.bitmap, *PatternDib(200, 100)));

  // The thumbnail is the stretched copy, converted with the options chosen before.
  const Surface& thumbnail = *appState->thumbnailSource.bitmap;
  // 200 x 100 scales by 178 / 200 = 0.89 to 178 x 89, wide enough to fill the frame from side to
  // side.
  ASSERT_EQ(thumbnail.width, 178);
  ASSERT_EQ(thumbnail.height, 89);
  const Bitmap expected = Converted(thumbnail, Options(IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 0));
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap, *expected));
  // Makes sure that the conversion did change the picture; otherwise the check above could pass
  // with an unconverted thumbnail.
  EXPECT_FALSE(SamePicture(*appState->thumbnailOutput.bitmap, thumbnail));

  // A black full-size output waits for the Preview window.
  ASSERT_NE(appState->fullOutput.bitmap, nullptr);
  EXPECT_EQ(appState->fullOutput.bitmap->width, 200);
  EXPECT_EQ(appState->fullOutput.bitmap->height, 100);
  EXPECT_TRUE(AllOneColour(*appState->fullOutput.bitmap, RGB(0, 0, 0)));

  const std::string pics = folder.Path() + "/pics/";
  EXPECT_EQ(appState->openDirectory, pics);
  EXPECT_EQ(appState->fileName, "ring.tga");
  // Opening moves the open directory alone; the save directory keeps its start value.
  EXPECT_EQ(appState->saveDirectory, "/opt/sw/bin/");
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "200 x 100");
  EXPECT_EQ(dialog.GetItemText(IDC_FILENAME), "ring.tga");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), path);
  EXPECT_EQ(appState->conversionChoice, IDC_RECT_TO_POLAR);
  EXPECT_EQ(appState->filterChoice, IDC_FILTER_BOX);

  // The frame was redrawn with the thumbnail (178 x 89 at y = 27).
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 1);
  const Surface& frame = *dialog.surfaces[IDC_THUMBNAIL];
  // The thumbnail lies at x = 0 and y = 27 in the frame, so frame row 67 shows its row 40.
  EXPECT_EQ(GetPixel(frame, 60, 27 + 40), GetPixel(*expected, 60, 40));

  // The next open dialog starts in the file's folder with its name proposed.
  Press(IDC_OPEN);
  // The list keeps the earlier requests, so the newest one is at the back.
  EXPECT_EQ(platform.openRequests.back().initialDirectory, pics);
  EXPECT_EQ(platform.openRequests.back().fileName, "ring.tga");
}

// A file name, the function that writes the file under it, and whether Open should accept it.
// Writer and name are chosen apart, so a name can disagree with the contents.
struct ExtensionCase {
  const char* name;
  const char* relativePath;
  void (*write)(const std::string& path);
  bool loads;
};

// Named in test listings by its row name.
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

// These fit the plain function pointer in ExtensionCase and share one size, 12 x 10, which the
// test expects after loading.
void Bmp(const std::string& path) { WriteBmpPicture(path, 12, 10); }
void Tga(const std::string& path) { WriteTga(path, 12, 10); }
void Ppm(const std::string& path) { WritePpm(path, 12, 10); }
void Pgm(const std::string& path) { WritePgm(path, 12, 10); }
// ASSERT works here because the function returns void, but it leaves just this helper; the test
// itself goes on.
void Png(const std::string& path) { ASSERT_EQ(WritePngFile(path, PatternDib(12, 10).get()).ok, 1); }
void Jpeg(const std::string& path) { ASSERT_EQ(WriteJpegFile(path, PatternDib(12, 10).get()).ok, 1); }

class ExtensionTest : public FlowTest, public testing::WithParamInterface<ExtensionCase> {};

// Writes the file, answers the dialog with it and calls OpenPicture directly to see its result. An
// accepted name must install the picture without a word; a refused one must give one warning and
// leave the state as at start-up.
TEST_P(ExtensionTest, TheTextAfterTheLastFullStopOfTheNameChoosesTheReader) {
  const ExtensionCase& c = GetParam();
  const std::string path = folder.File(c.relativePath);
  c.write(path);
  const std::string title = std::filesystem::path(path).filename().string();
  platform.openDialog = platform.Choose(path);
  const int opened = OpenPicture(&dialog);

  if (c.loads) {
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(appState->loaded, 1);
    EXPECT_EQ(appState->source.width, 12);
    EXPECT_EQ(appState->source.height, 10);
    EXPECT_EQ(appState->fileName, title);
    return;
  }
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, kNotSupportedOnOpen);
  EXPECT_EQ(platform.messages[0].caption, "Error");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(platform.messages[0].owner, &dialog);
  EXPECT_EQ(appState->loaded, 0);
  // Name and directory still have their start values: they must not be stored before the reader
  // has been found and has succeeded.
  EXPECT_EQ(appState->fileName, "Untitled");
  EXPECT_EQ(appState->openDirectory, "/opt/sw/bin/");
}

// Every unsupported name holds a good PPM: the name decides, not the bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionTest,
    testing::Values(ExtensionCase{"UpperCaseBmp", "photo.BMP", Bmp, true},
                    ExtensionCase{"MixedCaseBmp", "Photo.Bmp", Bmp, true},
                    ExtensionCase{"LowerCaseBmp", "photo.bmp", Bmp, true},
                    ExtensionCase{"GreyMap", "scan.pgm", Pgm, true},
                    ExtensionCase{"PixelMap", "scan.PPM", Ppm, true},
                    ExtensionCase{"LastFullStopCounts", "archive.tar.tga", Tga, true},
                    ExtensionCase{"Png", "photo.png", Png, true},
                    ExtensionCase{"UpperCaseJpg", "photo.JPG", Jpeg, true},
                    ExtensionCase{"Jpeg", "photo.jpeg", Jpeg, true},
                    ExtensionCase{"Jpe", "photo.jpe", Jpeg, true},
                    ExtensionCase{"TextFile", "notes.txt", Ppm, false},
                    ExtensionCase{"NoFullStop", "picture", Ppm, false},
                    ExtensionCase{"FullStopOnlyInTheFolder", "v1.ppm/picture", Ppm, false},
                    ExtensionCase{"FullStopAtTheEnd", "picture.ppm.", Ppm, false}),
    [](const testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

TEST_F(OpenTest, AFileTheReaderRefusesLeavesThePreviousPictureAndThePreview) {
  const std::string ring = OpenRing();
  ASSERT_EQ(PreviewPicture(), 1);
  // Kept to compare addresses: the same pointers afterwards mean that the bitmaps weren't even
  // replaced by equal copies.
  const Surface* source = appState->source.bitmap.get();
  const Surface* thumbnail = appState->thumbnailOutput.bitmap.get();
  const int paintsBefore = dialog.paints[IDC_THUMBNAIL];

  // Cut short in its pixels, and in another folder.
  const std::string broken = folder.File("elsewhere/broken.tga");
  WriteTga(broken, 20, 20);
  // Keeps the 18-byte header and 100 bytes of pixels, where 20 * 20 * 3 = 1200 are needed. The
  // size is thus still readable, and the reader fails on the pixels, with the numbers quoted in
  // the message below.
  std::filesystem::resize_file(broken, 18 + 100);
  platform.openDialog = platform.Choose(broken);
  EXPECT_EQ(OpenPicture(&dialog), 0);
  DrawThumbnail(&dialog);  // as the button does after any open

  // The window's sentence, then the reader's reason on a line of its own.
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text,
            std::string(kOpenError) + "\nTGA: pixel data too short (100 bytes, 1200 needed)");
  EXPECT_EQ(platform.messages[0].caption, "Error");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(appState->source.bitmap.get(), source);
  EXPECT_EQ(appState->thumbnailOutput.bitmap.get(), thumbnail);
  EXPECT_EQ(appState->fileName, "ring.tga");
  EXPECT_EQ(appState->openDirectory, folder.Path() + "/pics/");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), ring);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "200 x 100");
  // A failed open must not close the Preview, whose picture is still the loaded one.
  EXPECT_EQ(previewOpen, 1);
  EXPECT_FALSE(Preview().destroyed);
  // The frame is redrawn all the same, with the same thumbnail.
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 1);
}

TEST_F(OpenTest, CancellingLeavesTheLoadedPicture) {
  OpenRing();
  const Surface* source = appState->source.bitmap.get();
  // A null answer is the user cancelling the dialog.
  platform.openDialog = nullptr;
  // Cancelling and failing both return 0; the difference is that cancelling shows no message.
  EXPECT_EQ(OpenPicture(&dialog), 0);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->source.bitmap.get(), source);
  EXPECT_EQ(appState->fileName, "ring.tga");
}

// A picture too flat for a thumbnail is still a loaded picture: its full-size output is made and
// its size shown, and drawing has to cope with the null thumbnail.
TEST_F(OpenTest, AFlatStripLoadsWithAnEmptyFrame) {
  const std::string path = folder.File("strip.ppm");
  WritePpm(path, 1000, 3);
  ASSERT_EQ(OpenThroughDialog(path), 1);
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(appState->thumbnailSource.bitmap, nullptr);
  EXPECT_EQ(appState->thumbnailOutput.bitmap, nullptr);
  ASSERT_NE(appState->fullOutput.bitmap, nullptr);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "1000 x 3");
  // The frame must be filled with the background even though there is nothing to draw over it.
  EXPECT_TRUE(AllOneColour(*dialog.surfaces[IDC_THUMBNAIL], platform.ButtonFaceColour()));
}

using ReloadTest = FlowTest;

TEST_F(ReloadTest, ReadsTheSameFileAgainWithoutADialog) {
  const std::string path = OpenRing();
  Press(IDC_POLAR_TO_RECT);
  WritePpm(path + ".tmp", 1, 1);  // unrelated file beside it
  // Other size and other colours under the same name, so a picture kept from the first read can't
  // pass.
  WriteTga(path, 64, 32, [](int x, int y) { return RGB(x * 3, 200, y * 5); });
  // Moved away from the picture's folder, so Reload finds the file just by the stored directory
  // and name, not through the process's current directory.
  platform.currentDirectory = "/somewhere/else";
  platform.directoriesSet.clear();
  const std::size_t dialogsBefore = platform.openRequests.size();

  EXPECT_EQ(Press(IDC_RELOAD), 1);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(appState->source.width, 64);
  EXPECT_EQ(appState->source.height, 32);
  // Column 10 and row 3 of the new file: 10 * 3 = 30 and 3 * 5 = 15, with green fixed at 200.
  EXPECT_EQ(GetPixel(*appState->source.bitmap, 10, 3), RGB(30, 200, 15));
  // 64 x 32 scales by 178 / 64 = 2.78125, and 32 * 2.78125 = 89. That is the size the first
  // picture's thumbnail had, so the content is compared below as well.
  EXPECT_EQ(appState->thumbnailOutput.bitmap->width, 178);
  EXPECT_EQ(appState->thumbnailOutput.bitmap->height, 89);
  EXPECT_EQ(appState->fullOutput.bitmap->width, 64);
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap,
                          *Converted(*appState->thumbnailSource.bitmap, Options(IDC_POLAR_TO_RECT, IDC_FILTER_NONE, 0))));
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "64 x 32");

  // No dialog, and the folders, the name and the process's directory stay.
  EXPECT_EQ(platform.openRequests.size(), dialogsBefore);
  EXPECT_TRUE(platform.directoriesSet.empty());
  EXPECT_EQ(platform.currentDirectory, "/somewhere/else");
  EXPECT_EQ(appState->fileName, "ring.tga");
  EXPECT_EQ(appState->openDirectory, folder.Path() + "/pics/");
  EXPECT_EQ(appState->conversionChoice, IDC_POLAR_TO_RECT);
}

TEST_F(ReloadTest, AFileDeletedSinceKeepsThePicture) {
  const std::string path = OpenRing();
  const Surface* source = appState->source.bitmap.get();
  std::filesystem::remove(path);
  // Calls ReloadPicture itself, since the command returns 1 whether or not the reload worked.
  EXPECT_EQ(ReloadPicture(&dialog), 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "There was an error reloading the file.\ncannot open the file");
  EXPECT_EQ(platform.messages[0].caption, "Error");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(platform.messages[0].owner, &dialog);
  EXPECT_EQ(appState->loaded, 1);
  // The old bitmap must be released after the new one has been read, never before, or a failed
  // reload would leave nothing to show.
  EXPECT_EQ(appState->source.bitmap.get(), source);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "200 x 100");
}

TEST_F(ReloadTest, DoesNothingWithNothingLoaded) {
  EXPECT_EQ(ReloadPicture(&dialog), 0);  // at start
  const std::string path = OpenRing();
  // Clear leaves the file name in the state, so the loaded flag has to stop the reload, not a
  // missing name.
  Press(IDC_CLEAR);
  EXPECT_EQ(ReloadPicture(&dialog), 0);  // after Clear, though the file is there
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->loaded, 0);
  EXPECT_EQ(appState->source.bitmap, nullptr);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "0 x 0");
}

TEST_F(ReloadTest, ANameWithoutAReaderIsNotSupported) {
  OpenRing();
  const Surface* source = appState->source.bitmap.get();
  // The contents are a good PPM, which leaves the extension as the one reason to refuse it.
  WritePpm(folder.File("pics/notes.txt"), 4, 4);
  // Set by hand, because Open would not have accepted this name.
  appState->fileName = "notes.txt";
  EXPECT_EQ(ReloadPicture(&dialog), 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "There was an error reloading the file.\nFile format not supported.");
  EXPECT_EQ(platform.messages[0].caption, "Error");
  EXPECT_EQ(appState->source.bitmap.get(), source);
}

}  // namespace

namespace {

// A PNG and a JPEG go through Open, Preview and Reload as every format does:
// the PNG shows its very pixels, the JPEG what the reader decodes of it.
TEST_F(ReloadTest, PngAndJpegOpenPreviewAndReload) {
  // Both files are made from one picture, so the two turns of the loop differ in the format alone.
  const std::string png = folder.File("pics/photo.png"), jpeg = folder.File("pics/photo.jpg");
  const Bitmap picture = PatternDib(64, 48);
  ASSERT_EQ(WritePngFile(png, picture.get()).ok, 1);
  ASSERT_EQ(WriteJpegFile(jpeg, picture.get()).ok, 1);
  Press(IDC_RECT_TO_POLAR);
  for (const std::string& path : {png, jpeg}) {
    SCOPED_TRACE(path);
    platform.openDialog = platform.Choose(path);
    ASSERT_EQ(OpenPicture(&dialog), 1);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "64 x 48");
    Image read;
    // Read a second time outside the window, as the reference. JPEG is lossy, so what was decoded
    // is the fair comparison, not the picture that was written.
    ASSERT_EQ(LoadPictureFile(path, read).ok, 1);
    EXPECT_TRUE(SamePicture(*appState->source.bitmap, *read.bitmap));
    // PNG is lossless, so here the original pixels must come back exactly.
    if (path == png) {
      EXPECT_TRUE(SamePicture(*appState->source.bitmap, *picture));
    }
    EXPECT_EQ(Press(IDC_PREVIEW), 1);
    EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap,
                            *Converted(*read.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0))));
  }
  // Rewritten at another size, the JPEG reloads as it is now.
  ASSERT_EQ(WriteJpegFile(jpeg, PatternDib(30, 20).get(), 50).ok, 1);
  // The JPEG was opened last, so it is the file that Reload reads.
  EXPECT_EQ(Press(IDC_RELOAD), 1);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "30 x 20");
  // Cut short, it is refused and the picture loaded stays.
  std::filesystem::resize_file(jpeg, std::filesystem::file_size(jpeg) / 2);
  EXPECT_EQ(ReloadPicture(&dialog), 0);
  // One message in all: the opens, the previews and the good reload before it must have said
  // nothing.
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "There was an error reloading the file.\nJPEG: Premature end of JPEG file");
  EXPECT_EQ(appState->loaded, 1);
  // The size from the last good reload, not the 64 x 48 of the first open.
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "30 x 20");
}

}  // namespace
