// The window services the shell uses: our stand-in for the platform's dialog,
// window and message-box calls. The Qt layer implements them with widgets; the
// tests implement them with a fake that records what the shell did.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

struct DialogTemplate;

inline constexpr unsigned WM_DRAWITEM = 0x002B;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A window handle. Dialog items are addressed by their control numbers.
class Window {
 public:
  virtual ~Window() = default;

  virtual Rect GetWindowRect() const = 0;
  // Moves the window keeping its size and z-order; non-zero on success.
  virtual int SetWindowPos(int x, int y) = 0;
  // Screen size in pixels, as the window's device context reports it.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  virtual bool HasItem(int id) const = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual std::string GetItemText(int id) const = 0;
  // Checks id and unchecks the other radio buttons of first..last.
  virtual void CheckRadioButton(int first, int last, int id) = 0;
  // Bit 0 is 1 while the button is checked.
  virtual int GetButtonState(int id) const = 0;
  virtual void SetButtonCheck(int id, int state) = 0;

  // The client area of an item as a 24-bit surface to paint on, or null.
  // ReleaseItemSurface shows what was painted.
  virtual Surface* GetItemSurface(int id) = 0;
  virtual void ReleaseItemSurface(int id) = 0;

  // Ends a modal dialog; DialogBox then returns the result.
  virtual void EndDialog(std::intptr_t result) = 0;
};

using HWND = Window*;
using DialogProc = std::intptr_t (*)(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// A drawing record for WM_DRAWITEM (lParam points at one).
struct DrawItemRecord {
  int controlId = 0;
};

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONWARNING = 0x30;

// The program-wide services of the platform. One backend is installed at a
// time: the Qt layer in the program, a fake in the tests.
class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // The program's own file; empty when it cannot be had.
  virtual std::string ModuleFileName() = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual int SetCurrentDirectory(const std::string& path) = 0;

  virtual HWND DesktopWindow() = 0;
  virtual HWND FocusWindow() = 0;
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) = 0;

  // Builds the dialog from its template, sends WM_INITDIALOG, runs it modally
  // until the procedure calls EndDialog, and returns that result (-1 when the
  // dialog could not be made).
  virtual std::intptr_t DialogBox(const DialogTemplate& dialog, HWND owner, DialogProc proc) = 0;

  // The colour of a button face (COLOR_BTNFACE).
  virtual COLORREF ButtonFaceColour() = 0;
};

// The installed backend (never null once installed); SetPlatform returns the
// previous one so tests can restore it.
PlatformServices& Platform();
PlatformServices* SetPlatform(PlatformServices* services);
