// Open and Reload: read a picture by its extension and install it as the
// source, with its thumbnails and a black full-size output. 1 when a picture
// was loaded; on failure (after a message) everything stays as it was.
#pragma once

#include <string>

#include "platform/window.h"

int OpenPicture(HWND dialog);
// Open without the dialog, for a file dropped on the main dialog: path (full)
// is taken as if chosen in the open dialog, which leaves the process in the
// file's folder.
int OpenDroppedFile(HWND dialog, const std::string& path);
int ReloadPicture(HWND dialog);
