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

// Types a name into the file name field, as a user does, and presses the
// dialog's Open or Save; a full path first takes the dialog to its folder. A
// dialog that stays up is cancelled,
// so a failed check cannot hang the test.
inline void ChooseInDialog(QFileDialog& dialog, const QString& name) {
  QString typed = name;
  if (QFileInfo(name).isAbsolute()) {
    dialog.setDirectory(QFileInfo(name).absolutePath());
    typed = QFileInfo(name).fileName();
  }
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  QPushButton* accept = buttons ? buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave
                                                      ? QDialogButtonBox::Save
                                                      : QDialogButtonBox::Open)
                                : nullptr;
  if (edit && accept) {
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    accept->click();
  }
  if (dialog.isVisible()) {
    dialog.reject();
    QFAIL(qPrintable("the file dialog did not take " + name));
  }
}
