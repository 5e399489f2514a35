// The fixtures of the Qt Test programs: the Qt platform installed for the
// whole program, and for the flows the Preview class and the start folder
// too. A test class derives from one of them instead of QObject.
#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QTest>

#include <cstdint>
#include <functional>

#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "platform/qt/qt_platform.h"
#include "preview/preview.h"
#include "resources/dialog_template.h"

// The platform, for tests of the widgets and services alone.
class QtPlatformTest : public QObject {
  Q_OBJECT

 protected:
  QtPlatform* platform_ = nullptr;

  // The main dialog with the shell's procedure, the steps driving it.
  std::intptr_t RunMain(std::function<void(QtDialog&)> steps) {
    return RunDriven(*platform_, MainDialogTemplate(), MainDialogProc, std::move(steps));
  }

  // Qt Test finds these by name, the derived class's first.
 protected slots:
  void initTestCase() {
    platform_ = new QtPlatform;
    SetPlatform(platform_);
  }
  void cleanupTestCase() {
    SetPlatform(nullptr);
    delete platform_;
  }
};

// The platform with the Preview class registered, for the flows. After each
// test no file dialog or message box hook is left, and the process is back
// in the folder it started in, which the open and save dialogs change.
class QtFlowTest : public QtPlatformTest {
  Q_OBJECT

 protected:
  QString startDirectory_;

 protected slots:
  void initTestCase() {
    QtPlatformTest::initTestCase();
    QVERIFY(RegisterPreviewClass() != 0);
    startDirectory_ = QDir::currentPath();
  }
  void cleanup() {
    platform_->SetFileDialogShownHook(nullptr);
    platform_->SetMessageBoxShownHook(nullptr);
    QDir::setCurrent(startDirectory_);
  }
};
