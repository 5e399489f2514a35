// The Preview window: the full-size converted picture in its own top-level
// window beside the main dialog. It shows what it was handed when "Preview"
// was last pressed, not the options chosen since.
#pragma once

#include <cstdint>
#include <string>

#include "base/surface.h"
#include "platform/window.h"

// The window, and whether it exists. The handle is cleared by ClosePreview
// only; after the user closes the window previewOpen is 0 and the stale
// handle is never used.
extern HWND previewWindow;
extern int previewOpen;

inline constexpr char kPreviewClassName[] = "PreviewClass";

// What the window shows, handed in by the caller: the full-size picture and
// the name and size its title gives ("a.tga - 640 x 480"); the size is also
// the client area asked for. The bitmap stays the caller's, who closes the
// window before releasing it; null leaves the window black.
struct PreviewContent {
  Surface* bitmap = nullptr;
  std::string name;
  int width = 0;
  int height = 0;
};

// Draws the new picture into the content's bitmap (the full-size conversion).
using PreviewDraw = bool (*)(Surface* target);

// Registers "PreviewClass"; non-zero on success.
int RegisterPreviewClass();

// Opens the window for content, or restores, resizes, retitles, raises and
// repaints it when it is open. A window whose frame fits the work area is
// made at the screen's corner with the picture's client size, and stretches
// the picture over its client area; a larger one is made at the work area's
// corner, as large as fits it, with scroll bars, and shows the picture at
// 1 : 1 (resizing it shows more or less of it; the arrow, page, Home and End
// keys scroll it). draw fills the bitmap once the window is up,
// before it is painted. 1 when it shows (or will show) the new picture; 0
// when the window cannot be made.
int ShowPreview(const PreviewContent& content, PreviewDraw draw);

// Repaints the whole client area at once, when the window is open.
void RefreshPreview();

// Destroys the window when it is open; previewOpen is 0 afterwards.
void ClosePreview();

// Paints the bitmap of the content last shown; Esc closes the window.
std::intptr_t PreviewWindowProc(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Stretches picture over the whole client area (the aspect is not kept);
// in a window that scrolls it, copies it at 1 : 1 from the scroll bars'
// positions, black beyond its edges. Nothing for a null picture or a
// minimised window.
void PaintPreview(HWND window, const Surface* picture);
