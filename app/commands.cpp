// The link from the options of appState to the conversion engine, and the
// one way the commands speak to the user.
#include "app/commands.h"

#include "app/app_state.h"
#include "app/geometry.h"
#include "app/radio_choices.h"
#include "app/thumbnail.h"
#include "image/dib.h"

// A value filled from appState at each call; the engines never see the shell.
EngineOptions CurrentOptions() { return OptionsWith(appState->geometry, appState->highQuality != 0); }

EngineOptions OptionsWith(const GeometryValues& values, bool general) {
  EngineOptions options;
  options.convert.zoom = appState->zoom;
  options.convert.filter = FilterOfButton(appState->filterChoice);
  options.convert.conversion = ConversionOfButton(appState->conversionChoice);
  options.general = general;
  const Surface* source = appState->source.bitmap.get();
  ApplyGeometry(values, source ? source->width : 0, source ? source->height : 0, options);
  CheckGeometryRadii(values, options);  // sets log spacing's inner radius, as the CLI
  return options;
}

void FullOutputSize(int& width, int& height) {
  const Surface* source = appState->source.bitmap.get();
  width = height = 0;
  if (!source) return;
  EngineOutputSize(CurrentOptions(), source->width, source->height, width, height);
}

namespace {

// The options for the thumbnail: the output the full one fitted into the
// box, and the centre and radii scaled by the disc picture's factor (height
// over height), so that the thumbnail is a small picture of the full output.
EngineOptions ThumbnailOptions(const EngineOptions& full, const Surface& source, const Surface& thumbnail) {
  EngineOptions options = full;
  if (!UsesGeneralEngine(full)) return options;
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(full, source.width, source.height, outWidth, outHeight);
  const ThumbnailPlacement fitted = PlaceThumbnail(kThumbnailBoxWidth, kThumbnailBoxHeight, outWidth, outHeight);
  warp::WarpOptions& w = options.warp;
  if (w.outWidth != 0 || w.outHeight != 0) {
    w.outWidth = fitted.width;
    w.outHeight = fitted.height;
  }
  const bool wrapping = full.convert.conversion == Conversion::RectToPolar;
  const double scale = wrapping ? static_cast<double>(fitted.height) / outHeight
                                : static_cast<double>(thumbnail.height) / source.height;
  w.centreX *= scale;
  w.centreY *= scale;
  w.radius *= scale;
  w.innerRadius *= scale;
  return options;
}

}  // namespace

void UpdateThumbnailOutput() {
  const Surface* source = appState->source.bitmap.get();
  const Surface* thumbnail = appState->thumbnailSource.bitmap.get();
  if (!source || !thumbnail || !KeptValuesRefusal().empty()) return;
  const EngineOptions options = ThumbnailOptions(CurrentOptions(), *source, *thumbnail);
  int width = 0, height = 0;
  EngineOutputSize(options, thumbnail->width, thumbnail->height, width, height);
  Bitmap& output = appState->thumbnailOutput.bitmap;
  if (!output || output->width != width || output->height != height) output = CreateDib24(width, height);
  ConvertWithEngine(options, thumbnail, output.get());
}

bool ConvertInto(Surface* target) {
  return ConvertWithEngine(CurrentOptions(), appState->source.bitmap.get(), target);
}

std::optional<WriteResult> WriteKeptSamples(const PictureFormat& format, const std::string& path) {
  const EngineOptions options = CurrentOptions();
  const SamplePicture& samples = appState->source.samples;
  if (samples.Empty() || !UsesGeneralEngine(options) || options.convert.filter != Filter::None ||
      !KeepsMoreThanRgb8(format, samples.Type(), samples.Channels())) {
    return std::nullopt;
  }
  // Alpha the format keeps none of goes first, as the command line drops it.
  const SampleLayout layout = LayoutToConvertFor(format, samples.Type(), samples.Channels());
  SamplePicture dropped;
  if (layout.channels != samples.Channels() &&
      !ConvertSamples(samples.Rows(), layout.type, layout.channels, dropped).empty()) {
    return WriteResult{0, kNoMemory};
  }
  SamplePicture output;
  const std::string why = ConvertSamplesWithEngine(options, dropped.Empty() ? samples.Rows() : dropped.Rows(), output);
  dropped.Reset();
  if (!why.empty()) return WriteResult{0, kNoMemory};
  return WriteKeptLayout(format, path, output.Rows());
}

void WarnUser(const std::string& text, const std::string& caption) {
  PlatformServices& platform = Platform();
  platform.MessageBox(platform.FocusWindow(), text, caption, MB_OK | MB_ICONWARNING);
}

std::string WithReasonLine(const std::string& sentence, const std::string& reason) {
  if (reason.empty() || reason == sentence) return sentence;
  return sentence + "\n" + reason;
}
