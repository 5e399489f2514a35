// How the open and save dialogs look when they come up: the main dialog's
// font, and the Size, Type and Date Modified columns wide enough for their
// longest entry, so that nothing in them is cut short.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "dialog_driver.h"
#include "platform/qt/dialog_look.h"
#include "qt_fixture.h"
#include "resources/dialog_template.h"

namespace {

// What the dialog showed once its folder was read.
struct Seen {
  bool loaded = false;
  QFont viewFont, nameFieldFont;
  QStringList cut;  // "column: text" for each entry or title wider than its column
  int rows = 0;
  int nameColumn = 0, viewportWidth = 0, detailColumns = 0;
};

// Waits (at most 5 s) until the folder is read and no column cuts an entry
// short; what was seen last either way.
Seen LookWhenLoaded(QFileDialog& dialog, int expectedRows) {
  Seen seen;
  auto* view = dialog.findChild<QTreeView*>("treeView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!view || !model) return seen;
  const QModelIndex root = model->index(dialog.directory().absolutePath());
  auto look = [&] {
    seen = Seen{};
    seen.rows = model->rowCount(root);
    seen.loaded = seen.rows == expectedRows;
    for (int row = 0; row < seen.rows; ++row)
      if (model->index(row, 2, root).data().toString().isEmpty()) seen.loaded = false;
    QHeaderView* header = view->header();
    for (int column = 1; column <= 3; ++column) {
      const int width = header->sectionSize(column);
      const QString title = model->headerData(column, Qt::Horizontal).toString();
      if (header->sectionSizeHint(column) > width) seen.cut << title + ": (title)";
      for (int row = 0; row < seen.rows; ++row) {
        const QModelIndex index = model->index(row, column, root);
        if (view->sizeHintForIndex(index).width() > width) seen.cut << title + ": " + index.data().toString();
      }
      seen.detailColumns += width;
    }
    seen.nameColumn = header->sectionSize(0);
    seen.viewportWidth = view->viewport()->width();
    seen.viewFont = view->font();
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) seen.nameFieldFont = edit->font();
    return seen.loaded && seen.cut.isEmpty();
  };
  (void)QTest::qWaitFor(look, 5000);  // what was seen is checked by the caller
  return seen;
}

}  // namespace

class FileDialogLookTest : public QtPlatformTest {
  Q_OBJECT

 private slots:
  void columnsFitTheirLongestEntryInTheMainDialogsFont_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
  }
  void columnsFitTheirLongestEntryInTheMainDialogsFont() {
    QFETCH(bool, save);
    QTemporaryDir folder;
    // Long sizes ("900.00 KiB"), long types ("Windows BMP image"), and dates.
    const std::vector<std::pair<QString, qint64>> files = {
        {"photo.bmp", 921600}, {"nine.bmp", 900138}, {"ring.tga", 180018},
        {"portrait.psd", 360148}, {"scan.ppm", 180015}, {"a.pcx", 6128}};
    for (const auto& [name, size] : files) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.resize(size));
    }
    Seen seen;
    platform_->SetFileDialogShownHook([&](QFileDialog& d) {
      seen = LookWhenLoaded(d, static_cast<int>(files.size()));
      d.reject();
    });
    FileDialogRequest request;
    request.title = save ? "Save File" : "Open File";
    request.filters = {{"All files (*.*)", "*.*"}};
    request.initialDirectory = folder.path().toStdString() + "/";
    request.fileName = "Untitled";
    request.flags = OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const FileChoice choice = save ? platform_->GetSaveFileName(request) : platform_->GetOpenFileName(request);
    platform_->SetFileDialogShownHook(nullptr);
    QCOMPARE(choice.ok, 0);

    QVERIFY(seen.loaded);
    QCOMPARE(seen.rows, static_cast<int>(files.size()));
    QVERIFY2(seen.cut.isEmpty(), qPrintable(seen.cut.join("; ")));
    // The name column takes the rest of the view.
    QCOMPARE(seen.nameColumn + seen.detailColumns, seen.viewportWidth);

    const QFont main = DialogFont(MainDialogTemplate());
    for (const QFont& font : {seen.viewFont, seen.nameFieldFont}) {
      QCOMPARE(font.family(), main.family());
      QCOMPARE(font.pixelSize(), main.pixelSize());
    }
  }
};

QTEST_MAIN(FileDialogLookTest)
#include "file_dialog_look_test.moc"
