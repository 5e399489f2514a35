// The flows' test bench: the main dialog on the fake platform with a fresh
// state and the Preview class registered, and real picture files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/geometry_dialog.h"
#include "app/info_panel.h"
#include "app/main_dialog.h"
#include "app/open_picture.h"
#include "app/preview_picture.h"
#include "app/save_picture.h"
#include "app/thumbnail.h"
#include "fake_platform.h"
#include "picture_files.h"
#include "preview/preview.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

// The main dialog after start-up, with the Preview class registered, on the
// fake platform; the user's file dialogs answer as the test sets them.
class FlowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    startDirectory = "/opt/sw/bin/";
    ASSERT_NE(RegisterPreviewClass(), 0);
    StartMainDialog();
  }
  void TearDown() override { EndState(); }

  // A fresh state and the main dialog as start-up leaves it.
  void StartMainDialog() {
    appState = new AppState();
    dialog = FakeWindow{Rect{0, 0, 333, 465}};
    dialog.AddItems(MainDialogTemplate());
    for (const ControlTemplate& c : MainDialogTemplate().controls)
      if (c.kind == ControlKind::AutoCheckBox) dialog.autoCheckBoxes[c.id] = true;
    platform.focus = &dialog;
    MainDialogProc(&dialog, WM_INITDIALOG, 0, 0);
  }
  // The Preview window closed and the state gone.
  void EndState() {
    CloseGeometryDialog();
    ClosePreview();
    previewWindow = nullptr;  // a window the user closed leaves its handle
    delete appState;
    appState = nullptr;
  }

 public:
  // The user presses a button of the dialog.
  std::intptr_t Press(int id) { return dialog.Click(MainDialogProc, id); }
  // "Open..." with path chosen in the open dialog.
  std::intptr_t OpenThroughDialog(const std::string& path) {
    platform.openDialog = platform.Choose(path);
    return Press(IDC_OPEN);
  }
  // A 200 x 100 TGA of the pattern, opened; its path.
  std::string OpenRing() {
    const std::string path = folder.File("pics/ring.tga");
    WriteTga(path, 200, 100);
    platform.openDialog = platform.Choose(path);
    EXPECT_EQ(OpenPicture(&dialog), 1);
    platform.messages.clear();
    return path;
  }
  FakeWindow& Preview() { return *platform.windows.back(); }

  TempFolder folder;
  FakePlatform platform;
  FakeWindow dialog{Rect{0, 0, 333, 465}};
};
