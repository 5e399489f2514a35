// Peak memory of one of the window's commands on the fake platform, for
// bench/python/memory_bench.py: opens a picture as the user would, picks the
// conversion and the engine, resets the process's high-water mark, runs Save
// or Preview, and prints the resident set before the command, its peak
// during it and the bytes of the Preview window's own surface (the screen's
// part, not the conversion's; 0 for Save), in KiB. "cli" runs instead the command line's steps for one
// input (read, free the reader's pixels, convert, write) and measures from
// the end of the read, so the two can be compared in one run. "load" reads
// INPUT alone as the command line does and prints the resident set before
// the read and its peak during it (the read's own peak; the other arguments
// are not used).
//
// usage: window_memory save|preview|cli none|rect-to-polar|polar-to-rect exact|high INPUT OUTPUT.bmp
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/app_state.h"
#include "app/main_dialog.h"
#include "app/preview_picture.h"
#include "app/save_picture.h"
#include "app/fake_platform.h"
#include "base/freed_memory.h"
#include "convert/engines.h"
#include "formats/formats.h"
#include "image/dib.h"
#include "preview/preview.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// A line of /proc/self/status, in KiB; -1 when missing.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

// From here on VmHWM is the peak since now.
bool ResetPeak() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "window_memory: %s\n", why.c_str());
  return 2;
}

// The command line's steps for one input (cli/cli.cpp's ConvertOne).
int CliSteps(const EngineOptions& options, const std::string& input, const std::string& output) {
  Image image;
  image.bitmapOnly = true;
  const LoadResult loaded = LoadPictureFile(input, image);
  if (!loaded.ok || !image.bitmap) return Fail("cannot read " + input);
  image.FreePixels();
  const long before = StatusKib("VmRSS");
  if (!ResetPeak()) return Fail("cannot reset the peak");
  int width = 0, height = 0;
  EngineOutputSize(options, image.bitmap->width, image.bitmap->height, width, height);
  Bitmap target = CreateDib24(width, height);
  if (!target || !ConvertWithEngine(options, image.bitmap.get(), target.get())) return Fail("not converted");
  image.Reset();
  if (!WrittenFormatNamed("bmp")->write(output, target.get(), WriteOptions{}).ok) return Fail("not written");
  std::printf("%ld %ld 0\n", before, StatusKib("VmHWM"));
  return 0;
}

// The read alone, as the command line asks for it (the bitmap alone).
int LoadStep(const std::string& input) {
  const long before = StatusKib("VmRSS");
  if (!ResetPeak()) return Fail("cannot reset the peak");
  Image image;
  image.bitmapOnly = true;
  const LoadResult loaded = LoadPictureFile(input, image);
  if (!loaded.ok || !image.bitmap) return Fail("cannot read " + input);
  image.FreePixels();
  std::printf("%ld %ld 0\n", before, StatusKib("VmHWM"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReturnFreedBlocksAtOnce();  // as the window's and the command line's entries
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s save|preview|cli none|rect-to-polar|polar-to-rect exact|high INPUT OUTPUT.bmp\n",
                 argv[0]);
    return 2;
  }
  const std::string command = argv[1], conversion = argv[2], engine = argv[3], input = argv[4], output = argv[5];
  const int conversionId = conversion == "rect-to-polar"   ? IDC_RECT_TO_POLAR
                           : conversion == "polar-to-rect" ? IDC_POLAR_TO_RECT
                                                           : IDC_CONVERT_NONE;
  if (command == "load") return LoadStep(input);
  if (command == "cli") {
    EngineOptions options;
    options.convert.conversion = conversionId == IDC_RECT_TO_POLAR   ? Conversion::RectToPolar
                                 : conversionId == IDC_POLAR_TO_RECT ? Conversion::PolarToRect
                                                                     : Conversion::None;
    options.general = engine == "high";
    return CliSteps(options, input, output);
  }

  FakePlatform platform;
  if (RegisterPreviewClass() == 0) return Fail("no Preview class");
  appState = new AppState();
  FakeWindow dialog{Rect{0, 0, 333, 465}};
  dialog.AddItems(MainDialogTemplate());
  for (const ControlTemplate& c : MainDialogTemplate().controls)
    if (c.kind == ControlKind::AutoCheckBox) dialog.autoCheckBoxes[c.id] = true;
  platform.focus = &dialog;
  MainDialogProc(&dialog, WM_INITDIALOG, 0, 0);
  platform.openDialog = platform.Choose(input);
  dialog.Click(MainDialogProc, IDC_OPEN);
  if (appState->loaded == 0) return Fail("cannot open " + input);
  dialog.Click(MainDialogProc, conversionId);
  if (engine == "high") dialog.Click(MainDialogProc, IDC_HIGH_QUALITY);
  platform.saveDialog = platform.Choose(output);
  platform.messages.clear();

  const long before = StatusKib("VmRSS");
  if (!ResetPeak()) return Fail("cannot reset the peak");
  if (command == "save") {
    dialog.Click(MainDialogProc, IDC_SAVE);
  } else if (command == "preview") {
    dialog.Click(MainDialogProc, IDC_PREVIEW);
    if (!previewWindow) return Fail("no Preview window");
  } else {
    return Fail("unknown command " + command);
  }
  const long peak = StatusKib("VmHWM");
  if (!platform.messages.empty()) return Fail("the window said: " + platform.messages.front().text);
  long surfaceKib = 0;
  if (command == "preview") {
    // What the window shows, written for the bench to check.
    const Surface* shown = appState->fullOutput.bitmap.get();
    if (!shown || !WrittenFormatNamed("bmp")->write(output, shown, WriteOptions{}).ok) return Fail("nothing shown");
    if (const Surface* screen = previewWindow->GetWindowSurface()) {
      surfaceKib = static_cast<long>(static_cast<std::size_t>(screen->stride) * screen->height / 1024);
      previewWindow->ReleaseWindowSurface();
    }
  }
  std::printf("%ld %ld %ld\n", before, peak, surfaceKib);
  ClosePreview();
  delete appState;
  appState = nullptr;
  return 0;
}
