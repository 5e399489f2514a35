// The link from the options of appState to the conversion engines, and the
// one way the commands speak to the user.
#pragma once

#include <optional>
#include <string>

#include "base/surface.h"
#include "app/app_state.h"
#include "convert/engines.h"
#include "formats/formats.h"

// A message box owned by the window with the keyboard focus, with the warning
// icon and an OK button.
void WarnUser(const std::string& text, const std::string& caption);
// A failure's sentence, and on a second line the reader's or writer's reason
// when there is one and it is not that sentence again.
std::string WithReasonLine(const std::string& sentence, const std::string& reason);
inline constexpr char kNoMemory[] = "Cannot allocate memory";
inline constexpr char kNothingLoaded[] = "Nothing loaded.  Try opening a file first.";

// The engines' options of appState for the full-size source: the buttons,
// High quality and, with it, the geometry values.
EngineOptions CurrentOptions();
// The same with other geometry values and engine choice.
EngineOptions OptionsWith(const GeometryValues& values, bool general);

// The size Save and Preview make for the source with those options; 0 x 0
// when nothing is loaded.
void FullOutputSize(int& width, int& height);

// Converts the thumbnail, and the full-size source into target (of its
// size), with the options of appState. The thumbnail output takes the size
// of the full output fitted into the thumbnail box, and the geometry scaled
// with the disc picture; it is left alone while the kept values do not fit.
// False when nothing was converted.
void UpdateThumbnailOutput();
bool ConvertInto(Surface* target);

// The High quality Save of a picture whose samples hold more than the format
// would get of its bitmap: the samples re-mapped and written in what the
// format keeps of them, as swirlwarp-cli writes them; the writer's result,
// kNoMemory when the re-mapping runs short. Null, nothing written, when the
// bitmap is what Save writes (the exact engine, a smoothing filter, 8-bit
// RGB, a format that keeps nothing more of the samples).
std::optional<WriteResult> WriteKeptSamples(const PictureFormat& format, const std::string& path);
