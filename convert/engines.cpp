#include "convert/engines.h"

#include "convert/dispatch.h"
#include "convert/filters.h"

bool UsesGeneralEngine(const EngineOptions& options) noexcept {
  const Conversion c = options.convert.conversion;
  return options.general && (c == Conversion::RectToPolar || c == Conversion::PolarToRect);
}

warp::WarpOptions GeneralWarpOptions(const EngineOptions& options) noexcept {
  warp::WarpOptions w = options.warp;
  w.direction = options.convert.conversion == Conversion::PolarToRect ? warp::Direction::PolarToRect
                                                                     : warp::Direction::RectToPolar;
  w.zoom = options.convert.zoom;
  return w;
}

std::string CheckEngineOptions(const EngineOptions& options, int width, int height) {
  if (!UsesGeneralEngine(options)) return {};
  return warp::CheckWarpOptions(GeneralWarpOptions(options), width, height);
}

void EngineOutputSize(const EngineOptions& options, int width, int height, int& outWidth, int& outHeight) noexcept {
  if (!UsesGeneralEngine(options)) {
    outWidth = width;
    outHeight = height;
    return;
  }
  warp::WarpOutputSize(GeneralWarpOptions(options), width, height, outWidth, outHeight);
}

bool ConvertWithEngine(const EngineOptions& options, const Surface* source, Surface* target) {
  if (!source || !target) return false;
  if (!UsesGeneralEngine(options)) {
    ConvertPicture(options.convert, source, target);
    return true;
  }
  if (!warp::WarpInto(GeneralWarpOptions(options), source, target)) return false;
  ApplyFilter(target, options.convert.filter);
  return true;
}
