// The platform services on Qt Widgets: dialogs from templates, message boxes,
// open and save dialogs, top-level windows of registered classes, the
// desktop, and the process's own file and folder.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/window.h"

class QFileDialog;
class QMessageBox;
class QtDialog;

class QtPlatform final : public PlatformServices {
 public:
  // Needs the QApplication; gives it the dialogs' look. The program lives as
  // long as its main dialog, not as long as some window is open.
  QtPlatform();
  ~QtPlatform() override;

  std::string ModuleFileName() override;
  std::string CurrentDirectory() override;
  int SetCurrentDirectory(const std::string& path) override;

  HWND DesktopWindow() override;
  HWND FocusWindow() override;
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) override;

  std::intptr_t DialogBox(const DialogTemplate& dialog, HWND owner, DialogProc proc) override;
  // A QtDialog child of its owner's widget, so it goes with it; not modal.
  HWND CreateDialog(const DialogTemplate& dialog, HWND owner, DialogProc proc) override;
  int SetClipboardText(const std::string& text) override;

  // The wait cursor is Qt's override cursor, which the X11 backend sends to
  // the server at once.
  int SetCursor(int cursor) override;

  COLORREF ButtonFaceColour() override;
  // The primary screen's available geometry, and the style's scroll bar.
  Rect WorkArea() override;
  int ScrollBarSize() override;

  FileChoice GetOpenFileName(const FileDialogRequest& request) override;
  FileChoice GetSaveFileName(const FileDialogRequest& request) override;

  // Registering the very same class again gives the same number, so that the
  // program can start more than once in one process (as the tests do).
  int RegisterClass(const WindowClass& windowClass) override;
  // Qt sizes a top-level window by its client area and the window manager
  // adds its frame around it: the frame of a window of ours already shown
  // (TopLevelFrameMargins), none before any is. CreateWindow takes it off
  // the outer size again.
  Rect AdjustWindowRect(const Rect& client, std::uint32_t style, std::uint32_t exStyle) override;
  HWND CreateWindow(std::uint32_t exStyle, const std::string& className, const std::string& title,
                    std::uint32_t style, int x, int y, int width, int height) override;

  // Called inside the loop of every dialog, message box and file dialog once
  // it is up, so that tests can drive the real windows while they run.
  void SetDialogShownHook(std::function<void(QtDialog&)> hook) { dialogShown_ = std::move(hook); }
  void SetMessageBoxShownHook(std::function<void(QMessageBox&)> hook) { messageBoxShown_ = std::move(hook); }
  void SetFileDialogShownHook(std::function<void(QFileDialog&)> hook) { fileDialogShown_ = std::move(hook); }

 private:
  std::unique_ptr<Window> desktop_;
  std::function<void(QtDialog&)> dialogShown_;
  std::function<void(QMessageBox&)> messageBoxShown_;
  std::function<void(QFileDialog&)> fileDialogShown_;
  std::map<std::string, std::pair<int, WindowClass>> classes_;  // by name: number, class
  int cursor_ = IDC_ARROW;
};

inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
