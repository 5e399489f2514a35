// A fake of the platform's window services: records what the shell does to a
// dialog, so the shell's flows run without any window system.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/dib.h"
#include "platform/window.h"
#include "resources/dialog_template.h"

class FakeWindow : public Window {
 public:
  explicit FakeWindow(Rect rect = {}, int screenWidth = 1024, int screenHeight = 768)
      : rect_(rect), screenWidth_(screenWidth), screenHeight_(screenHeight) {}

  // Gives the window every control of a template, with its initial text.
  void AddItems(const DialogTemplate& dialog) {
    for (const ControlTemplate& c : dialog.controls) {
      if (c.id < 0) continue;
      texts[c.id] = c.text;
      states[c.id] = 0;
    }
  }

  Rect GetWindowRect() const override { return rect_; }
  int SetWindowPos(int x, int y) override {
    rect_ = {x, y, x + rect_.Width(), y + rect_.Height()};
    ++moves;
    return 1;
  }
  int ScreenWidth() const override { return screenWidth_; }
  int ScreenHeight() const override { return screenHeight_; }

  bool HasItem(int id) const override { return texts.count(id) != 0; }
  void SetItemText(int id, const std::string& text) override { texts[id] = text; }
  std::string GetItemText(int id) const override {
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }
  void CheckRadioButton(int first, int last, int id) override {
    for (int i = first; i <= last; ++i) states[i] = i == id ? 1 : 0;
  }
  int GetButtonState(int id) const override {
    auto it = states.find(id);
    return it == states.end() ? 0 : it->second;
  }
  void SetButtonCheck(int id, int state) override { states[id] = state; }

  Surface* GetItemSurface(int id) override {
    if (!HasItem(id)) return nullptr;
    Bitmap& s = surfaces[id];
    if (!s) s = CreateDib24(itemWidth, itemHeight);
    return s.get();
  }
  void ReleaseItemSurface(int id) override { ++paints[id]; }

  void EndDialog(std::intptr_t result) override {
    ended = true;
    endResult = result;
  }

  // Sends a command as a click does (an automatic check box toggles first).
  std::intptr_t Click(DialogProc proc, int id) {
    if (autoCheckBoxes.count(id)) states[id] ^= 1;
    return proc(this, WM_COMMAND, static_cast<std::uintptr_t>(id), 0);
  }

  std::map<int, std::string> texts;
  std::map<int, int> states;
  std::map<int, Bitmap> surfaces;
  std::map<int, int> paints;
  std::map<int, bool> autoCheckBoxes;
  int itemWidth = 178, itemHeight = 144;
  int moves = 0;
  bool ended = false;
  std::intptr_t endResult = -1;

 private:
  Rect rect_;
  int screenWidth_, screenHeight_;
};

struct MessageRecord {
  std::string text, caption;
  unsigned style;
  HWND owner;
};

class FakePlatform : public PlatformServices {
 public:
  FakePlatform() : desktop({0, 0, 1024, 768}) { previous_ = SetPlatform(this); }
  ~FakePlatform() override { SetPlatform(previous_); }

  std::string ModuleFileName() override { return moduleFileName; }
  std::string CurrentDirectory() override { return currentDirectory; }
  int SetCurrentDirectory(const std::string& path) override {
    currentDirectory = path;
    return 1;
  }
  HWND DesktopWindow() override { return &desktop; }
  HWND FocusWindow() override { return focus; }
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) override {
    messages.push_back({text, caption, style, owner});
    return 1;
  }
  // Builds a fake dialog of the template's items, initialises it, then lets
  // the test act on it as a user would.
  std::intptr_t DialogBox(const DialogTemplate& dialog, HWND, DialogProc proc) override {
    FakeWindow window({0, 0, 333, 465});
    window.AddItems(dialog);
    for (const ControlTemplate& c : dialog.controls)
      if (c.kind == ControlKind::AutoCheckBox) window.autoCheckBoxes[c.id] = true;
    focus = &window;
    proc(&window, WM_INITDIALOG, 0, 0);
    ++dialogsRun;
    if (user) user(window, proc);
    focus = nullptr;
    return window.ended ? window.endResult : -1;
  }
  COLORREF ButtonFaceColour() override { return RGB(212, 208, 200); }

  std::string moduleFileName = "/opt/sw/bin/swirlwarp";
  std::string currentDirectory = "/home/user";
  FakeWindow desktop;
  HWND focus = nullptr;
  std::vector<MessageRecord> messages;
  std::function<void(FakeWindow&, DialogProc)> user;
  int dialogsRun = 0;

 private:
  PlatformServices* previous_;
};
