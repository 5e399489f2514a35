// The wait cursor around the work of a long command: a load, a full-size
// conversion, a write. It goes before any message box, and on every way out.
#pragma once

#include "platform/window.h"

class WaitCursor {
 public:
  WaitCursor() : previous_(Platform().SetCursor(IDC_WAIT)) {}
  ~WaitCursor() { Restore(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  // Puts back the cursor there was; once only.
  void Restore() {
    if (!active_) return;
    active_ = false;
    Platform().SetCursor(previous_);
  }

 private:
  int previous_;
  bool active_ = true;
};
