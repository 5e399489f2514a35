// The Polar geometry values of appState as the engine's options, the reason
// kept values do not fit the picture, and the command line that gives the
// window's conversion.
#pragma once

#include <string>

#include "app/app_state.h"
#include "convert/engines.h"

// The shortest text that reads back to v: "12.5", "100", "0.1".
std::string ShortestNumber(double v);

// path as a POSIX shell reads it: unchanged when it holds only characters the
// shell leaves alone, else in single quotes (a quote written '\'').
std::string QuotedForShell(const std::string& path);

// Adds the geometry values to options (the conversion and zoom already set)
// for a width x height picture: a centre or size given by one of its two
// values gets the other's automatic value. Only with the general engine.
void ApplyGeometry(const GeometryValues& values, int width, int height, EngineOptions& options);

// The checks between the radii, in the CLI's words, of options made by
// ApplyGeometry from values; empty when fine.
std::string CheckGeometryRadii(const GeometryValues& values, EngineOptions& options);

// Why the geometry values cannot be used on a width x height picture with
// options (made by ApplyGeometry), in the CLI's words; empty when they can.
std::string GeometryRefusal(const GeometryValues& values, EngineOptions options, int width, int height);

// Why the kept values do not fit the loaded picture; empty when they do, when
// they are not used, or when nothing is loaded.
std::string KeptValuesRefusal();

// When the kept values do not fit the loaded picture, tells the user with
// firstLine and the reason on a second line, and returns true: Save and
// Preview then make nothing.
bool RefuseKeptValues(const char* firstLine);
inline constexpr char kPreviewError[] = "There was an error showing the preview.";

// The swirlwarp-cli line that writes what Save writes (-o to add), each
// option only when it differs from the CLI's default; the loaded file last,
// none while nothing is loaded.
std::string CommandLine();
