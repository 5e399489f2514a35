/*
 * Turns the main dialog's commands into calls of the picture flows or changes of appState.
 * MainDialogProc handles set-up, drawing and Quit itself, hands other commands to MainCommand and
 * then refreshes the geometry dialog. An option is stored first, then the thumbnail is converted
 * and drawn, because the conversion reads the stored option and the frame shows its result.
 */
#include "app/main_dialog.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/geometry.h"
#include "app/geometry_dialog.h"
#include "app/info_panel.h"
#include "app/open_picture.h"
#include "app/preview_picture.h"
#include "app/save_picture.h"
#include "app/thumbnail.h"
#include "preview/preview.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

std::intptr_t AboutDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message == WM_INITDIALOG) {
    CenterOnWindow(dialog, Platform().DesktopWindow());
    return 1;
  }
  if (message == WM_COMMAND) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == IDOK || id == IDCANCEL) {
      dialog->EndDialog(static_cast<std::intptr_t>(wParam));
      return 1;
    }
  }
  return 0;
}

}  // namespace

namespace {

std::intptr_t MainCommand(HWND dialog, int id, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace

std::intptr_t MainDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_INITDIALOG:
      UpdateInfoPanel(dialog);
      CenterOnWindow(dialog, Platform().DesktopWindow());
      return 1;

    case WM_DRAWITEM:
      if (wParam == IDC_THUMBNAIL && lParam != 0) {
        DrawThumbnail(dialog);
        return 1;
      }
      return 0;

    case WM_COMMAND:
      break;

    default:
      return 0;
  }

  const int id = static_cast<int>(wParam & 0xFFFF);
  if (id == IDC_QUIT) {
    // Closed first because the main dialog owns it. The return skips the refresh below, which has
    // nothing left to show.
    CloseGeometryDialog();
    dialog->EndDialog(static_cast<std::intptr_t>(wParam));
    return 1;
  }
  const std::intptr_t result = MainCommand(dialog, id, wParam, lParam);
  RefreshGeometryDialog();  // its view, line and automatic values follow every command
  return result;
}

namespace {

std::intptr_t MainCommand(HWND dialog, int id, std::uintptr_t, std::intptr_t lParam) {
  switch (id) {
    case IDC_OPEN:
      OpenPicture(dialog);
      DrawThumbnail(dialog);
      return 1;
    case IDC_DROP_FILE:
      // lParam carries a pointer to a DroppedFile for this command alone; without one there is no
      // path to open.
      if (lParam == 0) return 0;
      OpenDroppedFile(dialog, reinterpret_cast<const DroppedFile*>(lParam)->path);
      DrawThumbnail(dialog);
      return 1;
    case IDC_RELOAD:
      ReloadPicture(dialog);
      DrawThumbnail(dialog);
      return 1;
    case IDC_CLEAR:
      ClearPicture(dialog);
      DrawThumbnail(dialog);
      return 1;
    case IDC_SAVE:
      SavePicture(dialog);
      return 1;
    case IDC_PREVIEW:
      PreviewPicture();
      return 1;
    case IDC_GEOMETRY:
      OpenGeometryDialog(dialog);
      return 1;
    case IDC_ABOUT:
      Platform().DialogBox(AboutDialogTemplate(), dialog, AboutDialogProc);
      return 1;
    case IDC_CONVERT_NONE:
    case IDC_RECT_TO_POLAR:
    case IDC_POLAR_TO_RECT:
      dialog->CheckRadioButton(IDC_CONVERT_NONE, IDC_POLAR_TO_RECT, id);
      appState->conversionChoice = id;
      UpdateThumbnailOutput();
      DrawThumbnail(dialog);
      return 0;
    case IDC_ZOOM:
      // The mask keeps the checked bit, so the state holds 0 or 1.
      appState->zoom = dialog->GetButtonState(IDC_ZOOM) & 1;
      UpdateThumbnailOutput();
      DrawThumbnail(dialog);
      return 0;
    case IDC_HIGH_QUALITY:
      appState->highQuality = dialog->GetButtonState(IDC_HIGH_QUALITY) & 1;
      UpdateThumbnailOutput();
      DrawThumbnail(dialog);
      return 0;
    case IDC_FILTER_NONE:
    case IDC_FILTER_BOX:
    case IDC_FILTER_BILINEAR:
      dialog->CheckRadioButton(IDC_FILTER_NONE, IDC_FILTER_BILINEAR, id);
      appState->filterChoice = id;
      UpdateThumbnailOutput();
      DrawThumbnail(dialog);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int ClearPicture(HWND dialog) {
  // Does not redraw: the caller draws the thumbnail afterwards, and with loaded at 0 the frame
  // comes out blank.
  appState->ReleaseImages();
  appState->loaded = 0;
  ClosePreview();
  UpdateInfoPanel(dialog);
  return 1;
}

void DrawThumbnail(HWND dialog) {
  if (!dialog || !dialog->HasItem(IDC_THUMBNAIL)) return;
  Surface* frame = dialog->GetItemSurface(IDC_THUMBNAIL);
  if (!frame) return;
  const int w = frame->width, h = frame->height;
  // Filled on every draw, so nothing of an earlier picture remains around a smaller one, or after
  // Clear.
  FillRect(*frame, 0, 0, w, h, Platform().ButtonFaceColour());
  const Surface* thumbnail = appState->thumbnailOutput.bitmap.get();
  // Kept values that do not fit the picture convert nothing.
  if (appState->loaded == 1 && thumbnail && KeptValuesRefusal().empty()) {
    // Placed by the thumbnail's own size, which follows the conversion and can differ in shape
    // from the loaded picture.
    const ThumbnailPlacement p = PlaceThumbnail(w, h, thumbnail->width, thumbnail->height);
    StretchBlt(*frame, p.x, p.y, p.width, p.height, *thumbnail);
  }
  // Reached whether or not a picture was drawn, so the surface taken above is given back each
  // time.
  dialog->ReleaseItemSurface(IDC_THUMBNAIL);
}
