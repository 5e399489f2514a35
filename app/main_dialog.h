// The main dialog's procedure and its own functions: the info panel, Clear
// and the thumbnail frame. The commands it runs have headers of their own
// (app/commands.h, app/open_picture.h, app/save_picture.h, app/thumbnail.h).
#pragma once

#include <cstdint>

#include "platform/window.h"

std::intptr_t MainDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

int UpdateInfoPanel(HWND dialog);
int ClearPicture(HWND dialog);
void DrawThumbnail(HWND dialog);
