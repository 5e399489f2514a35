#include "preview/preview.h"

#include "resources/resource.h"

HWND previewWindow = nullptr;
int previewOpen = 0;

namespace {

constexpr std::uint32_t kPreviewStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr std::uint32_t kPreviewExStyle = WS_EX_WINDOWEDGE;

// What the window paints: the bitmap last handed to ShowPreview, while the
// window lives; the caller may release it once the window is gone.
const Surface* shownPicture = nullptr;

// "a.tga - 640 x 480". The name is kept whole, however long.
std::string PreviewTitle(const PreviewContent& content) {
  return content.name + " - " + std::to_string(content.width) + " x " + std::to_string(content.height);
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

int ShowPreview(const PreviewContent& content, PreviewDraw draw) {
  PlatformServices& platform = Platform();
  // Before any window work: a restore, a resize or a new window paints.
  shownPicture = content.bitmap;

  // The outer size whose client area is the picture's, from (0, 0). No limit:
  // a picture larger than the screen gives a window larger than the screen.
  Rect outer =
      platform.AdjustWindowRect(Rect{0, 0, content.width, content.height}, kPreviewStyle, kPreviewExStyle);
  outer = Rect{0, 0, outer.right - outer.left, outer.bottom - outer.top};

  if (previewOpen == 1) {
    if (previewWindow->IsIconic()) previewWindow->ShowWindow(SW_RESTORE);
    previewWindow->SetWindowText(PreviewTitle(content));
    previewWindow->SetWindowSizeOnTop(outer.right, outer.bottom);
    previewWindow->SetForegroundWindow();
    draw(content.bitmap);
    RefreshPreview();
    return 1;
  }

  HWND window = platform.CreateWindow(kPreviewExStyle, kPreviewClassName, "Preview", kPreviewStyle, 0, 0,
                                      outer.right, outer.bottom);
  if (!window) {
    shownPicture = nullptr;
    return 0;
  }
  previewOpen = 1;
  previewWindow = window;
  window->SetWindowText(PreviewTitle(content));

  // Black until the first paint: the class erases nothing.
  if (Surface* surface = window->GetWindowSurface()) {
    const Rect client = window->GetClientRect();
    FillRect(*surface, 0, 0, client.Width(), client.Height(), RGB(0, 0, 0));
    window->ReleaseWindowSurface();
  }
  // The first paint request, served when the dialog's loop runs again, shows it.
  draw(content.bitmap);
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
  shownPicture = nullptr;
}

std::intptr_t PreviewWindowProc(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      previewOpen = 0;
      shownPicture = nullptr;
      return 0;
    case WM_SIZE:
      // Repainted at once, so the picture follows a border while it is dragged.
      PaintPreview(window, shownPicture);
      return Platform().DefWindowProc(window, message, wParam, lParam);
    case WM_PAINT:
      PaintPreview(window, shownPicture);
      window->ValidateRect();
      return 0;
    default:
      return Platform().DefWindowProc(window, message, wParam, lParam);
  }
}

void PaintPreview(HWND window, const Surface* picture) {
  if (!window || window->IsIconic()) return;
  const Rect client = window->GetClientRect();
  const int w = client.Width(), h = client.Height();
  if (w <= 0 || h <= 0) return;
  if (!picture) return;
  Surface* surface = window->GetWindowSurface();
  if (!surface) return;
  StretchBlt(*surface, 0, 0, w, h, *picture);
  window->ReleaseWindowSurface();
}
