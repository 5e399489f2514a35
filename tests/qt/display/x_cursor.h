// The cursor the X server shows, as XFixes names it, through a connection of
// our own (kept apart from Qt's headers, which X11's macros would break).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class XCursorProbe {
 public:
  XCursorProbe();  // opens $DISPLAY
  ~XCursorProbe();
  XCursorProbe(const XCursorProbe&) = delete;
  XCursorProbe& operator=(const XCursorProbe&) = delete;

  // Whether the display could be had and has XFixes.
  bool Ok() const { return display_ != nullptr; }
  // The name of the cursor shown now; empty for an unnamed one.
  std::string Name();

 private:
  void* display_;
};

// Looks at the server's cursor over and over from a thread of its own, since
// the commands watched block the program's one loop, and keeps each change.
class CursorWatcher {
 public:
  CursorWatcher();
  ~CursorWatcher();
  bool Ok() const { return probe_.Ok(); }
  // The names seen since the last call, in order, repeats dropped; the one
  // shown now stays as the first of the next call's.
  std::vector<std::string> Take();

 private:
  XCursorProbe probe_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::string last_;
};

// Whether a window manager runs on $DISPLAY (it has set the root window's
// _NET_SUPPORTING_WM_CHECK).
bool WindowManagerUp();
