// A fake of the platform's window services: records what the shell does to a
// dialog, its file dialogs and its top-level windows, so the shell's flows run
// without any window system.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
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
  void EnableItem(int id, bool enable) override { disabled[id] = !enable; }
  void SetItemNote(int id, const std::string& text) override { notes[id] = text; }
  void SetItemCueText(int id, const std::string& text) override { cues[id] = text; }
  int FocusedItem() const override { return focusedItem; }
  void AddListItem(int id, const std::string& text) override { lists[id].push_back(text); }
  void SetListSelection(int id, int index) override { selections[id] = index; }
  int GetListSelection(int id) const override {
    auto it = selections.find(id);
    return it == selections.end() ? -1 : it->second;
  }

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

  // The user types text into an edit field and leaves it (Tab, a click).
  std::intptr_t Type(DialogProc proc, int id, const std::string& text) {
    texts[id] = text;
    return proc(this, WM_COMMAND, MakeCommandParam(id, EN_KILLFOCUS), 0);
  }
  // The user picks entry index of a drop-down list.
  std::intptr_t Pick(DialogProc proc, int id, int index) {
    selections[id] = index;
    return proc(this, WM_COMMAND, MakeCommandParam(id, CBN_SELCHANGE), 0);
  }
  // The mouse over an owner-drawn item, at its client pixel (x, y).
  std::intptr_t Mouse(DialogProc proc, unsigned message, int id, int x, int y) {
    return proc(this, message, static_cast<std::uintptr_t>(id), MakePointParam(x, y));
  }

  // Top-level windows: a frame of `margins` around the client area.
  void SetWindowText(const std::string& text) override { title = text; }
  std::string GetWindowText() const override { return title; }
  // The scroll bars shown lie inside the frame, outside the client area.
  Rect GetClientRect() const override {
    return Rect{0, 0, rect_.Width() - margins.left - margins.right - (barShown[SB_VERT] ? scrollBarSize : 0),
                rect_.Height() - margins.top - margins.bottom - (barShown[SB_HORZ] ? scrollBarSize : 0)};
  }
  int SetWindowSizeOnTop(int width, int height) override {
    rect_ = {rect_.left, rect_.top, rect_.left + width, rect_.top + height};
    ++raises;
    if (proc) Send(WM_SIZE, 0, MakeSizeParam(GetClientRect().Width(), GetClientRect().Height()));
    return 1;
  }
  int ShowWindow(int command) override {
    showCommands.push_back(command);
    if (command == SW_RESTORE) iconic = 0;
    return 1;
  }
  int IsIconic() const override { return iconic; }
  int SetForegroundWindow() override {
    ++foregrounds;
    return 1;
  }
  int InvalidateRect(bool erase) override {
    invalidations.push_back(erase);
    invalid = true;
    return 1;
  }
  // Paints a marked client area at once, as the platform does.
  int UpdateWindow() override {
    ++updates;
    if (invalid && proc) Send(WM_PAINT);
    return 1;
  }
  int ValidateRect() override {
    invalid = false;
    ++validations;
    return 1;
  }
  int DestroyWindow() override {
    if (destroyed) return 0;
    destroyed = true;
    if (onDestroy) onDestroy(*this);
    if (proc) Send(WM_DESTROY);
    return 1;
  }
  Surface* GetWindowSurface() override {
    const Rect c = GetClientRect();
    if (destroyed || noSurface || c.Width() <= 0 || c.Height() <= 0) return nullptr;
    if (!client || client->width != c.Width() || client->height != c.Height()) {
      // A new size starts with a mark, so a test sees what was painted over it.
      client = CreateDib24(c.Width(), c.Height());
      if (client) FillRect(*client, 0, 0, c.Width(), c.Height(), kUnpainted);
    }
    return client.get();
  }
  void ReleaseWindowSurface() override { ++surfaceReleases; }
  int SetScrollInfo(int bar, const ScrollInfo& info) override {
    if (bar < 0 || bar > 1 || !(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) return 0;
    ScrollInfo& kept = scroll[bar];
    kept = info;
    kept.pos = std::max(info.min, std::min(info.pos, info.max - std::max(info.page, 1) + 1));
    const bool show = info.page < info.max - info.min + 1;
    if (show != barShown[bar]) {
      barShown[bar] = show;
      if (proc) Send(WM_SIZE, 0, MakeSizeParam(GetClientRect().Width(), GetClientRect().Height()));
    }
    return kept.pos;
  }
  ScrollInfo GetScrollInfo(int bar) const override {
    return bar >= 0 && bar <= 1 && (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) ? scroll[bar] : ScrollInfo{};
  }

  // What the platform would send: a message to the class's procedure, the
  // user dragging the border to a new client size, the close box.
  std::intptr_t Send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    return proc(this, message, wParam, lParam);
  }
  void DragClientSize(int width, int height) {
    rect_ = {rect_.left, rect_.top, rect_.left + width + margins.left + margins.right,
             rect_.top + height + margins.top + margins.bottom};
    Send(WM_SIZE, 0, MakeSizeParam(width, height));
  }

  static constexpr COLORREF kUnpainted = RGB(1, 2, 3);

  WindowProc proc = nullptr;
  std::uint32_t style = 0;
  Rect margins;
  int scrollBarSize = 17;
  ScrollInfo scroll[2];
  bool barShown[2] = {false, false};  // SB_HORZ, SB_VERT
  std::string title;
  int iconic = 0;
  bool destroyed = false;
  bool invalid = false;
  bool noSurface = false;
  Bitmap client;
  int surfaceReleases = 0;
  int raises = 0, foregrounds = 0, updates = 0, validations = 0;
  std::vector<int> showCommands;
  std::vector<bool> invalidations;  // the erase flag of each
  std::function<void(FakeWindow&)> onDestroy;

  std::map<int, std::string> texts;
  std::map<int, int> states;
  std::map<int, Bitmap> surfaces;
  std::map<int, int> paints;
  std::map<int, bool> autoCheckBoxes;
  std::map<int, bool> disabled;
  std::map<int, std::string> cues;
  std::map<int, std::string> notes;
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selections;
  int focusedItem = 0;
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
  int cursor;  // the one shown while the box was up
};

// A CreateWindow call as the shell made it.
struct CreateRecord {
  std::uint32_t exStyle;
  std::string className, title;
  std::uint32_t style;
  int x, y, width, height;
};

class FakePlatform : public PlatformServices {
 public:
  FakePlatform() : desktop({0, 0, 1024, 768}) { previous_ = SetPlatform(this); }
  ~FakePlatform() override { SetPlatform(previous_); }

  std::string ModuleFileName() override { return moduleFileName; }
  std::string CurrentDirectory() override { return currentDirectory; }
  int SetCurrentDirectory(const std::string& path) override {
    currentDirectory = path;
    directoriesSet.push_back(path);
    return 1;
  }
  HWND DesktopWindow() override { return &desktop; }
  HWND FocusWindow() override { return focus; }
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) override {
    messages.push_back({text, caption, style, owner, shownCursor});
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
  // A modeless dialog: a fake of the template's items, initialised, kept
  // until the test ends (so a destroyed one stays readable).
  HWND CreateDialog(const DialogTemplate& dialog, HWND, DialogProc proc) override {
    if (createFails) return nullptr;
    modeless.push_back(std::make_unique<FakeWindow>(Rect{0, 0, 465, 325}));
    FakeWindow& window = *modeless.back();
    window.AddItems(dialog);
    for (const ControlTemplate& c : dialog.controls)
      if (c.kind == ControlKind::AutoCheckBox) window.autoCheckBoxes[c.id] = true;
    window.proc = proc;
    window.itemWidth = 300;  // the view's client area at the dialog font
    window.itemHeight = 244;
    proc(&window, WM_INITDIALOG, 0, 0);
    return &window;
  }
  int SetClipboardText(const std::string& text) override {
    clipboard = text;
    return 1;
  }

  int SetCursor(int cursor) override {
    if (onSetCursor) onSetCursor(cursor);
    cursorsSet.push_back(cursor);
    const int previous = shownCursor;
    shownCursor = cursor;
    return previous;
  }
  COLORREF ButtonFaceColour() override { return RGB(212, 208, 200); }
  Rect WorkArea() override { return workArea; }
  int ScrollBarSize() override { return scrollBarSize; }

  FileChoice GetOpenFileName(const FileDialogRequest& request) override {
    openRequests.push_back(request);
    return openDialog ? openDialog(request) : FileChoice{};
  }
  FileChoice GetSaveFileName(const FileDialogRequest& request) override {
    saveRequests.push_back(request);
    return saveDialog ? saveDialog(request) : FileChoice{};
  }
  // A user who picks path in the dialog, which leaves the process in the
  // file's folder as the platform's dialogs do.
  std::function<FileChoice(const FileDialogRequest&)> Choose(const std::string& path) {
    return [this, path](const FileDialogRequest&) {
      const std::size_t slash = path.rfind('/');
      currentDirectory = slash == 0 ? "/" : path.substr(0, slash);
      return FileChoice{1, path, path.substr(slash + 1)};
    };
  }

  int RegisterClass(const WindowClass& windowClass) override {
    if (registerFails) return 0;
    classes.push_back(windowClass);
    return static_cast<int>(classes.size());
  }
  Rect AdjustWindowRect(const Rect& client, std::uint32_t style, std::uint32_t exStyle) override {
    adjusted.push_back({style, exStyle});
    return Rect{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                client.bottom + frame.bottom};
  }
  HWND CreateWindow(std::uint32_t exStyle, const std::string& className, const std::string& title,
                    std::uint32_t style, int x, int y, int width, int height) override {
    created.push_back({exStyle, className, title, style, x, y, width, height});
    const WindowClass* windowClass = nullptr;
    for (const WindowClass& c : classes)
      if (c.className == className) windowClass = &c;
    if (createFails || !windowClass) return nullptr;
    windows.push_back(std::make_unique<FakeWindow>(Rect{x, y, x + width, y + height}, 1024, 768));
    FakeWindow& window = *windows.back();
    window.margins = frame;
    window.style = style;
    window.scrollBarSize = scrollBarSize;
    window.proc = windowClass->proc;
    window.title = title;
    window.Send(WM_CREATE);
    if (style & WS_VISIBLE) {
      const Rect c = window.GetClientRect();
      window.Send(WM_SIZE, 0, MakeSizeParam(c.Width(), c.Height()));
      window.invalid = true;  // its first paint is still to come
    }
    return &window;
  }

  std::string moduleFileName = "/opt/sw/bin/swirlwarp";
  std::string currentDirectory = "/home/user";
  FakeWindow desktop;
  HWND focus = nullptr;
  std::vector<MessageRecord> messages;
  std::function<void(FakeWindow&, DialogProc)> user;
  int dialogsRun = 0;

  int shownCursor = IDC_ARROW;
  std::vector<int> cursorsSet;
  std::function<void(int)> onSetCursor;  // called with the new cursor before it is shown

  std::vector<std::string> directoriesSet;
  std::vector<FileDialogRequest> openRequests, saveRequests;
  std::function<FileChoice(const FileDialogRequest&)> openDialog, saveDialog;  // unset: cancelled

  bool registerFails = false, createFails = false;
  Rect frame{8, 31, 8, 8};  // the thickness of each side of a top-level window's frame
  Rect workArea{0, 0, 1024, 768};  // the screen less its panels
  int scrollBarSize = 17;
  std::vector<WindowClass> classes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> adjusted;  // style, extended style
  std::vector<CreateRecord> created;
  std::vector<std::unique_ptr<FakeWindow>> windows;  // kept after destruction, so stale handles stay readable
  std::vector<std::unique_ptr<FakeWindow>> modeless;  // the dialogs CreateDialog made
  std::string clipboard;

 private:
  PlatformServices* previous_;
};
