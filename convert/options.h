// The user's three options as the exact engine reads them at each call, in
// the core's own words: the shell maps its radio buttons onto these, and the
// CLI and the module their names (vocabulary/vocabulary.h).
#pragma once

enum class Conversion { None, RectToPolar, PolarToRect };
enum class Filter { None, Box, Bilinear };

struct ConvertOptions {
  int zoom = 0;                             // 1: a source row is a radius of v, not v / 2
  Filter filter = Filter::None;             // run after the conversion
  Conversion conversion = Conversion::None;
};
