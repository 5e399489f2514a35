// Save: the full-size source converted afresh with the options of this
// moment, never the thumbnail nor what the Preview window shows.
#include "app/save_picture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/geometry.h"
#include "app/wait_cursor.h"
#include "formats/formats.h"
#include "formats/messages.h"
#include "image/dib.h"

namespace {

// The format of the chosen name: its extension's when we write that format,
// else the entry selected in the dialog (the first when not known).
const PictureFormat* ChosenFormat(const FileChoice& choice) {
  const PictureFormat* byName = FormatForPath(choice.path);
  if (byName && byName->write) return byName;
  const PictureFormat* byEntry = SaveDialogFormat(static_cast<std::size_t>(std::max(choice.filterIndex, 1)));
  return byEntry ? byEntry : WrittenFormatNamed("bmp");
}

}  // namespace

int SavePicture(HWND dialog) {
  if (appState->loaded == 0) {
    WarnUser(kNothingLoaded, "Warning");
    return 0;
  }
  if (RefuseKeptValues(kWriteError)) return 0;
  PlatformServices& platform = Platform();
  platform.SetCurrentDirectory(appState->saveDirectory);

  FileDialogRequest request;
  request.owner = dialog;
  request.title = "Save File";
  for (const DialogFilter& f : SaveDialogFilters()) request.filters.push_back({f.description, f.patterns});
  request.filterIndex = 1;
  request.initialDirectory = appState->saveDirectory;
  request.fileName = "Untitled";  // whatever file is loaded
  request.defaultExtension = "bmp";
  request.flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                  OFN_OVERWRITEPROMPT;
  const FileChoice choice = platform.GetSaveFileName(request);
  if (!choice.ok) return 0;  // cancelled

  WaitCursor wait;
  const PictureFormat* format = ChosenFormat(choice);
  // The file's own samples where they give more, else the bitmap.
  std::optional<WriteResult> kept = WriteKeptSamples(*format, choice.path);
  WriteResult written{0, kNoMemory};
  if (kept) {
    written = std::move(*kept);
  } else {
    int width = 0, height = 0;
    FullOutputSize(width, height);  // the geometry's size, or the source's
    Bitmap output = CreateDib24(width, height);
    // No bitmap, or no conversion, is short of memory, as the command line says.
    if (ConvertInto(output.get())) written = format->write(choice.path, output.get(), WriteOptions{});
  }
  wait.Restore();
  if (!written.ok) {
    WarnUser(WithReasonLine(kWriteError, written.reason), "Warning");
    return 0;
  }
  // The dialog left the process in the chosen file's folder.
  appState->saveDirectory = WithTrailingSeparator(platform.CurrentDirectory());
  return 1;
}
