// The link from the options of appState to the conversion engine, and the
// one way the commands speak to the user.
#include "app/commands.h"

#include "app/app_state.h"
#include "app/radio_choices.h"
#include "convert/engines.h"

namespace {

// A value filled from appState at each call; the engines never see the shell.
EngineOptions CurrentOptions() {
  EngineOptions options;
  options.convert.zoom = appState->zoom;
  options.convert.filter = FilterOfButton(appState->filterChoice);
  options.convert.conversion = ConversionOfButton(appState->conversionChoice);
  options.general = appState->highQuality != 0;  // with its best sampler and default geometry
  return options;
}

}  // namespace

void UpdateThumbnailOutput() {
  ConvertWithEngine(CurrentOptions(), appState->thumbnailSource.bitmap.get(), appState->thumbnailOutput.bitmap.get());
}

bool ConvertInto(Surface* target) {
  return ConvertWithEngine(CurrentOptions(), appState->source.bitmap.get(), target);
}

void WarnUser(const std::string& text, const std::string& caption) {
  PlatformServices& platform = Platform();
  platform.MessageBox(platform.FocusWindow(), text, caption, MB_OK | MB_ICONWARNING);
}

std::string WithReasonLine(const std::string& sentence, const std::string& reason) {
  if (reason.empty() || reason == sentence) return sentence;
  return sentence + "\n" + reason;
}
