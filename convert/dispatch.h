// Converts a picture into a target of the same size with the given options:
// the conversion chosen, then the smoothing filter unless it is None.
#pragma once

#include "convert/options.h"
#include "base/surface.h"

// Does nothing when either surface is null.
void ConvertPicture(const ConvertOptions& options, const Surface* source, Surface* target);
