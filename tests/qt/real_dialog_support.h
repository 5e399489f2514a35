// Shared by the Qt flow tests that go through the real open and save dialogs:
// a fresh state, and a user who types a file's name into the dialog.
#pragma once

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_state.h"
#include "preview/preview.h"

// The state the procedure works on, for tests that run the dialog alone.
struct FreshState {
  FreshState() { appState = new AppState; }
  ~FreshState() {
    ClosePreview();
    previewWindow = nullptr;
    delete appState;
    appState = nullptr;
  }
};

// Goes to the folder of the full path, puts its name into the file name field
// and presses Open or Save. A dialog that stays up is cancelled, so that a
// failed check cannot hang the test.
inline void ChooseInDialog(QFileDialog& dialog, const QString& path) {
  dialog.setDirectory(QFileInfo(path).absolutePath());
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  if (edit && buttons) {
    edit->setText(QFileInfo(path).fileName());
    buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open)
        ->click();
  }
  if (dialog.isVisible()) {
    dialog.reject();
    QFAIL(qPrintable("the file dialog did not take " + path));
  }
}
