// The commands that need a loaded picture, and the link from the options of
// appState to the conversion engine.
#include <string>

#include "app/app_state.h"
#include "app/main_dialog.h"
#include "convert/dispatch.h"

namespace {

const char kNothingLoaded[] = "Nothing loaded.  Try opening a file first.";

ConvertOptions CurrentOptions() {
  ConvertOptions options;
  options.zoom = appState->zoom;
  options.filterChoice = appState->filterChoice;
  options.conversionChoice = appState->conversionChoice;
  return options;
}

void Warn(const std::string& text) {
  PlatformServices& platform = Platform();
  platform.MessageBox(platform.FocusWindow(), text, "Warning", MB_OK | MB_ICONWARNING);
}

}  // namespace

void UpdateThumbnailOutput() {
  ConvertInto(CurrentOptions(), appState->thumbnailSource.bitmap.get(), appState->thumbnailOutput.bitmap.get());
}

void ConvertInto(Surface* target) { ConvertInto(CurrentOptions(), appState->source.bitmap.get(), target); }

// Opening a file arrives with the open flow; until then nothing can be loaded.
int OpenPicture(HWND) { return 0; }

int ReloadPicture(HWND) {
  if (appState->loaded == 0) return 0;
  return 0;
}

int SavePicture(HWND) {
  if (appState->loaded == 0) {
    Warn(kNothingLoaded);
    return 0;
  }
  return 0;
}

void ShowPreview() {
  if (appState->loaded == 0) Warn(kNothingLoaded);
}

void ClosePreview() {}
