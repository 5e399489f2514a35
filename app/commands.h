// The link from the options of appState to the conversion engines, and the
// one way the commands speak to the user.
#pragma once

#include <string>

#include "base/surface.h"

// A message box owned by the window with the keyboard focus, with the warning
// icon and an OK button.
void WarnUser(const std::string& text, const std::string& caption);
// A failure's sentence, and on a second line the reader's or writer's reason
// when there is one and it is not that sentence again.
std::string WithReasonLine(const std::string& sentence, const std::string& reason);
inline constexpr char kNoMemory[] = "Cannot allocate memory";
inline constexpr char kNothingLoaded[] = "Nothing loaded.  Try opening a file first.";

// Converts the thumbnail, and the full-size source into target (of its
// size), with the options of appState. False when nothing was converted.
void UpdateThumbnailOutput();
bool ConvertInto(Surface* target);
