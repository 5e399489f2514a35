// Save: writes the full-size conversion with the current options to the file
// chosen in the save dialog, in the format of its extension when we write
// that one, else in the format of the entry selected. 1 when a file was written.
#pragma once

#include "platform/window.h"

int SavePicture(HWND dialog);
