// The main dialog's procedure and the commands it runs.
#pragma once

#include <cstdint>

#include "platform/window.h"

std::intptr_t MainDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

int UpdateInfoPanel(HWND dialog);
int ClearPicture(HWND dialog);
void DrawThumbnail(HWND dialog);

// Where a bw x bh thumbnail is drawn in a W x H frame: as large as fits with
// its aspect kept, centred.
struct ThumbnailPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ThumbnailPlacement&, const ThumbnailPlacement&) = default;
};
ThumbnailPlacement PlaceThumbnail(int frameWidth, int frameHeight, int bitmapWidth, int bitmapHeight);

// Commands that later land in their own flows.
int OpenPicture(HWND dialog);
int ReloadPicture(HWND dialog);
int SavePicture(HWND dialog);
void ShowPreview();
void ClosePreview();

// Converts the thumbnail, and the full-size source into target, with the
// options of appState.
void UpdateThumbnailOutput();
void ConvertInto(Surface* target);
