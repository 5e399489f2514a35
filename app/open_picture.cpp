// Open and Reload: the reader is chosen by the extension of the file's name;
// a picture read whole replaces the loaded one, and a failure leaves it.
#include "app/open_picture.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/info_panel.h"
#include "app/thumbnail.h"
#include "app/wait_cursor.h"
#include "image/dib.h"
#include "formats/formats.h"
#include "formats/messages.h"
#include "preview/preview.h"

namespace {

std::vector<FileFilter> OpenFilters() {
  std::vector<FileFilter> filters;
  for (const DialogFilter& f : OpenDialogFilters()) filters.push_back({f.description, f.patterns});
  return filters;
}

// The reader is chosen by the text after the last full stop of the file's
// name, the folder aside; a name without one has no reader.
bool HasReader(const std::string& fileTitle) { return FormatForPath(fileTitle) != nullptr; }

// Replaces the loaded picture with picture (emptied here): the Preview window
// goes, the thumbnails are made and converted with the current options, and
// a black full-size output waits for the Preview window.
void InstallPicture(Image& picture) {
  ClosePreview();
  appState->ReleaseImages();
  appState->source = std::move(picture);
  appState->source.FreePixels();  // the bitmap holds the picture from here on, as on the command line
  appState->loaded = 1;
  BuildThumbnails();
  UpdateThumbnailOutput();
  const Surface* source = appState->source.bitmap.get();
  if (source) appState->fullOutput.bitmap = CreateDib24(source->width, source->height);
}

// Reads the file and installs it, under the wait cursor. Empty when it was
// installed; else the reader's reason, with everything as it was.
std::optional<std::string> LoadAndInstall(const std::string& path) {
  WaitCursor wait;
  Image picture;
  picture.bitmapOnly = true;   // InstallPicture keeps the bitmap,
  picture.keepSamples = true;  // and the file's samples when they hold more
  LoadResult loaded = LoadPictureFile(path, picture);
  if (!loaded.ok) return std::move(loaded.reason);
  const SamplePicture& samples = picture.samples;
  if (!samples.Empty() && samples.Type() == SampleType::U8 && samples.Channels() == 3) picture.samples.Reset();
  InstallPicture(picture);
  return std::nullopt;
}

// The rest of Open once a file is chosen, with the process in its folder.
int OpenChosenFile(HWND dialog, const std::string& path, const std::string& fileTitle) {
  if (!HasReader(fileTitle)) {
    WarnUser(std::string(kOpenError) + "\n" + kFormatNotSupported, "Error");
    return 0;
  }
  if (const auto reason = LoadAndInstall(path)) {
    WarnUser(WithReasonLine(kOpenError, *reason), "Error");
    return 0;
  }
  appState->openDirectory = WithTrailingSeparator(Platform().CurrentDirectory());
  appState->fileName = fileTitle;
  UpdateInfoPanel(dialog);
  return 1;
}

}  // namespace

int OpenPicture(HWND dialog) {
  PlatformServices& platform = Platform();
  platform.SetCurrentDirectory(appState->openDirectory);

  FileDialogRequest request;
  request.owner = dialog;
  request.title = "Open File";
  request.filters = OpenFilters();
  request.filterIndex = 1;
  request.initialDirectory = appState->openDirectory;
  request.fileName = appState->fileName;
  request.flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  const FileChoice choice = platform.GetOpenFileName(request);
  if (!choice.ok) return 0;  // cancelled
  return OpenChosenFile(dialog, choice.path, choice.fileTitle);
}

int OpenDroppedFile(HWND dialog, const std::string& path) {
  // Where the open dialog would leave the process: in the file's folder.
  const std::size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string::npos || slash + 1 == path.size()) {
    WarnUser(kOpenError, "Error");  // not the full path of a file
    return 0;
  }
  if (!Platform().SetCurrentDirectory(slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash))) {
    WarnUser(kOpenError, "Error");
    return 0;
  }
  return OpenChosenFile(dialog, path, path.substr(slash + 1));
}

int ReloadPicture(HWND dialog) {
  if (appState->loaded == 0) return 0;
  if (!HasReader(appState->fileName)) {
    WarnUser(std::string(kReloadError) + "\n" + kFormatNotSupported, "Error");
    return 0;
  }
  if (const auto reason = LoadAndInstall(appState->openDirectory + appState->fileName)) {
    WarnUser(WithReasonLine(kReloadError, *reason), "Error");
    return 0;
  }
  UpdateInfoPanel(dialog);
  return 1;
}
