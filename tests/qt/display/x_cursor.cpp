#include "x_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>

XCursorProbe::XCursorProbe() {
  Display* display = XOpenDisplay(nullptr);
  int event = 0, error = 0;
  if (display && !XFixesQueryExtension(display, &event, &error)) {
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
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> CursorWatcher::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> seen;
  seen.swap(seen_);
  seen_.push_back(last_);
  return seen;
}
