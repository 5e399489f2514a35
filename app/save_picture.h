// Save: writes the full-size conversion with the current options as a 24-bit
// BMP file chosen in the save dialog. 1 when a file was written.
#pragma once

#include "platform/window.h"

int SavePicture(HWND dialog);
