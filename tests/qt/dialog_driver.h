// Drives real dialogs from inside their own loops: the test's steps run once
// a dialog is up, and a dialog the steps leave open is ended so that a failed
// check cannot hang the test.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

#include <functional>

#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_platform.h"

// The result of a dialog that its steps left open.
inline constexpr std::intptr_t kAbandoned = -99;

// Installs steps for every dialog and message box shown until the guard goes.
class DriveDialogs {
 public:
  DriveDialogs(QtPlatform& platform, std::function<void(QtDialog&)> steps) : platform_(platform) {
    platform_.SetDialogShownHook([steps](QtDialog& dialog) {
      steps(dialog);
      if (!dialog.Ended()) dialog.EndDialog(kAbandoned);
    });
  }
  ~DriveDialogs() { platform_.SetDialogShownHook(nullptr); }
  DriveDialogs(const DriveDialogs&) = delete;
  DriveDialogs& operator=(const DriveDialogs&) = delete;

 private:
  QtPlatform& platform_;
};

// Runs the dialog through the platform with the steps driving it; its result.
inline std::intptr_t RunDriven(QtPlatform& platform, const DialogTemplate& dialog, DialogProc proc,
                               std::function<void(QtDialog&)> steps) {
  DriveDialogs drive(platform, std::move(steps));
  return platform.DialogBox(dialog, platform.DesktopWindow(), proc);
}

// A mouse click where the user would click: on the indicator of a radio
// button or check box, in the middle of anything else.
inline void Click(QtDialog& dialog, int id) {
  QWidget* widget = dialog.Item(id);
  QVERIFY2(widget, qPrintable(QString("no control %1").arg(id)));
  QPoint at = widget->rect().center();
  if (qobject_cast<QRadioButton*>(widget) || qobject_cast<QCheckBox*>(widget)) at = QPoint(6, widget->height() / 2);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

inline bool Checked(const QtDialog& dialog, int id) { return (dialog.GetButtonState(id) & BST_CHECKED) != 0; }

// A key as the user types it: to the widget with the focus, or the dialog.
inline void Type(QtDialog& dialog, Qt::Key key) {
  QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(target, key);
}
