// The Preview window: the full-size converted picture in its own top-level
// window beside the main dialog. It shows what was converted when "Preview"
// was last pressed, not the options chosen since.
#pragma once

#include <cstdint>

#include "platform/window.h"

// The window, and whether it exists. The handle is cleared by ClosePreview
// only; after the user closes the window previewOpen is 0 and the stale
// handle is never used.
extern HWND previewWindow;
extern int previewOpen;

inline constexpr char kPreviewClassName[] = "PreviewClass";

// Registers "PreviewClass"; non-zero on success.
int RegisterPreviewClass();

// Converts the full-size source into fullOutput with the current options and
// opens the window, or restores, resizes, retitles, raises and repaints it
// when it is open. 1 when it shows (or will show) the new conversion; 0 when
// nothing is loaded (after a warning) or the window cannot be made.
int ShowPreview();

// Repaints the whole client area at once, when the window is open.
void RefreshPreview();

// Destroys the window when it is open; previewOpen is 0 afterwards.
void ClosePreview();

std::intptr_t PreviewWindowProc(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Stretches fullOutput over the whole client area (the aspect is not kept).
void PaintPreview(HWND window);
