// A picture more than 300 characters deep, with a 200-character name, through
// the real widgets: the open dialog, the info panel's fields, Reload, the
// Preview window's title and the save dialog, each keeping the path whole.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "platform/qt/qt_window.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// root, then three pieces of 100 characters.
QString LongFolder(const QString& root, QChar fill) {
  QString path = root;
  // Each pass adds a slash, 99 fill characters and a digit: 101 characters a level, 303 below root
  // after three. The digit keeps each level's name distinct, and no single name passes 100
  // characters.
  for (int i = 0; i < 3; ++i) path += "/" + QString(99, fill) + QString::number(i);
  QDir().mkpath(path);
  return path;
}

}  // namespace

class LongPathsTest : public QtFlowTest {
  Q_OBJECT

 private slots:
  void openReloadPreviewAndSaveKeepThePathWhole() {
    QTemporaryDir folder;
    // Symbolic links are resolved here, so that paths built on root can equal what
    // QDir::currentPath() reports later.
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const QString pics = LongFolder(root, 'p');
    const QString name = QString(200, 'n') + ".tga";
    const QString path = pics + "/" + name;
    QVERIFY(pics.size() > 300);
    // 200 x 100 at first; the rewrite before Reload uses another size, so new dimensions can only
    // come from reading the file again.
    WriteTga(path.toStdString(), 200, 100);
    const QString out = LongFolder(root, 'o') + "/" + QString(200, 'r') + ".bmp";

    FreshState state;
    RunDriven(*platform_, MainDialogTemplate(), MainDialogProc, [&](QtDialog& d) {
      // The hook has to be in place before the click, which returns only once the file dialog is
      // done.
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, path); });
      Click(d, IDC_OPEN);
      QCOMPARE(appState->loaded, 1);
      QCOMPARE(QString::fromStdString(appState->openDirectory), pics + "/");
      QCOMPARE(QString::fromStdString(appState->fileName), name);
      QCOMPARE(qobject_cast<QLineEdit*>(d.Item(IDC_FILEPATH))->text(), path);
      QCOMPARE(qobject_cast<QLineEdit*>(d.Item(IDC_FILENAME))->text(), name);
      // Opening also moves the process into the picture's folder. This path has no closing slash,
      // while openDirectory keeps one.
      QCOMPARE(QDir::currentPath(), pics);

      WriteTga(path.toStdString(), 64, 32);
      Click(d, IDC_RELOAD);
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("64 x 32"));
      QCOMPARE(qobject_cast<QLineEdit*>(d.Item(IDC_FILEPATH))->text(), path);

      Click(d, IDC_RECT_TO_POLAR);
      Click(d, IDC_PREVIEW);
      auto* preview = dynamic_cast<QtWindow*>(previewWindow);
      QVERIFY(preview);
      QCOMPARE(preview->windowTitle(), name + " - 64 x 32");

      // Replaces the hook of the open dialog, so that the next file dialog is given the output
      // path.
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, out); });
      Click(d, IDC_SAVE);
      QVERIFY(QFileInfo::exists(out));
      // The same conversion done outside the dialog. Both results are written as BMP and compared
      // byte for byte, so headers count as well as pixels.
      const Bitmap expected = Converted(*appState->source.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
      const std::string reference = (root + "/reference.bmp").toStdString();
      QCOMPARE(WriteBmp(reference, expected.get()), 1);
      QVERIFY(ReadBytes(out.toStdString()) == ReadBytes(reference));
      QCOMPARE(QString::fromStdString(appState->saveDirectory), QFileInfo(out).absolutePath() + "/");
    });
  }
};

QTEST_MAIN(LongPathsTest)
#include "long_paths_test.moc"
