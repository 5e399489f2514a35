#include "platform/qt/qt_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include "platform/qt/dialog_look.h"
#include "resources/resource.h"

namespace {

Qt::WindowFlags FlagsFor(std::uint32_t style) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

QtWindow::QtWindow(const WindowClass& windowClass, const std::string& title, std::uint32_t style)
    : QWidget(nullptr, FlagsFor(style)), class_(windowClass), style_(style) {
  setWindowTitle(QString::fromStdString(title));
  if (class_.icon == IDI_APP) setWindowIcon(AppIcon());
  if (class_.cursor == IDC_ARROW) setCursor(Qt::ArrowCursor);
  if (!class_.eraseBackground) {
    // The null brush: nothing is erased before the procedure paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
}

void QtWindow::SetClientSize(int width, int height) {
  // Without a sizing border the user cannot change the size.
  if (style_ & WS_THICKFRAME) {
    resize(width, height);
  } else {
    setFixedSize(width, height);
  }
}

QtWindow::~QtWindow() = default;

std::intptr_t QtWindow::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  return class_.proc ? class_.proc(this, message, wParam, lParam) : 0;
}

Rect QtWindow::GetWindowRect() const {
  const QRect r = frameGeometry();
  return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int QtWindow::SetWindowPos(int x, int y) {
  move(x, y);
  return 1;
}

int QtWindow::ScreenWidth() const {
  const QScreen* s = screen();
  return s ? s->geometry().width() : 0;
}

int QtWindow::ScreenHeight() const {
  const QScreen* s = screen();
  return s ? s->geometry().height() : 0;
}

void QtWindow::SetWindowText(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

std::string QtWindow::GetWindowText() const { return windowTitle().toStdString(); }

Rect QtWindow::GetClientRect() const { return Rect{0, 0, width(), height()}; }

int QtWindow::SetWindowSizeOnTop(int width, int height) {
  // Qt sizes a top-level window by its client area and AdjustWindowRect adds
  // nothing, so the outer size asked for is the client size.
  SetClientSize(width, height);
  raise();
  return 1;
}

int QtWindow::ShowWindow(int command) {
  if (command != SW_RESTORE) return 0;
  const bool wasVisible = isVisible();
  showNormal();
  return wasVisible ? 1 : 0;
}

int QtWindow::IsIconic() const { return isMinimized() ? 1 : 0; }

int QtWindow::SetForegroundWindow() {
  raise();
  activateWindow();
  return 1;
}

int QtWindow::InvalidateRect(bool) {
  // Nothing is erased either way: the class has no background brush.
  update();
  return 1;
}

int QtWindow::UpdateWindow() {
  if (isVisible()) repaint();
  return 1;
}

int QtWindow::ValidateRect() { return 1; }

int QtWindow::DestroyWindow() {
  if (destroyed_) return 0;
  destroyed_ = true;
  Send(WM_DESTROY);
  hide();
  // Deleted once control is back in the event loop: this may run inside one
  // of the window's own event handlers.
  deleteLater();
  return 1;
}

Surface* QtWindow::GetWindowSurface() {
  if (destroyed_ || width() <= 0 || height() <= 0) return nullptr;
  if (!surface_ || surface_->width != width() || surface_->height != height()) {
    surface_ = CreateSurface(width(), height(), 24);  // black: nothing painted yet
  }
  return surface_.get();
}

void QtWindow::ReleaseWindowSurface() {
  // During WM_PAINT the paint under way shows the result.
  if (!painting_) update();
}

void QtWindow::paintEvent(QPaintEvent*) {
  if (!painting_) {
    painting_ = true;
    Send(WM_PAINT);
    painting_ = false;
  }
  QPainter painter(this);
  if (surface_ && surface_->width == width() && surface_->height == height()) {
    painter.drawImage(QPoint(0, 0), ImageFromSurface(*surface_));
  } else {
    painter.fillRect(rect(), Qt::black);  // nothing painted at this size yet
  }
}

void QtWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Send(WM_SIZE, 0, MakeSizeParam(width(), height()));
}

void QtWindow::closeEvent(QCloseEvent* event) {
  // The procedure decides; by default WM_CLOSE destroys the window.
  event->ignore();
  Send(WM_CLOSE);
}
