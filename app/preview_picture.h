// Preview: the full-size source converted into fullOutput with the options of
// this moment, and handed to the Preview window with the file's name and the
// picture's size. 1 when the window shows (or will show) it; 0 when nothing
// is loaded (after a warning) or the window cannot be made.
#pragma once

int PreviewPicture();
