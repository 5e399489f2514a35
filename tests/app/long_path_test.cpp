// Paths far beyond the old 256-character buffers: a picture in a folder
// whose path alone passes 300 characters, with a long name of its own, goes
// through Open, the info panel, Reload, the Preview title, a drop and Save
// kept whole.
#include <filesystem>

#include "flow_fixture.h"

namespace {

class LongPathTest : public FlowTest {
 protected:
  // folder/ then three pieces of 100 characters: over 300 before the name.
  std::string LongFolder(char fill) const {
    std::string folderPath = folder.Path();
    for (int i = 0; i < 3; ++i) folderPath += "/" + std::string(99, fill) + std::to_string(i);
    std::filesystem::create_directories(folderPath);
    return folderPath;
  }
  const std::string name = std::string(200, 'n') + ".tga";
};

TEST_F(LongPathTest, OpenInfoPanelReloadPreviewDropAndSaveKeepThePathWhole) {
  const std::string pics = LongFolder('p');
  const std::string path = pics + "/" + name;
  ASSERT_GT(pics.size(), 300u);
  ASSERT_GT(path.size(), 500u);
  WriteTga(path, 200, 100);

  ASSERT_EQ(OpenThroughDialog(path), 1);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(appState->openDirectory, pics + "/");
  EXPECT_EQ(appState->fileName, name);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "200 x 100");
  EXPECT_EQ(dialog.GetItemText(IDC_FILENAME), name);
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), path);
  // The next open dialog starts there with the whole name proposed.
  Press(IDC_OPEN);
  EXPECT_EQ(platform.openRequests.back().initialDirectory, pics + "/");
  EXPECT_EQ(platform.openRequests.back().fileName, name);

  WriteTga(path, 64, 32);
  EXPECT_EQ(Press(IDC_RELOAD), 1);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "64 x 32");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), path);

  Press(IDC_RECT_TO_POLAR);
  EXPECT_EQ(Press(IDC_PREVIEW), 1);
  EXPECT_EQ(Preview().title, name + " - 64 x 32");

  Press(IDC_CLEAR);
  WriteTga(path, 30, 20);
  DroppedFile drop{path};
  EXPECT_EQ(MainDialogProc(&dialog, WM_COMMAND, IDC_DROP_FILE, reinterpret_cast<std::intptr_t>(&drop)), 1);
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), path);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "30 x 20");

  const std::string out = LongFolder('o') + "/" + std::string(200, 'r') + ".bmp";
  platform.saveDialog = platform.Choose(out);
  EXPECT_EQ(Press(IDC_SAVE), 1);
  EXPECT_TRUE(platform.messages.empty());
  const Bitmap expected = Converted(*appState->source.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
  const std::string reference = folder.File("reference.bmp");
  ASSERT_EQ(WriteBmp(reference, expected.get()), 1);
  EXPECT_EQ(ReadBytes(out), ReadBytes(reference));
  EXPECT_EQ(appState->saveDirectory, out.substr(0, out.rfind('/') + 1));
}

}  // namespace
