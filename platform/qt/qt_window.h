// A top-level window of a registered class, run by the class's procedure as
// the platform runs one: WM_CREATE when made, WM_SIZE on every size change,
// WM_PAINT for every paint request, WM_CLOSE from the close box, WM_DESTROY
// when destroyed. Its own device context is a 24-bit surface of the client
// area that keeps what was painted on it. With WS_HSCROLL or WS_VSCROLL it
// has scroll bars along its right and bottom edges, outside the client area;
// a move of one comes as WM_HSCROLL or WM_VSCROLL, SB_THUMBTRACK with the new
// position, and the wheel moves them. Keys come as WM_KEYDOWN.
#pragma once

#include <QMargins>
#include <QWidget>

class QScrollBar;

#include <cstdint>
#include <string>

#include "platform/window.h"

// The frame the window manager puts around a top-level window, as a shown
// one of ours has it (the platform lets us know it no sooner); none while no
// window is shown.
QMargins TopLevelFrameMargins();

class QtWindow final : public QWidget, public Window {
 public:
  QtWindow(const WindowClass& windowClass, const std::string& title, std::uint32_t style);
  ~QtWindow() override;

  std::intptr_t Send(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  void SetClientSize(int width, int height);
  // The outer size, frame included: the frame as far as it is known now, and
  // corrected once the window manager has framed the window.
  void SetOuterSize(int width, int height);
  bool Destroyed() const { return destroyed_; }
  // The surface as painted last (null before the first paint).
  const Surface* PaintedSurface() const { return surface_.get(); }

  // Window
  Rect GetWindowRect() const override;
  int SetWindowPos(int x, int y) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

  void SetWindowText(const std::string& text) override;
  std::string GetWindowText() const override;
  Rect GetClientRect() const override;
  int SetWindowSizeOnTop(int width, int height) override;
  int ShowWindow(int command) override;
  int IsIconic() const override;
  int SetForegroundWindow() override;
  int InvalidateRect(bool erase) override;
  int UpdateWindow() override;
  int ValidateRect() override;
  int DestroyWindow() override;
  Surface* GetWindowSurface() override;
  void ReleaseWindowSurface() override;
  int SetScrollInfo(int bar, const ScrollInfo& info) override;
  ScrollInfo GetScrollInfo(int bar) const override;
  // The bar, or null when the window has none that way.
  QScrollBar* ScrollBar(int bar) const { return bar == SB_HORZ ? across_ : bar == SB_VERT ? down_ : nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QScrollBar* MakeScrollBar(Qt::Orientation orientation, unsigned message);
  // Puts the bars shown along the edges; the client area is what they leave.
  void LayOutScrollBars();
  // The outer size asked for again, when the frame proves other than the one
  // it was reckoned with.
  void FitFrame();

  WindowClass class_;
  std::uint32_t style_;
  Bitmap surface_;
  bool painting_ = false;
  bool destroyed_ = false;
  QScrollBar* across_ = nullptr;
  QScrollBar* down_ = nullptr;
  ScrollInfo scroll_[2];
  QSize outer_;        // the outer size last asked for; empty: none
  QMargins frameUsed_;  // the frame it was reckoned with
};
