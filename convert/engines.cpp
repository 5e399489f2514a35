/*
 * Routes a conversion either to ConvertPicture or to the warp functions. UsesGeneralEngine makes
 * that choice for checking, sizing and converting alike, and GeneralWarpOptions builds the warp's
 * options afresh each time, so the steps agree. A caller of ConvertWithEngine sizes target with
 * EngineOutputSize beforehand, while ConvertSamplesWithEngine checks, sizes and allocates for
 * itself.
 */
#include "convert/engines.h"

#include "convert/dispatch.h"
#include "convert/filters.h"
#include "convert/warp/samples.h"

bool UsesGeneralEngine(const EngineOptions& options) noexcept {
  const Conversion c = options.convert.conversion;
  return options.general && (c == Conversion::RectToPolar || c == Conversion::PolarToRect);
}

warp::WarpOptions GeneralWarpOptions(const EngineOptions& options) noexcept {
  warp::WarpOptions w = options.warp;
  // Overwrites whatever direction options.warp holds. Every conversion but PolarToRect gives
  // RectToPolar here, even None, so UsesGeneralEngine has to be asked first.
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
  // Needs no test for Filter::None, since ApplyFilter returns at once for it.
  ApplyFilter(target, options.convert.filter);
  return true;
}

std::string ConvertSamplesWithEngine(const EngineOptions& options, const SampleRows& source, SamplePicture& target) {
  // Emptied before the checks, so that a refusal does not leave an earlier picture in target.
  target.Reset();
  if (!UsesGeneralEngine(options)) return "the general engine does not re-map with these options";
  // ApplyFilter silently skips surfaces that are not 24-bit, so a filter is refused here instead
  // of being dropped unnoticed.
  if (options.convert.filter != Filter::None) return "the smoothing filters take 8-bit RGB only";
  if (std::string why = CheckSampleRows(source); !why.empty()) return why;
  if (std::string why = CheckEngineOptions(options, source.width, source.height); !why.empty()) return why;
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(options, source.width, source.height, outWidth, outHeight);
  if (!target.Allocate(source.type, source.channels, outWidth, outHeight)) return "out of memory";
  // SampleView also describes the target, so its data pointer is not const and the source's has to
  // be cast.
  const warp::SampleView from{source.type, source.channels, source.width, source.height,
                              const_cast<std::uint8_t*>(source.data), source.rowBytes};
  const warp::SampleView to{target.Type(), target.Channels(), target.Width(), target.Height(), target.Data(),
                            static_cast<std::ptrdiff_t>(target.RowBytes())};
  std::string why = warp::WarpSamples(GeneralWarpOptions(options), from, to);
  if (!why.empty()) target.Reset();
  return why;
}
