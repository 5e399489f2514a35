#include "preview/preview.h"

#include <algorithm>
#include <cstring>

#include "resources/resource.h"

HWND previewWindow = nullptr;
int previewOpen = 0;

namespace {

constexpr std::uint32_t kPreviewStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr std::uint32_t kPreviewExStyle = WS_EX_WINDOWEDGE;
// An arrow of a scroll bar, or an arrow key, moves this far.
constexpr int kLineStep = 16;

// What the window paints: the bitmap last handed to ShowPreview, while the
// window lives; the caller may release it once the window is gone.
const Surface* shownPicture = nullptr;
// The picture's size, and whether the window scrolls it at 1 : 1 (it would
// not fit the work area whole) rather than stretching it over the client area.
int shownWidth = 0, shownHeight = 0;
bool scrolled = false;

// "a.tga - 640 x 480". The name is kept whole, however long.
std::string PreviewTitle(const PreviewContent& content) {
  return content.name + " - " + std::to_string(content.width) + " x " + std::to_string(content.height);
}

// Where the window goes and its outer size, for a picture of that size.
struct Placement {
  bool scrolled = false;
  int x = 0, y = 0, width = 0, height = 0;
};

Placement PlaceFor(int pictureWidth, int pictureHeight) {
  PlatformServices& platform = Platform();
  // The outer size whose client area is the picture's.
  const Rect outer =
      platform.AdjustWindowRect(Rect{0, 0, pictureWidth, pictureHeight}, kPreviewStyle, kPreviewExStyle);
  int width = outer.Width(), height = outer.Height();
  const Rect work = platform.WorkArea();
  // An empty work area is none known (no screen): no limit then.
  const bool known = work.Width() > 0 && work.Height() > 0;
  if (!known || (width <= work.Width() && height <= work.Height())) return Placement{false, 0, 0, width, height};

  // Too large: from the work area's corner, as large as fits, with a bar for
  // each way that does not fit; a bar takes room, so one may call for the other.
  const int bar = platform.ScrollBarSize();
  bool across = width > work.Width(), down = height > work.Height();
  for (int pass = 0; pass < 2; ++pass) {
    across = across || width + (down ? bar : 0) > work.Width();
    down = down || height + (across ? bar : 0) > work.Height();
  }
  if (down) width += bar;
  if (across) height += bar;
  return Placement{true, work.left, work.top, std::min(width, work.Width()), std::min(height, work.Height())};
}

// Each bar's page is the client area; the window hides a bar whose page
// holds the whole picture, and a change of the client area comes back here
// through WM_SIZE.
void UpdateScrollBars(HWND window) {
  const Rect across = window->GetClientRect();
  window->SetScrollInfo(SB_HORZ, ScrollInfo{0, shownWidth - 1, std::max(across.Width(), 0),
                                            window->GetScrollInfo(SB_HORZ).pos});
  const Rect down = window->GetClientRect();
  window->SetScrollInfo(SB_VERT, ScrollInfo{0, shownHeight - 1, std::max(down.Height(), 0),
                                            window->GetScrollInfo(SB_VERT).pos});
}

// A scroll request for one bar; the picture is repainted when it moved.
void Scroll(HWND window, int bar, int request, std::intptr_t thumb) {
  ScrollInfo info = window->GetScrollInfo(bar);
  const int before = info.pos;
  switch (request) {
    case SB_LINEUP:
      info.pos -= kLineStep;
      break;
    case SB_LINEDOWN:
      info.pos += kLineStep;
      break;
    case SB_PAGEUP:
      info.pos -= std::max(info.page, 1);
      break;
    case SB_PAGEDOWN:
      info.pos += std::max(info.page, 1);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      info.pos = static_cast<int>(std::clamp<std::intptr_t>(thumb, info.min, info.max));
      break;
    case SB_TOP:
      info.pos = info.min;
      break;
    case SB_BOTTOM:
      info.pos = info.max;
      break;
    default:
      return;
  }
  if (window->SetScrollInfo(bar, info) != before) PaintPreview(window, shownPicture);
}

// The keys a scrolled window takes, as the requests of its bars; false for
// any other key.
bool ScrollByKey(HWND window, std::uintptr_t key) {
  switch (key) {
    case VK_LEFT:
      Scroll(window, SB_HORZ, SB_LINEUP, 0);
      return true;
    case VK_RIGHT:
      Scroll(window, SB_HORZ, SB_LINEDOWN, 0);
      return true;
    case VK_UP:
      Scroll(window, SB_VERT, SB_LINEUP, 0);
      return true;
    case VK_DOWN:
      Scroll(window, SB_VERT, SB_LINEDOWN, 0);
      return true;
    case VK_PRIOR:
      Scroll(window, SB_VERT, SB_PAGEUP, 0);
      return true;
    case VK_NEXT:
      Scroll(window, SB_VERT, SB_PAGEDOWN, 0);
      return true;
    case VK_HOME:
      Scroll(window, SB_HORZ, SB_TOP, 0);
      Scroll(window, SB_VERT, SB_TOP, 0);
      return true;
    case VK_END:
      Scroll(window, SB_HORZ, SB_BOTTOM, 0);
      Scroll(window, SB_VERT, SB_BOTTOM, 0);
      return true;
    default:
      return false;
  }
}

// Copies picture from (left, top) at 1 : 1 onto the top-left corner of
// target; black where the picture does not reach. Both 24 bits.
void CopyFrom(Surface& target, const Surface& picture, int left, int top) {
  FillRect(target, 0, 0, target.width, target.height, RGB(0, 0, 0));
  const int w = std::min(target.width, picture.width - left);
  const int h = std::min(target.height, picture.height - top);
  if (left < 0 || top < 0 || w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    std::memcpy(target.PictureRow(y), picture.PictureRow(top + y) + static_cast<std::size_t>(left) * 3,
                static_cast<std::size_t>(w) * 3);
  }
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
  const Placement place = PlaceFor(content.width, content.height);
  // A window that stretches cannot take a picture that must scroll, nor the
  // other way round: that one is made anew.
  if (previewOpen == 1 && place.scrolled != scrolled) ClosePreview();

  // Before any window work: a restore, a resize or a new window paints.
  shownPicture = content.bitmap;
  shownWidth = content.width;
  shownHeight = content.height;
  scrolled = place.scrolled;

  if (previewOpen == 1) {
    if (previewWindow->IsIconic()) previewWindow->ShowWindow(SW_RESTORE);
    previewWindow->SetWindowText(PreviewTitle(content));
    previewWindow->SetWindowSizeOnTop(place.width, place.height);
    if (place.scrolled) {
      // Moved by the user to where that size runs off the work area: back
      // to its corner.
      const Rect at = previewWindow->GetWindowRect();
      const Rect work = platform.WorkArea();
      if (at.left < work.left || at.top < work.top || at.left + place.width > work.right ||
          at.top + place.height > work.bottom) {
        previewWindow->SetWindowPos(place.x, place.y);
      }
    }
    previewWindow->SetForegroundWindow();
    draw(content.bitmap);
    RefreshPreview();
    return 1;
  }

  const std::uint32_t style = kPreviewStyle | (place.scrolled ? WS_HSCROLL | WS_VSCROLL : 0);
  HWND window =
      platform.CreateWindow(kPreviewExStyle, kPreviewClassName, "Preview", style, place.x, place.y, place.width,
                            place.height);
  if (!window) {
    shownPicture = nullptr;
    scrolled = false;
    return 0;
  }
  previewOpen = 1;
  previewWindow = window;
  window->SetWindowText(PreviewTitle(content));
  if (scrolled) UpdateScrollBars(window);  // from the picture's top-left corner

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
      scrolled = false;
      return 0;
    case WM_SIZE:
      // Repainted at once, so the picture follows a border while it is dragged.
      if (scrolled) UpdateScrollBars(window);
      PaintPreview(window, shownPicture);
      return Platform().DefWindowProc(window, message, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (scrolled) {
        Scroll(window, message == WM_HSCROLL ? SB_HORZ : SB_VERT, static_cast<int>(wParam & 0xFFFF), lParam);
      }
      return 0;
    case WM_KEYDOWN:
      // Esc closes the window as its close box does.
      if (wParam == VK_ESCAPE) return PreviewWindowProc(window, WM_CLOSE, 0, 0);
      if (scrolled && ScrollByKey(window, wParam)) return 0;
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
  if (scrolled) {
    CopyFrom(*surface, *picture, window->GetScrollInfo(SB_HORZ).pos, window->GetScrollInfo(SB_VERT).pos);
  } else {
    StretchBlt(*surface, 0, 0, w, h, *picture);
  }
  window->ReleaseWindowSurface();
}
