// The wait cursor as the X server shows it: while a large picture loads,
// reloads, converts for the Preview window and is saved, the server's cursor
// over our windows is the theme's "wait"; afterwards, and over a message box,
// it is the arrow again. A second connection watches the cursor from its own
// thread, since the commands block the program's one loop.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "preview/preview.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "x_cursor.h"

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

QString Joined(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& n : names) list << QString::fromStdString(n.empty() ? "(unnamed)" : n);
  return list.join(", ");
}

// Moves the pointer over the middle of the widget.
void PointAt(QWidget* widget) { QCursor::setPos(widget->mapToGlobal(widget->rect().center())); }

}  // namespace

class WaitCursorDisplayTest : public QObject {
  Q_OBJECT

 private:
  QtPlatform* platform_ = nullptr;
  XCursorProbe* probe_ = nullptr;

  // Waits until the server shows the named cursor.
  bool Shows(const std::string& name) {
    return QTest::qWaitFor([&] { return probe_->Name() == name; }, 5000);
  }

 private slots:
  void initTestCase() {
    probe_ = new XCursorProbe;
    QVERIFY2(probe_->Ok(), "no X display with XFixes: run under Xvfb with QT_QPA_PLATFORM=xcb");
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    platform_ = new QtPlatform;
    SetPlatform(platform_);
    QVERIFY(RegisterPreviewClass() != 0);
  }
  void cleanupTestCase() {
    SetPlatform(nullptr);
    delete platform_;
    delete probe_;
  }

  void eachLongCommandShowsTheWaitCursorOnTheDisplay() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const QString picture = root + "/large.bmp";
    WriteBmpPicture(picture.toStdString(), 6000, 4000);
    FreshState state;
    appState->openDirectory = (root + "/").toStdString();
    appState->saveDirectory = (root + "/").toStdString();
    CursorWatcher watcher;
    QVERIFY(watcher.Ok());

    RunDriven(*platform_, MainDialogTemplate(), MainDialogProc, [&](QtDialog& d) {
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      PointAt(d.Item(IDC_THUMBNAIL));
      QVERIFY2(Shows("left_ptr"), probe_->Name().c_str());

      // Each command under a fresh look; the wait cursor must be among what
      // was shown while it ran, and the arrow back after it.
      auto check = [&](const char* what, const std::function<void()>& command) {
        watcher.Take();
        command();
        std::vector<std::string> seen;
        const bool back = QTest::qWaitFor(
            [&] {
              for (const std::string& name : watcher.Take())
                if (seen.empty() || seen.back() != name) seen.push_back(name);
              return seen.back() == "left_ptr";
            },
            5000);
        const QString shown = QString("%1 showed: %2").arg(what, Joined(seen));
        QVERIFY2(back, qPrintable(shown));
        QVERIFY2(Contains(seen, "wait"), qPrintable(shown));
        qInfo("%s", qPrintable(shown));
      };

      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, picture); });
      check("Open", [&] { Click(d, IDC_OPEN); });
      QCOMPARE(appState->source.width, 6000);
      check("Reload", [&] { Click(d, IDC_RELOAD); });
      Click(d, IDC_RECT_TO_POLAR);
      check("Preview", [&] {
        Click(d, IDC_PREVIEW);
        // Drawn over the pointer: the new window's own cursor is the arrow.
        QVERIFY(previewOpen == 1);
        PointAt(d.Item(IDC_THUMBNAIL));
      });
      ClosePreview();
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/out.bmp"); });
      check("Save", [&] { Click(d, IDC_SAVE); });
      QVERIFY(QFileInfo(root + "/out.bmp").size() == 54 + 18000 * 4000);

      // A failure's message comes up under the arrow, not the wait cursor.
      std::filesystem::remove(picture.toStdString());
      std::string overTheBox;
      platform_->SetMessageBoxShownHook([&](QMessageBox& box) {
        (void)QTest::qWaitForWindowExposed(&box);
        PointAt(&box);
        // A wait cursor left on would stay for as long as the box is up.
        (void)QTest::qWaitFor(  // what was seen is compared below
            [&] {
              overTheBox = probe_->Name();
              return overTheBox == "left_ptr";
            },
            3000);
        box.accept();
      });
      Click(d, IDC_RELOAD);
      platform_->SetMessageBoxShownHook(nullptr);
      QCOMPARE(overTheBox, std::string("left_ptr"));

      Click(d, IDC_QUIT);
    });
  }
};

QTEST_MAIN(WaitCursorDisplayTest)
#include "wait_cursor_test.moc"
