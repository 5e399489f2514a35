// The program's pictures, drawn in code: the icon (a swirl over a polar grid)
// and the About picture.
#pragma once

#include "base/surface.h"

// The icon at size x size pixels (32 and 16 are the sizes the program uses).
Bitmap DrawAppIcon(int size);

// The About dialog's 64 x 64 picture: the swirl on background, the colour of
// the dialog it sits on (the button face), everywhere outside its disc.
Bitmap DrawAboutPicture(COLORREF background);
