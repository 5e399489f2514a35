// The main dialog's info panel: the loaded picture's size, name and path, and
// the option controls, all as appState has them. Its own file so that the
// flows which change what it shows (Open, Reload, Clear) and the dialog that
// runs them need not include each other.
#pragma once

#include "platform/window.h"

// Shows appState in the panel; 0 when there is no dialog.
int UpdateInfoPanel(HWND dialog);
