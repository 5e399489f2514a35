// The program-wide services of the Qt layer: message boxes and their owner,
// the focus window, the desktop, the program's file and folder, and the
// button-face colour.
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "dialog_driver.h"
#include "qt_fixture.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// Checks the platform object's services against what Qt itself reports, or against what a message
// box really showed. A message box waits for an answer, so WatchMessageBoxes installs a hook that
// copies the box into a SeenBox and presses OK; the test compares the copy once MessageBox has
// returned. The hook refers to a local of the test, and cleanup removes it afterwards.
// EndOnCancelProc is the small procedure behind the dialog that owns one of the boxes: it ends on
// Cancel and answers 0 to each message.
std::intptr_t EndOnCancelProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message == WM_COMMAND && wParam == IDCANCEL) dialog->EndDialog(IDCANCEL);
  return 0;
}

// What a message box showed.
struct SeenBox {
  // Stays false unless the hook runs, which tells a box that never appeared from one with default
  // values.
  bool seen = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QList<QAbstractButton*>::size_type buttons = 0;
  bool okButton = false;
  QWidget* parent = nullptr;
  Qt::TextFormat format = Qt::AutoText;
};

}  // namespace

class PlatformServicesTest : public QtPlatformTest {
  Q_OBJECT

 private:
  // Installs a message-box hook that records the box and presses its OK.
  void WatchMessageBoxes(SeenBox& seen) {
    // Captures the record by reference, so it must outlive the hook's last call. The fields are
    // read before the button is pressed, while the box is still open.
    platform_->SetMessageBoxShownHook([&seen](QMessageBox& box) {
      seen.seen = true;
      seen.icon = box.icon();
      seen.title = box.windowTitle();
      seen.text = box.text();
      seen.buttons = box.buttons().size();
      seen.okButton = box.button(QMessageBox::Ok) != nullptr;
      seen.parent = box.parentWidget();
      seen.format = box.textFormat();
      // A box without an OK button is closed as well, so that the test fails on its checks instead
      // of waiting for an answer.
      if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->click();
      else box.done(0);
    });
  }

 private slots:
  // Qt Test calls this after each test function, failed ones included.
  void cleanup() { platform_->SetMessageBoxShownHook(nullptr); }

  void messageBoxIsOwnedByTheFocusWindow() {
    SeenBox seen;
    WatchMessageBoxes(seen);
    QtDialog* shown = nullptr;
    HWND focus = nullptr;
    int answer = 0;
    RunDriven(*platform_, MainDialogTemplate(), EndOnCancelProc, [&](QtDialog& d) {
      // The focus window is asked for next, and there is none until the dialog is active.
      QVERIFY(QTest::qWaitForWindowActive(&d));
      shown = &d;
      focus = platform_->FocusWindow();
      answer = platform_->MessageBox(focus, "Nothing loaded.  Try opening a file first.", "Warning",
                                     MB_OK | MB_ICONWARNING);
      d.EndDialog(IDCANCEL);
    });
    // The dialog has ended by now; these pointers are only compared, not used to reach it.
    QCOMPARE(focus, static_cast<HWND>(shown));
    QCOMPARE(answer, IDOK);
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QString("Warning"));
    QCOMPARE(seen.text, QString("Nothing loaded.  Try opening a file first."));
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okButton);
    QCOMPARE(seen.parent, static_cast<QWidget*>(shown));
  }

  void messageBoxWithoutOwner() {
    SeenBox seen;
    WatchMessageBoxes(seen);
    const std::string text = "Failed to open <b>/tmp/a & b.tga</b>";
    QCOMPARE(platform_->MessageBox(nullptr, text, "Error", MB_OK | MB_ICONWARNING), IDOK);
    QVERIFY(seen.seen);
    QCOMPARE(seen.parent, nullptr);
    QCOMPARE(seen.title, QString("Error"));
    QCOMPARE(seen.text, QString::fromStdString(text));  // shown as written, not as markup
  }

  void noFocusWindowWithoutAnActiveDialog() {
    QCOMPARE(platform_->FocusWindow(), nullptr);
  }

  void desktopIsThePrimaryScreen() {
    HWND desktop = platform_->DesktopWindow();
    QVERIFY(desktop);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Rect r = desktop->GetWindowRect();
    // Compared by corner and size, because QRect's right and bottom edges lie one pixel short of
    // left + width and top + height.
    QCOMPARE(QRect(r.left, r.top, r.Width(), r.Height()), screen);
    QCOMPARE(desktop->ScreenWidth(), screen.width());
    QCOMPARE(desktop->SetWindowPos(10, 10), 0);
    QVERIFY(!desktop->HasItem(IDC_OPEN));
  }

  void moduleFileNameIsThisProgram() {
    const std::string path = platform_->ModuleFileName();
    QVERIFY(!path.empty());
    // The canonical path has symbolic links resolved, so the platform must give the program's real
    // file, not a link to it.
    QCOMPARE(QString::fromStdString(path), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
  }

  void currentDirectory() {
    // The current folder belongs to the whole process, so it is kept here and restored at the end,
    // before the temporary folder is removed.
    const std::string before = platform_->CurrentDirectory();
    QCOMPARE(QString::fromStdString(before), QDir::currentPath());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string target = QFileInfo(folder.path()).canonicalFilePath().toStdString();
    QCOMPARE(platform_->SetCurrentDirectory(target), 1);
    QCOMPARE(platform_->CurrentDirectory(), target);
    // A failed change answers 0 and must leave the folder of the last successful one in force.
    QCOMPARE(platform_->SetCurrentDirectory(target + "/no such folder"), 0);
    QCOMPARE(platform_->CurrentDirectory(), target);
    QCOMPARE(platform_->SetCurrentDirectory(before), 1);
  }

  void buttonFaceIsTheDialogBackground() {
    const QColor window = QApplication::palette().color(QPalette::Window);
    QCOMPARE(platform_->ButtonFaceColour(), RGB(window.red(), window.green(), window.blue()));
  }
};

QTEST_MAIN(PlatformServicesTest)
#include "platform_services_test.moc"
