// The main dialog's procedure and the commands it runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "preview/preview.h"  // ShowPreview, ClosePreview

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

// Open and Reload: read a picture by its extension and install it as the
// source, with its thumbnails and a black full-size output. 1 when a picture
// was loaded; on failure (after a message) everything stays as it was.
int OpenPicture(HWND dialog);
// Open without the dialog, for a file dropped on the main dialog: path (full)
// is taken as if chosen in the open dialog, which leaves the process in the
// file's folder.
int OpenDroppedFile(HWND dialog, const std::string& path);
int ReloadPicture(HWND dialog);

// The box a thumbnail fits in, aspect kept.
inline constexpr int kThumbnailBoxWidth = 178;
inline constexpr int kThumbnailBoxHeight = 144;

// Makes thumbnailSource and thumbnailOutput from source: shrunk by the
// resampler, or stretched when the picture fits the box. Both stay null when
// the picture scales to no rows or no columns. 0 when there is no source.
int BuildThumbnails();

// Save: writes the full-size conversion with the current options as a 24-bit
// BMP file chosen in the save dialog. 1 when a file was written.
int SavePicture(HWND dialog);

// A message box owned by the window with the keyboard focus, with the warning
// icon and an OK button.
void WarnUser(const std::string& text, const std::string& caption);
inline constexpr char kNothingLoaded[] = "Nothing loaded.  Try opening a file first.";

// Converts the thumbnail, and the full-size source into target (of its
// size), with the options of appState. False when nothing was converted.
void UpdateThumbnailOutput();
bool ConvertInto(Surface* target);
