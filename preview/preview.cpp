#include "preview/preview.h"

#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/wait_cursor.h"
#include "resources/resource.h"

HWND previewWindow = nullptr;
int previewOpen = 0;

namespace {

constexpr std::uint32_t kPreviewStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr std::uint32_t kPreviewExStyle = WS_EX_WINDOWEDGE;

// "a.tga - 640 x 480". The name is kept whole, however long.
std::string PreviewTitle() {
  return appState->fileName + " - " + std::to_string(appState->source.width) + " x " +
         std::to_string(appState->source.height);
}

}  // namespace

int RegisterPreviewClass() {
  WindowClass windowClass;
  windowClass.style = CS_OWNDC | CS_DBLCLKS;
  windowClass.proc = PreviewWindowProc;
  windowClass.icon = IDI_APP;
  windowClass.cursor = IDC_ARROW;
  windowClass.eraseBackground = false;  // the picture covers the whole client area
  windowClass.className = kPreviewClassName;
  return Platform().RegisterClass(windowClass);
}

int ShowPreview() {
  if (appState->loaded == 0) {
    WarnUser(kNothingLoaded, "Warning");
    return 0;
  }
  PlatformServices& platform = Platform();
  // The full-size conversion, and the paint of it into an open window.
  WaitCursor wait;

  // The outer size whose client area is the picture's, from (0, 0). No limit:
  // a picture larger than the screen gives a window larger than the screen.
  Rect outer = platform.AdjustWindowRect(Rect{0, 0, appState->source.width, appState->source.height},
                                         kPreviewStyle, kPreviewExStyle);
  outer = Rect{0, 0, outer.right - outer.left, outer.bottom - outer.top};

  if (previewOpen == 1) {
    if (previewWindow->IsIconic()) previewWindow->ShowWindow(SW_RESTORE);
    previewWindow->SetWindowText(PreviewTitle());
    previewWindow->SetWindowSizeOnTop(outer.right, outer.bottom);
    previewWindow->SetForegroundWindow();
    ConvertInto(appState->fullOutput.bitmap.get());
    RefreshPreview();
    return 1;
  }

  HWND window = platform.CreateWindow(kPreviewExStyle, kPreviewClassName, "Preview", kPreviewStyle, 0, 0,
                                      outer.right, outer.bottom);
  if (!window) return 0;
  previewOpen = 1;
  previewWindow = window;
  window->SetWindowText(PreviewTitle());

  // Black until the first paint: the class erases nothing.
  if (Surface* surface = window->GetWindowSurface()) {
    const Rect client = window->GetClientRect();
    FillRect(*surface, 0, 0, client.Width(), client.Height(), RGB(0, 0, 0));
    window->ReleaseWindowSurface();
  }
  // The first paint request, served when the dialog's loop runs again, shows it.
  ConvertInto(appState->fullOutput.bitmap.get());
  return 1;
}

void RefreshPreview() {
  if (previewOpen != 1 || !previewWindow) return;
  previewWindow->InvalidateRect(false);
  previewWindow->UpdateWindow();
}

void ClosePreview() {
  if (previewOpen == 1 && previewWindow) {
    previewWindow->DestroyWindow();
    previewWindow = nullptr;
  }
  previewOpen = 0;
}

std::intptr_t PreviewWindowProc(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      previewOpen = 0;
      return 0;
    case WM_SIZE:
      // Repainted at once, so the picture follows a border while it is dragged.
      PaintPreview(window);
      return Platform().DefWindowProc(window, message, wParam, lParam);
    case WM_PAINT:
      PaintPreview(window);
      window->ValidateRect();
      return 0;
    default:
      return Platform().DefWindowProc(window, message, wParam, lParam);
  }
}

void PaintPreview(HWND window) {
  if (!window || window->IsIconic()) return;
  const Rect client = window->GetClientRect();
  const int w = client.Width(), h = client.Height();
  if (w <= 0 || h <= 0) return;
  const Surface* picture = appState ? appState->fullOutput.bitmap.get() : nullptr;
  if (!picture) return;
  Surface* surface = window->GetWindowSurface();
  if (!surface) return;
  StretchBlt(*surface, 0, 0, w, h, *picture);
  window->ReleaseWindowSurface();
}
