/*
 * Runs the program from start to stop: the start folder is computed before AppState copies it, the
 * main dialog then has control until it ends, and the state is deleted after the preview closes.
 */
#include "app/entry.h"

#include <new>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/main_dialog.h"
#include "preview/preview.h"
#include "resources/dialog_template.h"

int RunApplication() {
  ComputeStartDirectory();

  if (!RegisterPreviewClass()) {
    WarnUser("Failed to register Preview window.", "Error");
    return 0;
  }

  appState = new (std::nothrow) AppState();
  if (!appState) return 0;

  PlatformServices& platform = Platform();
  platform.DialogBox(MainDialogTemplate(), platform.DesktopWindow(), MainDialogProc);

  // The Preview window paints our pictures, so it goes before they do.
  ClosePreview();
  delete appState;
  appState = nullptr;
  return 0;
}
