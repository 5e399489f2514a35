#include "app/preview_picture.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/wait_cursor.h"
#include "preview/preview.h"

int PreviewPicture() {
  if (appState->loaded == 0) {
    WarnUser(kNothingLoaded, "Warning");
    return 0;
  }
  // The full-size conversion, and the paint of it into an open window.
  WaitCursor wait;
  PreviewContent content;
  content.bitmap = appState->fullOutput.bitmap.get();
  content.name = appState->fileName;
  content.width = appState->source.width;
  content.height = appState->source.height;
  return ShowPreview(content, ConvertInto);
}
