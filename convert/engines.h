// The two engines behind one call, as the window, the CLI and the module run
// them: the exact engine, or the general warp for a re-mapping when asked;
// then the smoothing filter, whichever engine ran.
#pragma once

#include <string>

#include "convert/options.h"
#include "convert/warp/warp.h"
#include "base/surface.h"
#include "image/samples.h"

struct EngineOptions {
  ConvertOptions convert;  // the conversion, its zoom and the filter
  bool general = false;    // the general engine for rect-to-polar and polar-to-rect
  warp::WarpOptions warp;  // its controls; the direction and zoom come from convert
};

// True when the general engine re-maps: asked for, and a conversion other
// than none (with none there is nothing to re-map, as in the window).
bool UsesGeneralEngine(const EngineOptions& options) noexcept;

// The general engine's options: warp with convert's direction and zoom.
warp::WarpOptions GeneralWarpOptions(const EngineOptions& options) noexcept;

// Empty when the options can be used on a width x height picture, else why
// not, naming the control and its value.
std::string CheckEngineOptions(const EngineOptions& options, int width, int height);

// The output's size for a width x height picture: the picture's own for the
// exact engine, the general engine's choice otherwise.
void EngineOutputSize(const EngineOptions& options, int width, int height, int& outWidth, int& outHeight) noexcept;

// Converts source into target, whose size must be EngineOutputSize's, then
// filters it. False (target untouched) when either is null, the general
// engine refuses (options, sizes, memory).
bool ConvertWithEngine(const EngineOptions& options, const Surface* source, Surface* target);

// The general engine on a picture at its own samples (any type, 1 to 4
// channels, alpha straight), as WarpSamples takes them: target made anew at
// EngineOutputSize's size, the source's type and channels. Empty when done,
// else why not (target then empty). Only for a re-mapping the general engine
// makes and without a smoothing filter, which works on 24-bit surfaces alone.
std::string ConvertSamplesWithEngine(const EngineOptions& options, const SampleRows& source, SamplePicture& target);
