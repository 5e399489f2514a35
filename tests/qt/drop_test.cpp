// Files dropped on the real main dialog, through Qt's own drag and drop
// events sent to its window: which entry is taken, where on the dialog a drop
// lands, what is refused, and the open that follows.
#include <sys/stat.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "preview/preview.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

struct Dropped {
  bool enterAccepted = false;
  bool dropAccepted = false;
};

// A drag of these entries over the control and a release there, as the window
// system hands them to the dialog's window; the release comes even when the
// dialog refused the drag.
Dropped DropOn(QtDialog& dialog, int id, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QWidget* over = dialog.Item(id);
  const QPoint at = over->mapTo(&dialog, over->rect().center());
  QWindow* window = dialog.windowHandle();
  Dropped result;
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  result.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &move);
  QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  result.dropAccepted = drop.isAccepted();
  // The open runs once the drop is over.
  QCoreApplication::processEvents();
  return result;
}

QUrl Local(const QString& path) { return QUrl::fromLocalFile(path); }

}  // namespace

class DropTest : public QtFlowTest {
  Q_OBJECT

 private slots:
  // Entries by name: "tga", "bmp" (files), "folder", "remote", "pipe",
  // "missing", "link" (to the TGA).
  void takesTheFirstLocalRegularFile_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("over");
    QTest::addColumn<QString>("opened");  // the file name opened, or empty
    QTest::newRow("a TGA on the frame") << QStringList{"tga"} << IDC_THUMBNAIL << "ring.tga";
    QTest::newRow("a TGA on the read-only path field") << QStringList{"tga"} << IDC_FILEPATH << "ring.tga";
    QTest::newRow("a TGA on a button") << QStringList{"tga"} << IDC_PREVIEW << "ring.tga";
    QTest::newRow("of two files the first") << QStringList{"bmp", "tga"} << IDC_THUMBNAIL << "photo.bmp";
    QTest::newRow("a folder and a remote address passed over")
        << QStringList{"folder", "remote", "missing", "tga"} << IDC_THUMBNAIL << "ring.tga";
    QTest::newRow("a link to a file is a file") << QStringList{"link"} << IDC_THUMBNAIL << "link.tga";
    QTest::newRow("only a folder") << QStringList{"folder"} << IDC_THUMBNAIL << "";
    QTest::newRow("only a remote address") << QStringList{"remote"} << IDC_THUMBNAIL << "";
    QTest::newRow("a pipe") << QStringList{"pipe"} << IDC_THUMBNAIL << "";
    QTest::newRow("a file that is gone") << QStringList{"missing"} << IDC_THUMBNAIL << "";
    QTest::newRow("nothing") << QStringList{} << IDC_THUMBNAIL << "";
  }
  void takesTheFirstLocalRegularFile() {
    QFETCH(QStringList, entries);
    QFETCH(int, over);
    QFETCH(QString, opened);
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const QString pics = root + "/pics";
    QVERIFY(QDir().mkpath(pics + "/sub.tga"));
    WriteTga((pics + "/ring.tga").toStdString(), 120, 90);
    WriteBmpPicture((pics + "/photo.bmp").toStdString(), 50, 40);
    QVERIFY(QFile::link(pics + "/ring.tga", pics + "/link.tga"));
    QCOMPARE(mkfifo((pics + "/pipe.tga").toLocal8Bit().constData(), 0600), 0);
    const std::map<QString, QUrl> urls = {
        {"tga", Local(pics + "/ring.tga")},     {"bmp", Local(pics + "/photo.bmp")},
        {"folder", Local(pics + "/sub.tga")},   {"remote", QUrl("https://swirlwarp.example.org/ring.tga")},
        {"pipe", Local(pics + "/pipe.tga")},    {"missing", Local(pics + "/gone.tga")},
        {"link", Local(pics + "/link.tga")},
    };
    QList<QUrl> dropped;
    for (const QString& entry : entries) dropped << urls.at(entry);

    FreshState state;
    bool messaged = false;
    platform_->SetMessageBoxShownHook([&](QMessageBox& box) {
      messaged = true;
      box.accept();
    });
    RunMain([&](QtDialog& d) {
      const Dropped result = DropOn(d, over, dropped);
      QCOMPARE(result.enterAccepted, !opened.isEmpty());
      QCOMPARE(result.dropAccepted, !opened.isEmpty());
      QVERIFY(!messaged);
      if (opened.isEmpty()) {
        QCOMPARE(appState->loaded, 0);
        QCOMPARE(d.GetItemText(IDC_FILENAME), std::string("None"));
        QCOMPARE(QDir::currentPath(), startDirectory_);
        return;
      }
      QCOMPARE(appState->loaded, 1);
      QCOMPARE(QString::fromStdString(d.GetItemText(IDC_FILENAME)), opened);
      QCOMPARE(QString::fromStdString(d.GetItemText(IDC_FILEPATH)), pics + "/" + opened);
      QCOMPARE(QString::fromStdString(appState->openDirectory), pics + "/");
      QCOMPARE(QDir::currentPath(), pics);
      QVERIFY(appState->thumbnailOutput.bitmap != nullptr);
    });
  }

  // A file no reader takes gives Open's own message; a second drop while
  // that message is up is refused, and nothing is opened after it either.
  void aDropWhileAMessageIsUpIsRefused() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WriteTga((root + "/ring.tga").toStdString(), 40, 30);
    {
      QFile notes(root + "/notes.txt");
      QVERIFY(notes.open(QIODevice::WriteOnly));
      notes.write("hi\n");
    }
    FreshState state;
    QStringList messages;
    Dropped second;
    RunMain([&](QtDialog& d) {
      platform_->SetMessageBoxShownHook([&](QMessageBox& box) {
        messages << box.text();
        second = DropOn(d, IDC_THUMBNAIL, {Local(root + "/ring.tga")});
        box.accept();
      });
      const Dropped first = DropOn(d, IDC_THUMBNAIL, {Local(root + "/notes.txt")});
      QVERIFY(first.dropAccepted);
      QCoreApplication::processEvents();
    });
    QCOMPARE(messages, QStringList{"There was an error opening the file.\nFile format not supported."});
    QVERIFY(!second.enterAccepted);
    QVERIFY(!second.dropAccepted);
    QCOMPARE(appState->loaded, 0);
  }
};

QTEST_MAIN(DropTest)
#include "drop_test.moc"
