// The general warp's geometry handed out: the radius and angle each strip row
// and column stands for, and where every output sample is read, for users who
// label a strip's axes or reuse the map with another tool's remap. The same
// numbers the warp uses (geometry.h), for the same options and input size.
#pragma once

#include <string>
#include <vector>

#include "convert/warp/warp.h"

namespace warp {

// The radius in pixels of each of the strip's B rows and the angle in degrees
// of each of its A columns: start angle + 360 (j + 1/2) / A, in the chosen
// direction. Empty when done, else why not (CheckWarpOptions' words).
std::string PolarAxes(const WarpOptions& options, int width, int height, std::vector<double>& radii,
                      std::vector<double>& angles);

// Where each output sample of a width x height input is read, as sample
// indices of the input (pixel centres at integers, x along a row): mapX and
// mapY hold WarpOutputSize's width x height floats each, top row first.
// Samples the edge rule leaves to the fill (edge_rule.h) get NaN in both.
// threads as WarpInto; the values never depend on it.
std::string PolarMap(const WarpOptions& options, int width, int height, float* mapX, float* mapY,
                     int threads = 0);

}  // namespace warp
