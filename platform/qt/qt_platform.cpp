/*
 * Carries out the program's window calls with Qt widgets. A window handle is a pointer to a
 * Window, and the widget behind it is found by a dynamic cast. Message boxes, modal dialogs and
 * file dialogs live on the stack, run their own event loop and hand back a result once it ends.
 * CreateDialog and CreateWindow make heap objects and return while these live on, their messages
 * going to the caller's procedure. A class has to be registered before CreateWindow can find it by
 * name.
 */
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/qt/dialog_look.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_window.h"
#include "resources/resource.h"

namespace {

// Empty when there is no screen, so the desktop then measures 0 by 0 instead of failing.
QRect PrimaryScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

// The desktop as a window: the primary screen's rectangle; it cannot move and
// has no items.
class Desktop final : public Window {
 public:
  Rect GetWindowRect() const override {
    const QRect r = PrimaryScreenGeometry();
    // Right and bottom lie one past the last pixel. QRect::right() would be one less: a screen
    // 1920 wide at x 0 gives right 1920 here, but 1919 there.
    return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  }
  int SetWindowPos(int, int) override { return 0; }
  int ScreenWidth() const override { return PrimaryScreenGeometry().width(); }
  int ScreenHeight() const override { return PrimaryScreenGeometry().height(); }
};

// The widget behind a window handle: our dialogs, and any other window that
// is both a widget and a Window. Null for the desktop.
QWidget* WidgetOf(HWND window) { return dynamic_cast<QWidget*>(window); }

// Only the bits under the mask 0xF0 choose the icon, so button flags in the low four bits make no
// difference: 0x41 gives 0x40, the information icon.
QMessageBox::Icon IconFor(unsigned style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

QtPlatform::QtPlatform() : desktop_(std::make_unique<Desktop>()) {
  ApplyDialogLook();
  // By default Qt quits the application when its last window closes, which would also happen in a
  // pause between two dialogs.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtPlatform::~QtPlatform() = default;

std::string QtPlatform::ModuleFileName() {
  std::error_code error;
  // The link names the running executable whatever the current directory is. If it cannot be read
  // the result is an empty string, not an exception.
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string QtPlatform::CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

// Changes the folder of the whole process, against which relative paths are resolved; a file
// dialog that succeeds changes it too.
int QtPlatform::SetCurrentDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::current_path(path, error);
  return error ? 0 : 1;
}

HWND QtPlatform::DesktopWindow() { return desktop_.get(); }

// Climbs from the active widget through its parents to the nearest one that is a Window, so a
// message box over a dialog yields the dialog. Null when no window of the application is active.
HWND QtPlatform::FocusWindow() {
  for (QWidget* widget = QApplication::activeWindow(); widget; widget = widget->parentWidget()) {
    if (auto* window = dynamic_cast<Window*>(widget)) return window;
  }
  return nullptr;
}

int QtPlatform::MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned style) {
  // Only an OK button: the program asks nothing of the user.
  QWidget* parent = WidgetOf(owner);
  QMessageBox box(IconFor(style), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  if (parent) box.setWindowModality(Qt::WindowModal);
  if (messageBoxShown_) {
    auto hook = messageBoxShown_;
    // The timer can fire only once exec() runs the loop, when the box is up. With the box as
    // context it is dropped if the box goes first, and the copied hook stays callable even if the
    // member is replaced meanwhile.
    QTimer::singleShot(0, &box, [&box, hook] { hook(box); });
  }
  box.exec();
  return IDOK;
}

// The dialog lives on the stack for the length of Run, so a handle to it must not be kept after
// this returns. Without a procedure nothing could end the dialog, hence -1 at once.
std::intptr_t QtPlatform::DialogBox(const DialogTemplate& dialog, HWND owner, DialogProc proc) {
  if (!proc) return -1;
  QtDialog window(dialog, WidgetOf(owner), proc);
  return window.Run(dialogShown_);
}

HWND QtPlatform::CreateDialog(const DialogTemplate& dialog, HWND owner, DialogProc proc) {
  if (!proc) return nullptr;
  auto* window = new QtDialog(dialog, WidgetOf(owner), proc);
  window->setWindowModality(Qt::NonModal);  // the owner keeps working
  // Asking for the id makes the native window now, so it exists before the procedure handles
  // WM_INITDIALOG. The dialog is not shown here; that is left to a later ShowWindow.
  window->winId();
  window->Send(WM_INITDIALOG, 0, 0);
  return window;
}

int QtPlatform::SetClipboardText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return 0;
  clipboard->setText(QString::fromStdString(text));
  return 1;
}

// Qt stacks override cursors, so each push needs one pop. Asking twice for IDC_WAIT returns early
// and pushes once; leaving it pops once. Other cursors are only remembered, to be returned as the
// previous one.
int QtPlatform::SetCursor(int cursor) {
  const int previous = cursor_;
  if (cursor == previous) return previous;
  if (previous == IDC_WAIT) QApplication::restoreOverrideCursor();
  if (cursor == IDC_WAIT) QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = cursor;
  return previous;
}

COLORREF QtPlatform::ButtonFaceColour() {
  // Dialogs are painted in the button-face colour, so it is the window colour.
  const QColor c = QApplication::palette().color(QPalette::Window);
  return RGB(c.red(), c.green(), c.blue());
}

Rect QtPlatform::WorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->availableGeometry() : QRect();
  return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int QtPlatform::ScrollBarSize() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

FileChoice QtPlatform::GetOpenFileName(const FileDialogRequest& request) {
  return RunFileDialog(request, false, fileDialogShown_);
}

FileChoice QtPlatform::GetSaveFileName(const FileDialogRequest& request) {
  return RunFileDialog(request, true, fileDialogShown_);
}

// Numbers start at 1 because 0 means failure. No class is removed here, so size plus one stays
// unique. A known name with a different class is refused with 0.
int QtPlatform::RegisterClass(const WindowClass& windowClass) {
  if (windowClass.className.empty() || !windowClass.proc) return 0;
  const auto it = classes_.find(windowClass.className);
  if (it != classes_.end()) return it->second.second == windowClass ? it->second.first : 0;
  const int number = static_cast<int>(classes_.size()) + 1;
  classes_.emplace(windowClass.className, std::make_pair(number, windowClass));
  return number;
}

// With a frame of 4 left, 30 top, 4 right and 4 bottom, a client of 0, 0, 640, 480 becomes -4,
// -30, 644, 484. The styles are not consulted.
Rect QtPlatform::AdjustWindowRect(const Rect& client, std::uint32_t, std::uint32_t) {
  const QMargins frame = TopLevelFrameMargins();
  return Rect{client.left - frame.left(), client.top - frame.top(), client.right + frame.right(),
              client.bottom + frame.bottom()};
}

HWND QtPlatform::CreateWindow(std::uint32_t, const std::string& className, const std::string& title,
                              std::uint32_t style, int x, int y, int width, int height) {
  const auto it = classes_.find(className);
  if (it == classes_.end() || width <= 0 || height <= 0) return nullptr;
  auto* window = new QtWindow(it->second.second, title, style);  // deletes itself when destroyed
  window->move(x, y);  // the frame's corner
  window->SetOuterSize(width, height);
  // Sent while the window is still hidden, so the procedure can prepare before the first paint. On
  // -1 the window also gets WM_DESTROY, and its deletion waits for the event loop.
  if (window->Send(WM_CREATE) == -1) {
    window->DestroyWindow();
    return nullptr;
  }
  if (style & WS_VISIBLE) window->show();
  return window;
}
