// The Polar geometry dialog: modeless beside the main dialog, it sets the
// geometry values of appState (app/geometry.h maps them onto the engine).
#pragma once

#include <cstdint>

#include "platform/window.h"

// The dialog while it exists (hidden or shown); null before "Geometry..."
// and after CloseGeometryDialog.
extern HWND geometryDialog;

std::intptr_t GeometryDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Makes the dialog on the first call, shows it and brings it to the front.
// owner is the main dialog, whose thumbnail follows the values. 0 when the
// dialog cannot be made.
int OpenGeometryDialog(HWND owner);

// Shows what the state holds now: the automatic values, the command line,
// the reason of kept values that do not fit, the greyed controls and the
// view. The fields keep what the user typed. Nothing while there is no dialog.
void RefreshGeometryDialog();

// Destroys the dialog when it exists.
void CloseGeometryDialog();

void DrawGeometryView(HWND dialog);
inline constexpr char kUnusedNote[] = "High quality is off: these values are not used.";

// Where the view shows the disc picture, and how its pixels map to the
// picture's: view point (vx, vy) is picture point ((vx + 1/2 - x) / scaleX, ...).
struct GeometryViewPlace {
  int x = 0, y = 0, width = 0, height = 0;
  double scaleX = 0, scaleY = 0;
  int discWidth = 0, discHeight = 0;
};
// For a view of width x height pixels; all zero while nothing is loaded.
GeometryViewPlace PlaceGeometryView(int width, int height);

// A value set with the mouse: rounded to one decimal.
double RoundedToTenth(double v);
