// The Preview window of a picture larger than the screen under a real window
// manager, whose frame Qt learns only once the window is shown: the whole
// frame, title bar and bottom edge included, lies inside the work area.
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "platform/qt/qt_window.h"
#include "preview/preview.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "x_cursor.h"

class FramedPreviewTest : public QObject {
  Q_OBJECT

 private:
  QtPlatform* platform_ = nullptr;
  QProcess windowManager_;

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    const QString openbox = QStandardPaths::findExecutable("openbox");
    QVERIFY2(!openbox.isEmpty(), "no openbox: scripts/setup.sh installs it");
    windowManager_.start(openbox, {});
    QVERIFY(windowManager_.waitForStarted());
    QVERIFY2(QTest::qWaitFor(WindowManagerUp, 10000), "the window manager did not come up");
    platform_ = new QtPlatform;
    SetPlatform(platform_);
    QVERIFY(RegisterPreviewClass() != 0);
  }
  void cleanupTestCase() {
    SetPlatform(nullptr);
    delete platform_;
    windowManager_.terminate();
    windowManager_.waitForFinished(5000);
  }

  void theFramedWindowFitsTheWorkArea() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    WritePpm((root + "/big.ppm").toStdString(), screen.width() + 300, screen.height() + 200);
    FreshState state;
    RunDriven(*platform_, MainDialogTemplate(), MainDialogProc, [&](QtDialog& d) {
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/big.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_PREVIEW);
      QPointer<QtWindow> window(dynamic_cast<QtWindow*>(previewWindow));
      QVERIFY(window);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      // The window manager's work area, and the frame it gave the window.
      QTRY_VERIFY(!window->windowHandle()->frameMargins().isNull());
      const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
      QTRY_COMPARE(window->frameGeometry(), work);
      QVERIFY(window->ScrollBar(SB_HORZ)->isVisible());
      QVERIFY(window->ScrollBar(SB_VERT)->isVisible());
      ClosePreview();
      QTRY_VERIFY(window.isNull());
    });
  }
};

QTEST_MAIN(FramedPreviewTest)
#include "framed_preview_test.moc"
