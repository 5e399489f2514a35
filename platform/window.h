// The window services the shell uses: our stand-in for the platform's dialog,
// window and message-box calls. The Qt layer implements them with widgets; the
// tests implement them with a fake that records what the shell did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/surface.h"

struct DialogTemplate;

inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_SIZE = 0x0005;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_DRAWITEM = 0x002B;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;
// A key pressed in a top-level window: wParam is its virtual-key code.
inline constexpr unsigned WM_KEYDOWN = 0x0100;
// A scroll bar moved: the request (SB_*) in the low word of wParam; for
// SB_THUMBTRACK and SB_THUMBPOSITION the new position in lParam, whole (the
// platform's 16-bit high word of wParam would cut a wide picture's).
inline constexpr unsigned WM_HSCROLL = 0x0114;
inline constexpr unsigned WM_VSCROLL = 0x0115;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_PRIOR = 0x21;  // Page Up
inline constexpr int VK_NEXT = 0x22;   // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

// The mouse over an owner-drawn item, sent to its dialog's procedure (the
// platform's subclassed static): wParam the item's control number, lParam
// the point in the item's client pixels (MakePointParam).
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;

// Notifications in the high word of a WM_COMMAND's wParam.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned EN_KILLFOCUS = 0x0200;
constexpr std::uintptr_t MakeCommandParam(int id, unsigned notification) {
  return (static_cast<std::uintptr_t>(notification & 0xFFFF) << 16) | (static_cast<std::uint32_t>(id) & 0xFFFF);
}

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A scroll bar's range min..max, the page (how much of the range shows) and
// the position of the page's start.
struct ScrollInfo {
  int min = 0, max = 0, page = 0, pos = 0;
  friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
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

  // Dialog items. A window that is no dialog (the desktop, a top-level
  // window) keeps these defaults: it has no items and nothing to end.
  virtual bool HasItem(int) const { return false; }
  virtual void SetItemText(int, const std::string&) {}
  virtual std::string GetItemText(int) const { return std::string(); }
  // Checks id and unchecks the other radio buttons of first..last.
  virtual void CheckRadioButton(int, int, int) {}
  // Bit 0 is 1 while the button is checked.
  virtual int GetButtonState(int) const { return 0; }
  virtual void SetButtonCheck(int, int) {}
  // Greys an item or makes it usable again (EnableWindow).
  virtual void EnableItem(int, bool) {}
  // The greyed text an empty edit field shows (EM_SETCUEBANNER).
  virtual void SetItemCueText(int, const std::string&) {}
  // The control number of the item with the keyboard focus; 0 for none.
  virtual int FocusedItem() const { return 0; }
  // A drop-down list's entries and its selection, counted from 0; -1 for
  // none (CB_ADDSTRING, CB_SETCURSEL, CB_GETCURSEL).
  virtual void AddListItem(int, const std::string&) {}
  virtual void SetListSelection(int, int) {}
  virtual int GetListSelection(int) const { return -1; }

  // The client area of an item as a 24-bit surface to paint on, or null.
  // ReleaseItemSurface shows what was painted.
  virtual Surface* GetItemSurface(int) { return nullptr; }
  virtual void ReleaseItemSurface(int) {}
  // A line of text the platform writes over an owner-drawn item's picture,
  // at its foot; empty for none.
  virtual void SetItemNote(int, const std::string&) {}

  // Ends a modal dialog; DialogBox then returns the result.
  virtual void EndDialog(std::intptr_t) {}

  // Top-level windows made with PlatformServices::CreateWindow. Other windows
  // (dialogs, the desktop) keep these defaults, which do nothing.
  virtual void SetWindowText(const std::string&) {}
  virtual std::string GetWindowText() const { return std::string(); }
  // The client area, from (0, 0).
  virtual Rect GetClientRect() const { return Rect{}; }
  // New outer size, same position, top of the z-order (SetWindowPos with
  // SWP_NOMOVE and no other flag); non-zero on success.
  virtual int SetWindowSizeOnTop(int, int) { return 0; }
  virtual int ShowWindow(int) { return 0; }  // SW_RESTORE; SW_SHOW and SW_HIDE for a modeless dialog
  virtual int IsIconic() const { return 0; }
  virtual int SetForegroundWindow() { return 0; }
  // Marks the whole client area for painting (erase: whether the background
  // is erased first); UpdateWindow paints a marked area at once.
  virtual int InvalidateRect(bool) { return 0; }
  virtual int UpdateWindow() { return 0; }
  // The whole client area counts as painted.
  virtual int ValidateRect() { return 0; }
  // Sends WM_DESTROY; the handle must not be used afterwards.
  virtual int DestroyWindow() { return 0; }
  // The window's own device context (the class has CS_OWNDC): its client area
  // as a 24-bit surface, which keeps what was painted; null when it cannot be
  // had. ReleaseWindowSurface shows what was painted.
  virtual Surface* GetWindowSurface() { return nullptr; }
  virtual void ReleaseWindowSurface() {}
  // The scroll bar of a window made with WS_HSCROLL or WS_VSCROLL (SetScrollInfo
  // with SIF_ALL): the position is kept within min..max - page + 1. The bar
  // shows while the page is smaller than the range and is hidden otherwise;
  // the client area changes with it, and WM_SIZE says so before this returns.
  // The position kept; 0 for a window without that bar.
  virtual int SetScrollInfo(int, const ScrollInfo&) { return 0; }
  virtual ScrollInfo GetScrollInfo(int) const { return ScrollInfo{}; }
};

using HWND = Window*;
using DialogProc = std::intptr_t (*)(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
using WindowProc = std::intptr_t (*)(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// A point of a mouse message: x in the low word of lParam, y in the high
// word, each a signed 16-bit number.
constexpr std::intptr_t MakePointParam(int x, int y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(x & 0xFFFF));
}
constexpr int PointParamX(std::intptr_t lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
constexpr int PointParamY(std::intptr_t lParam) { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }

// WM_SIZE carries the new client size: width in the low word of lParam,
// height in the high word.
constexpr std::intptr_t MakeSizeParam(int width, int height) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(height & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(width & 0xFFFF));
}

// A drawing record for WM_DRAWITEM (lParam points at one).
struct DrawItemRecord {
  int controlId = 0;
};

// What a drop on a dialog carries to its procedure (lParam of the command
// IDC_DROP_FILE points at one): the full path of the one file taken.
struct DroppedFile {
  std::string path;
};

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONWARNING = 0x30;

// Window and class styles.
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr std::uint32_t CS_DBLCLKS = 0x0008;
inline constexpr std::uint32_t CS_OWNDC = 0x0020;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_RESTORE = 9;
inline constexpr int IDC_ARROW = 32512;  // the standard arrow cursor
inline constexpr int IDC_WAIT = 32514;   // the hourglass

// A window class: what every window of that name shares.
struct WindowClass {
  std::uint32_t style = 0;  // CS_*
  WindowProc proc = nullptr;
  int icon = 0;    // resource number of the icon, 0 for none
  int cursor = 0;  // IDC_ARROW, or 0 for none
  // false: the null brush; the platform erases nothing before a paint.
  bool eraseBackground = false;
  std::string className;
  friend bool operator==(const WindowClass&, const WindowClass&) = default;
};

// Open and save dialog flags.
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr std::uint32_t OFN_EXPLORER = 0x00080000;
inline constexpr std::uint32_t OFN_ENABLESIZING = 0x00800000;

// One entry of a file dialog's filter list: "Bitmap files (*.bmp)" for
// "*.bmp"; several patterns are separated by ';'.
struct FileFilter {
  std::string description;
  std::string pattern;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
  HWND owner = nullptr;
  std::string title;
  std::vector<FileFilter> filters;
  int filterIndex = 1;  // the entry selected at first, counted from 1
  std::string initialDirectory;
  std::string fileName;          // the name proposed
  std::string defaultExtension;  // added to a name typed without one; empty for none
  std::uint32_t flags = 0;       // OFN_*
};

// What the user chose. On success the process's current directory is the
// chosen file's folder, as the platform's dialogs leave it.
struct FileChoice {
  int ok = 0;             // 0: cancelled
  std::string path;       // the full path
  std::string fileTitle;  // the name without its folder
  int filterIndex = 0;    // the entry selected when the dialog closed, counted from 1; 0: not known
};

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

  // A modeless dialog from its template (CreateDialogParam): built hidden,
  // sent WM_INITDIALOG, then left to the procedure, which shows it with
  // ShowWindow(SW_SHOW) and ends it with DestroyWindow. Messages reach it
  // while the owner's loop runs. Null when it cannot be made.
  virtual HWND CreateDialog(const DialogTemplate&, HWND, DialogProc) { return nullptr; }

  // Puts text on the clipboard; non-zero on success.
  virtual int SetClipboardText(const std::string&) { return 0; }

  // The cursor over every window of the program: IDC_WAIT while a long
  // command runs, IDC_ARROW for each window's own cursor again. Returns the
  // one it replaces, for the caller to set back. IDC_WAIT is on the display
  // when this returns: the command that follows blocks the event loop, which
  // would otherwise show it only afterwards.
  virtual int SetCursor(int cursor) = 0;

  // The colour of a button face (COLOR_BTNFACE).
  virtual COLORREF ButtonFaceColour() = 0;

  // The primary screen less the task bars and panels docked on it
  // (SPI_GETWORKAREA), in screen pixels.
  virtual Rect WorkArea() = 0;
  // The width of a vertical scroll bar, which is also the height of a
  // horizontal one (SM_CXVSCROLL).
  virtual int ScrollBarSize() = 0;

  // The platform's open and save dialogs, run modally over the owner.
  virtual FileChoice GetOpenFileName(const FileDialogRequest& request) = 0;
  virtual FileChoice GetSaveFileName(const FileDialogRequest& request) = 0;

  // Registers a class for CreateWindow; non-zero on success, 0 when the name
  // is taken by another class.
  virtual int RegisterClass(const WindowClass& windowClass) = 0;
  // The outer rectangle of a window of that style whose client area is
  // client (AdjustWindowRectEx, no menu).
  virtual Rect AdjustWindowRect(const Rect& client, std::uint32_t style, std::uint32_t exStyle) = 0;
  // A top-level window of a registered class at (x, y) with the outer size
  // given, no parent or owner. Its procedure gets WM_CREATE first; a window
  // with WS_VISIBLE is then shown. Null when it cannot be made.
  virtual HWND CreateWindow(std::uint32_t exStyle, const std::string& className, const std::string& title,
                            std::uint32_t style, int x, int y, int width, int height) = 0;
  // What a window procedure leaves to the platform: WM_CLOSE destroys the
  // window; everything else is ignored.
  virtual std::intptr_t DefWindowProc(HWND window, unsigned message, std::uintptr_t, std::intptr_t) {
    if (message == WM_CLOSE && window) window->DestroyWindow();
    return 0;
  }
};

// The installed backend (never null once installed); SetPlatform returns the
// previous one so tests can restore it.
PlatformServices& Platform();
PlatformServices* SetPlatform(PlatformServices* services);
