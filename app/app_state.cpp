/*
 * Keeps the global application state and works out the start folder and where a centred window
 * goes. ComputeStartDirectory fills startDirectory, and the AppState constructor copies that into
 * both of its folders, so a state built earlier would start with empty ones. The path and position
 * helpers work only on their arguments.
 */
#include "app/app_state.h"

std::string startDirectory;
AppState* appState = nullptr;

AppState::AppState() : saveDirectory(startDirectory), openDirectory(startDirectory) {}

AppState::~AppState() { ReleaseImages(); }

void AppState::ReleaseImages() {
  source.Reset();
  fullOutput.Reset();
  thumbnailSource.Reset();
  thumbnailOutput.Reset();
}

std::string DirectoryOfProgramPath(const std::string& programPath, char separator) {
  std::string directory;
  // An absolute path keeps its root; otherwise /opt/x/prog would become opt/x/.
  if (!programPath.empty() && programPath.front() == separator) directory += separator;

  std::string piece;
  std::string pending;  // the last piece seen, dropped if nothing follows it
  bool havePending = false;
  // Runs one step past the end so that the last piece is closed as well. "/opt/x/prog" yields
  // "/opt/x/", with "prog" left in pending; a trailing separator changes nothing, since the empty
  // piece after it is skipped.
  for (std::size_t i = 0; i <= programPath.size(); ++i) {
    if (i == programPath.size() || programPath[i] == separator) {
      if (piece.empty()) continue;  // runs of separators count as one
      if (havePending) {
        directory += pending;
        directory += separator;
      }
      pending = std::move(piece);
      // A moved-from string has unspecified content, and the empty test above relies on a truly
      // empty piece.
      piece.clear();
      havePending = true;
    } else {
      piece += programPath[i];
    }
  }
  return directory;
}

std::string WithTrailingSeparator(std::string directory, char separator) {
  if (!directory.empty() && directory.back() != separator) directory += separator;
  return directory;
}

std::string StartDirectoryFrom(const std::string& programPath, const std::string& currentDirectory,
                               char separator) {
  return WithTrailingSeparator(
      programPath.empty() ? currentDirectory : DirectoryOfProgramPath(programPath, separator), separator);
}

void ComputeStartDirectory() {
  PlatformServices& platform = Platform();
  const std::string programPath = platform.ModuleFileName();
  // The current directory is asked for only when the program path is empty.
  startDirectory = StartDirectoryFrom(programPath, programPath.empty() ? platform.CurrentDirectory() : "");
}

Point CenteredPosition(const Rect& window, const Rect& reference, int screenWidth, int screenHeight) {
  const int ww = window.Width(), wh = window.Height();
  Point p;
  // A 200 wide window on a reference at left 100, 400 wide, goes to 100 + (400 - 200) / 2 = 200.
  p.x = reference.left + (reference.Width() - ww) / 2;
  if (p.x < 0) {
    p.x = 0;
  } else if (p.x + ww > screenWidth) {
    p.x = screenWidth - ww;  // may be negative for a window wider than the screen
  }
  p.y = reference.top + (reference.Height() - wh) / 2;
  if (p.y < 0) {
    p.y = 0;
  } else if (p.y + wh > screenHeight) {
    p.y = screenHeight - wh;
  }
  return p;
}

int CenterOnWindow(HWND window, HWND reference) {
  if (!window || !reference) return 0;
  const Point p = CenteredPosition(window->GetWindowRect(), reference->GetWindowRect(), window->ScreenWidth(),
                                   window->ScreenHeight());
  return window->SetWindowPos(p.x, p.y);
}
