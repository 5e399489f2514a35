/*
 * Turns the Qt events of a top-level window into messages for its class's procedure, and the
 * procedure's calls back into widget changes. The procedure paints on a surface kept between
 * paints, which paintEvent asks for with WM_PAINT and then copies to the screen. Client size means
 * the widget less its showing scroll bars, and the surface, WM_SIZE and the painting all use that
 * measure. Outer sizes rest on the window manager's frame, unknown until the window is shown, so
 * the size is corrected when the real frame appears.
 */
#include "platform/qt/qt_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

#include "platform/qt/dialog_look.h"
#include "resources/resource.h"

namespace {

// CustomizeWindowHint switches off Qt's default decorations, leaving just those added below.
// WS_CAPTION is compared whole, so a style holding only some of its bits gets no title bar.
Qt::WindowFlags FlagsFor(std::uint32_t style) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

// Takes the first visible window that has a frame as the pattern for the others. Windows not yet
// framed report null margins and are passed over; with none framed the result is zero on every
// side.
QMargins TopLevelFrameMargins() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->windowHandle()) continue;
    const QMargins margins = widget->windowHandle()->frameMargins();
    if (!margins.isNull()) return margins;
  }
  return QMargins();
}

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
  if (style & WS_HSCROLL) across_ = MakeScrollBar(Qt::Horizontal, WM_HSCROLL);
  if (style & WS_VSCROLL) down_ = MakeScrollBar(Qt::Vertical, WM_VSCROLL);
  // The keys go to the procedure, not to the bars.
  setFocusPolicy(Qt::StrongFocus);
}

// The bar is a child of the window, which deletes it. A user's move sends the new value in lParam;
// the procedure's answering SetScrollInfo blocks the bar's signals, so it does not come back as
// another move.
QScrollBar* QtWindow::MakeScrollBar(Qt::Orientation orientation, unsigned message) {
  auto* bar = new QScrollBar(orientation, this);
  bar->setFocusPolicy(Qt::NoFocus);
  bar->hide();  // until a page smaller than the range asks for it
  // The bar moves itself; the procedure is told where to, and sets it.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, message](int value) { Send(message, SB_THUMBTRACK, static_cast<std::intptr_t>(value)); });
  return bar;
}

void QtWindow::LayOutScrollBars() {
  const int size = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // isHidden() tells whether the bar itself was hidden, while isVisible() would also be false for
  // as long as the window is not shown. A 300 by 200 window with both bars 16 thick puts the lower
  // one at 0, 184, 284 wide, and the right one at 284, 0, 184 high.
  const bool across = across_ && !across_->isHidden(), down = down_ && !down_->isHidden();
  const int w = width() - (down ? size : 0), h = height() - (across ? size : 0);
  if (across) across_->setGeometry(0, h, std::max(w, 0), size);
  if (down) down_->setGeometry(w, 0, size, std::max(h, 0));
}

int QtWindow::SetScrollInfo(int bar, const ScrollInfo& info) {
  QScrollBar* scrollBar = ScrollBar(bar);
  if (!scrollBar) return 0;
  ScrollInfo& kept = scroll_[bar];
  kept = info;
  const int range = info.max - info.min + 1;
  // The highest position that still fills a page. Range 0 to 999 with page 200 gives 800, so a
  // position of 900 is kept as 800. With a page of 1000 it is 0, and the bar has nothing to
  // scroll.
  const int last = info.max - std::max(info.page, 1) + 1;
  kept.pos = std::max(info.min, std::min(info.pos, last));
  {
    // Without this, setRange and setValue could send SB_THUMBTRACK back to the procedure in the
    // middle of its own call.
    const QSignalBlocker quiet(scrollBar);  // set here, not moved by the user
    scrollBar->setRange(info.min, std::max(info.min, last));
    scrollBar->setPageStep(std::max(info.page, 1));
    scrollBar->setSingleStep(16);
    scrollBar->setValue(kept.pos);
  }
  const bool show = info.page < range;
  // True just when the bar must change between shown and hidden. Only then does the client area
  // change, so only then is WM_SIZE sent.
  if (show == scrollBar->isHidden()) {
    scrollBar->setHidden(!show);
    LayOutScrollBars();
    const Rect client = GetClientRect();
    Send(WM_SIZE, 0, MakeSizeParam(client.Width(), client.Height()));
  }
  // Read again from the store, since the procedure may have called SetScrollInfo once more while
  // handling WM_SIZE.
  return scroll_[bar].pos;
}

// A window made without this bar gives an empty ScrollInfo.
ScrollInfo QtWindow::GetScrollInfo(int bar) const {
  return ScrollBar(bar) ? scroll_[bar] : ScrollInfo{};
}

void QtWindow::SetClientSize(int width, int height) {
  // Without a sizing border the user cannot change the size.
  if (style_ & WS_THICKFRAME) {
    resize(width, height);
  } else {
    // Sets the minimum and maximum as well, so a plain resize() to another size would be held
    // back; size changes have to come through here.
    setFixedSize(width, height);
  }
}

void QtWindow::SetOuterSize(int width, int height) {
  const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  // Its own frame once it is known, until then that of another window as an estimate. FitFrame
  // compares against the one used here.
  frameUsed_ = isVisible() && !known.isNull() ? known : TopLevelFrameMargins();
  outer_ = QSize(width, height);
  // An outer 640 by 480 with a frame of 4 left, 30 top, 4 right and 4 bottom leaves a client of
  // 632 by 446. At least 1 pixel remains each way.
  SetClientSize(std::max(width - frameUsed_.left() - frameUsed_.right(), 1),
                std::max(height - frameUsed_.top() - frameUsed_.bottom(), 1));
}

void QtWindow::FitFrame() {
  if (outer_.isEmpty() || !isVisible() || !windowHandle()) return;
  // Null until the window manager has framed the window.
  const QMargins frame = windowHandle()->frameMargins();
  // Also what ends the recursion: SetOuterSize can resize and so lead back here, but by then
  // frameUsed_ equals the real frame.
  if (frame.isNull() || frame == frameUsed_) return;
  SetOuterSize(outer_.width(), outer_.height());
}

QtWindow::~QtWindow() = default;

std::intptr_t QtWindow::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  return class_.proc ? class_.proc(this, message, wParam, lParam) : 0;
}

// Includes the window manager's frame, unlike GetClientRect; right and bottom are one past the
// last pixel.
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

Rect QtWindow::GetClientRect() const {
  const int size = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int w = width() - (down_ && !down_->isHidden() ? size : 0);
  const int h = height() - (across_ && !across_->isHidden() ? size : 0);
  return Rect{0, 0, std::max(w, 0), std::max(h, 0)};
}

int QtWindow::SetWindowSizeOnTop(int width, int height) {
  SetOuterSize(width, height);
  raise();
  return 1;
}

// Commands other than SW_RESTORE are refused with 0. Otherwise the result tells whether the window
// was visible before, not whether the call worked.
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

// Only queues a paint, and several calls may end in one; UpdateWindow is the call that paints
// before it returns.
int QtWindow::InvalidateRect(bool) {
  // Nothing is erased either way: the class has no background brush.
  update();
  return 1;
}

int QtWindow::UpdateWindow() {
  if (isVisible()) repaint();
  return 1;
}

// Qt itself clears the area to be painted when it delivers the paint event, so there is nothing to
// mark as done.
int QtWindow::ValidateRect() { return 1; }

int QtWindow::DestroyWindow() {
  if (destroyed_) return 0;
  // Set before WM_DESTROY goes out, so that a procedure calling DestroyWindow again from its
  // handler gets 0 instead of a second message.
  destroyed_ = true;
  Send(WM_DESTROY);
  hide();
  // Deleted once control is back in the event loop: this may run inside one
  // of the window's own event handlers.
  deleteLater();
  return 1;
}

// The window owns the surface. A change of client size replaces it and drops the old picture, so
// the pointer should be fetched anew for each round of painting. Null for an empty client area or
// once the window is destroyed.
Surface* QtWindow::GetWindowSurface() {
  const Rect client = GetClientRect();
  if (destroyed_ || client.Width() <= 0 || client.Height() <= 0) return nullptr;
  if (!surface_ || surface_->width != client.Width() || surface_->height != client.Height()) {
    surface_ = CreateSurface(client.Width(), client.Height(), 24);  // black: nothing painted yet
  }
  return surface_.get();
}

// An update() from within WM_PAINT would ask for the next paint each time, and the window would
// never stop repainting.
void QtWindow::ReleaseWindowSurface() {
  // During WM_PAINT the paint under way shows the result.
  if (!painting_) update();
}

void QtWindow::paintEvent(QPaintEvent*) {
  // The flag keeps a paint that arrives while the procedure is handling WM_PAINT from sending the
  // message again; such a paint shows the surface as it stands.
  if (!painting_) {
    painting_ = true;
    Send(WM_PAINT);
    painting_ = false;
  }
  QPainter painter(this);
  const Rect client = GetClientRect();
  // Compared again after WM_PAINT, because the procedure may have painted nothing or changed the
  // scroll bars, leaving a surface of another size.
  if (surface_ && surface_->width == client.Width() && surface_->height == client.Height()) {
    painter.drawImage(QPoint(0, 0), ImageFromSurface(*surface_));
  } else {
    painter.fillRect(rect(), Qt::black);  // nothing painted at this size yet
  }
  if (across_ && down_ && !across_->isHidden() && !down_->isHidden()) {
    // The corner between the two bars.
    painter.fillRect(QRect(client.right, client.bottom, width() - client.right, height() - client.bottom),
                     palette().color(QPalette::Window));
  }
}

void QtWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // First, as it may change the size again; the bars and WM_SIZE then use the size that results.
  FitFrame();
  LayOutScrollBars();
  const Rect client = GetClientRect();
  Send(WM_SIZE, 0, MakeSizeParam(client.Width(), client.Height()));
}

void QtWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitFrame();
}

void QtWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitFrame();  // a window manager moves the window as it frames it
}

void QtWindow::keyPressEvent(QKeyEvent* event) {
  int key = 0;
  switch (event->key()) {
    case Qt::Key_Escape: key = VK_ESCAPE; break;
    case Qt::Key_PageUp: key = VK_PRIOR; break;
    case Qt::Key_PageDown: key = VK_NEXT; break;
    case Qt::Key_End: key = VK_END; break;
    case Qt::Key_Home: key = VK_HOME; break;
    case Qt::Key_Left: key = VK_LEFT; break;
    case Qt::Key_Up: key = VK_UP; break;
    case Qt::Key_Right: key = VK_RIGHT; break;
    case Qt::Key_Down: key = VK_DOWN; break;
    default: break;
  }
  // Keys outside the table go to QWidget, which leaves them unhandled for Qt; the procedure never
  // hears of them.
  if (key == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  Send(WM_KEYDOWN, static_cast<std::uintptr_t>(key), 0);
}

void QtWindow::wheelEvent(QWheelEvent* event) {
  // Over the picture the wheel turns the bar that shows, the vertical first.
  QScrollBar* bar = down_ && !down_->isHidden() ? down_ : across_ && !across_->isHidden() ? across_ : nullptr;
  if (bar) {
    // The bar works out the step and changes its value, which reaches the procedure as
    // SB_THUMBTRACK, like a drag.
    QCoreApplication::sendEvent(bar, event);
  } else {
    QWidget::wheelEvent(event);
  }
}

void QtWindow::closeEvent(QCloseEvent* event) {
  // The procedure decides; by default WM_CLOSE destroys the window.
  event->ignore();
  // With the event ignored Qt leaves the window open, so it goes away only if the procedure's
  // handling leads to DestroyWindow.
  Send(WM_CLOSE);
}
