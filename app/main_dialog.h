// The main dialog's procedure and its own functions: Clear and the thumbnail
// frame. The commands it runs and the info panel have headers of their own
// (app/commands.h, app/info_panel.h, app/open_picture.h, app/preview_picture.h,
// app/save_picture.h, app/thumbnail.h).
#pragma once

#include <cstdint>

#include "platform/window.h"

std::intptr_t MainDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

int ClearPicture(HWND dialog);
void DrawThumbnail(HWND dialog);
