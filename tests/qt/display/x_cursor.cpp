/*
 * Asks the X server over private Xlib connections. A probe answers one request at a time; the
 * watcher's thread polls its own probe and gathers changes under a mutex until Take() collects
 * them.
 */
#include "x_cursor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>

XCursorProbe::XCursorProbe() {
  Display* display = XOpenDisplay(nullptr);
  int event = 0, error = 0;
  if (display && !XFixesQueryExtension(display, &event, &error)) {
    // Leaves display_ null, so Ok() reports false and the destructor has nothing to close.
    XCloseDisplay(display);
    display = nullptr;
  }
  display_ = display;
}

XCursorProbe::~XCursorProbe() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::string XCursorProbe::Name() {
  if (!display_) return {};
  XFixesCursorImage* image = XFixesGetCursorImage(static_cast<Display*>(display_));
  if (!image) return {};
  std::string name = image->name ? image->name : "";
  XFree(image);
  return name;
}

CursorWatcher::CursorWatcher() {
  if (!probe_.Ok()) return;
  thread_ = std::thread([this] {
    while (!stop_) {
      // Queried before locking, so Take() never waits on a server round trip.
      const std::string name = probe_.Name();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (name != last_) seen_.push_back(name);
        last_ = name;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

CursorWatcher::~CursorWatcher() {
  // Must precede the join, or the loop would never end; joining keeps the members alive while the
  // thread uses them.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> CursorWatcher::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> seen;
  seen.swap(seen_);
  // Seeds the next call, which therefore returns at least one name even if the cursor never
  // changes: after "wait", it starts with "wait".
  seen_.push_back(last_);
  return seen;
}

bool WindowManagerUp() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool up = false;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // An absent property or one of another type also returns Success, but with count 0.
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success) {
      up = count == 1;
    }
    if (data) XFree(data);
  }
  XCloseDisplay(display);
  return up;
}
