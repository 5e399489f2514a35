#include "app/preview_picture.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/geometry.h"
#include "app/wait_cursor.h"
#include "image/dib.h"
#include "preview/preview.h"

int PreviewPicture() {
  if (appState->loaded == 0) {
    WarnUser(kNothingLoaded, "Warning");
    return 0;
  }
  if (RefuseKeptValues(kPreviewError)) return 0;
  // The full-size conversion, and the paint of it into an open window.
  WaitCursor wait;
  int width = 0, height = 0;
  FullOutputSize(width, height);
  Bitmap& full = appState->fullOutput.bitmap;
  if (full && (full->width != width || full->height != height)) {
    // The geometry's output size: the window takes the new bitmap below.
    full = CreateDib24(width, height);
  }
  PreviewContent content;
  content.bitmap = appState->fullOutput.bitmap.get();
  content.name = appState->fileName;
  content.width = width;
  content.height = height;
  return ShowPreview(content, ConvertInto);
}
