// The platform services on Qt Widgets: dialogs from templates, message boxes,
// the desktop, and the process's own file and folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window.h"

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

  COLORREF ButtonFaceColour() override;

  // Called inside the loop of every dialog and message box once it is up, so
  // that tests can drive the real windows while they run.
  void SetDialogShownHook(std::function<void(QtDialog&)> hook) { dialogShown_ = std::move(hook); }
  void SetMessageBoxShownHook(std::function<void(QMessageBox&)> hook) { messageBoxShown_ = std::move(hook); }

 private:
  std::unique_ptr<Window> desktop_;
  std::function<void(QtDialog&)> dialogShown_;
  std::function<void(QMessageBox&)> messageBoxShown_;
};

inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
