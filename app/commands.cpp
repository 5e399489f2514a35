// The link from the options of appState to the conversion engine, and the
// one way the commands speak to the user.
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "convert/dispatch.h"

namespace {

ConvertOptions CurrentOptions() {
  ConvertOptions options;
  options.zoom = appState->zoom;
  options.filterChoice = appState->filterChoice;
  options.conversionChoice = appState->conversionChoice;
  return options;
}

}  // namespace

void UpdateThumbnailOutput() {
  ConvertInto(CurrentOptions(), appState->thumbnailSource.bitmap.get(), appState->thumbnailOutput.bitmap.get());
}

void ConvertInto(Surface* target) { ConvertInto(CurrentOptions(), appState->source.bitmap.get(), target); }

void WarnUser(const std::string& text, const std::string& caption) {
  PlatformServices& platform = Platform();
  platform.MessageBox(platform.FocusWindow(), text, caption, MB_OK | MB_ICONWARNING);
}
