// Open, Save and Preview on the real widgets: the file dialogs driven as a
// user drives them, the thumbnail in the frame, the file written, and the
// Preview window's size, title, picture and end.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/entry.h"
#include "app/main_dialog.h"
#include "app/save_picture.h"
#include "formats/formats.h"
#include "dialog_driver.h"
#include "platform/qt/qt_window.h"
#include "preview/preview.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

QColor ColourOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// What a file dialog showed when it came up.
struct SeenFileDialog {
  bool seen = false;
  QString title, directory, name, defaultSuffix, selectedFilter;
  QStringList filterTexts;  // as the file type box shows them
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  bool confirmsOverwrite = false;
  QWidget* parent = nullptr;
};

SeenFileDialog Look(QFileDialog& dialog) {
  SeenFileDialog seen;
  seen.seen = true;
  seen.title = dialog.windowTitle();
  seen.directory = dialog.directory().absolutePath();
  if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) seen.name = edit->text();
  seen.defaultSuffix = dialog.defaultSuffix();
  if (auto* types = dialog.findChild<QComboBox*>("fileTypeCombo")) {
    for (int i = 0; i < types->count(); ++i) seen.filterTexts << types->itemText(i);
    seen.selectedFilter = types->currentText();
  }
  seen.acceptMode = dialog.acceptMode();
  seen.fileMode = dialog.fileMode();
  seen.confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
  seen.parent = dialog.parentWidget();
  return seen;
}

// The names the dialog's list shows of what it has read of its folder so far.
QStringList ListedNames(QFileDialog& dialog) {
  auto* list = dialog.findChild<QListView*>("listView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!list || !model) return {};
  const QModelIndex root = model->index(dialog.directory().absolutePath());
  QStringList names;
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (!list->isRowHidden(row) && (model->flags(index) & Qt::ItemIsEnabled)) names << model->fileName(index);
  }
  names.sort();
  return names;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The file dialog's own accept puts up a message box (the question before
// replacing, a refusal): once it is up, keeps its text and answers it, Yes
// when there is a Yes, else by accepting it.
void AnswerTheBox(QFileDialog& dialog, QString& text, bool sayYes) {
  QTimer::singleShot(0, &dialog, [&text, sayYes] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    text = box->text();
    if (!sayYes) {
      box->accept();
      return;
    }
    QAbstractButton* yes = box->button(QMessageBox::Yes);
    QVERIFY(yes);
    yes->click();
  });
}

}  // namespace

class FlowsTest : public QtFlowTest {
  Q_OBJECT

 private slots:
  // Each filter of the open dialog lists what its patterns say, letter case
  // aside; "All files" also lists names without a full stop.
  void openDialogFilters_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("Supported files") << 1 << QStringList{"Photo.Bmp", "archive.tar.tga", "ring.ppm", "scan.PGM"};
    QTest::newRow("Bitmap files") << 2 << QStringList{"Photo.Bmp"};
    QTest::newRow("Targa files") << 3 << QStringList{"archive.tar.tga"};
    QTest::newRow("All files") << 10
                               << QStringList{"Photo.Bmp", "README", "archive.tar.tga", "notes.txt", "ring.ppm",
                                              "scan.PGM"};
  }
  void openDialogFilters() {
    QFETCH(int, filterIndex);
    QFETCH(QStringList, listed);
    QTemporaryDir folder;
    for (const char* name : {"Photo.Bmp", "README", "archive.tar.tga", "notes.txt", "ring.ppm", "scan.PGM"}) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FreshState state;
    QStringList names;
    QString shownFilter;
    platform_->SetFileDialogShownHook([&](QFileDialog& d) {
      shownFilter = Look(d).selectedFilter;
      // The folder is read in the background: wait for the list to settle.
      (void)QTest::qWaitFor(  // the names are compared below
          [&] {
            names = ListedNames(d);
            return names == listed;
          },
          5000);
      d.reject();
    });
    FileDialogRequest request;
    request.title = "Open File";
    request.filters = {{"Supported files (*.bmp,*.tga,*.pcx,*.psd,*.dds,*.ppm,*.pgm,*.pbm)",
                        "*.bmp;*.tga;*.pcx;*.psd;*.dds;*.ppm;*.pgm;*.pbm"},
                       {"Bitmap files (*.bmp)", "*.bmp"},
                       {"Targa files (*.tga)", "*.tga"},
                       {"PCX files (*.pcx)", "*.pcx"},
                       {"Photoshop files (*.psd)", "*.psd"},
                       {"DDS files (*.dds)", "*.dds"},
                       {"Portable Pixel Format files (*.ppm)", "*.ppm"},
                       {"Portable Grayscale Format files (*.pgm)", "*.pgm"},
                       {"Portable Bitmap Format files (*.pbm)", "*.pbm"},
                       {"All files (*.*)", "*.*"}};
    request.filterIndex = filterIndex;
    request.initialDirectory = folder.path().toStdString() + "/";
    request.fileName = "Untitled";
    request.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const FileChoice choice = platform_->GetOpenFileName(request);
    QCOMPARE(choice.ok, 0);  // cancelled
    QCOMPARE(shownFilter, Q(request.filters[filterIndex - 1].description));
    QCOMPARE(names, listed);
  }

  // "Open..." through the real dialog: the dialog as asked, the picture in
  // the info panel and drawn in the frame, the process in the file's folder.
  void openThroughTheDialog() {
    QTemporaryDir folder;
    const QString pics = QFileInfo(folder.path()).canonicalFilePath() + "/pics";
    QVERIFY(QDir().mkpath(pics));
    WritePpm((pics + "/ring.ppm").toStdString(), 120, 90);
    FreshState state;
    appState->openDirectory = pics.toStdString() + "/";
    SeenFileDialog seen;
    platform_->SetFileDialogShownHook([&](QFileDialog& d) {
      seen = Look(d);
      ChooseInDialog(d, "ring.ppm");
    });
    RunMain([&](QtDialog& d) {
      Click(d, IDC_OPEN);
      QVERIFY(seen.seen);
      QCOMPARE(seen.title, QString("Open File"));
      QCOMPARE(seen.directory, pics);
      QCOMPARE(seen.name, QString("Untitled"));
      QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
      QCOMPARE(seen.fileMode, QFileDialog::ExistingFile);
      QCOMPARE(seen.defaultSuffix, QString());
      QCOMPARE(seen.parent, static_cast<QWidget*>(&d));
      // Changed on purpose: PNG, JPEG, TIFF and WebP entries, and the first entry names them.
      QCOMPARE(seen.filterTexts.size(), 14);
      QCOMPARE(seen.filterTexts.first(),
               QString("Supported files (*.bmp,*.tga,*.pcx,*.psd,*.dds,*.ppm,*.pgm,*.pbm,*.png,*.jpg,*.jpeg,*.jpe,*.tif,*.tiff,"
                       "*.webp)"));
      QCOMPARE(seen.filterTexts.last(), QString("All files (*.*)"));
      QCOMPARE(seen.selectedFilter, seen.filterTexts.first());

      QCOMPARE(appState->loaded, 1);
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("120 x 90"));
      QCOMPARE(d.GetItemText(IDC_FILENAME), std::string("ring.ppm"));
      QCOMPARE(Q(d.GetItemText(IDC_FILEPATH)), pics + "/ring.ppm");
      QCOMPARE(Q(appState->openDirectory), pics + "/");
      QCOMPARE(QDir::currentPath(), pics);

      // 120 x 90 is stretched to 178 x 133, drawn at y = 5 inside the edge.
      const Surface& thumbnail = *appState->thumbnailOutput.bitmap;
      QCOMPARE(thumbnail.width, 178);
      QCOMPARE(thumbnail.height, 133);
      const QImage frame = d.Item(IDC_THUMBNAIL)->grab().toImage();
      for (const QPoint p : {QPoint(0, 0), QPoint(90, 60), QPoint(177, 132)}) {
        QCOMPARE(frame.pixelColor(1 + p.x(), 1 + 5 + p.y()), ColourOf(GetPixel(thumbnail, p.x(), p.y())));
      }
      QCOMPARE(frame.pixelColor(1 + 90, 1 + 2), ColourOf(Platform().ButtonFaceColour()));

      // The next open dialog starts there with the name proposed.
      platform_->SetFileDialogShownHook([&](QFileDialog& next) {
        seen = Look(next);
        next.reject();
      });
      Click(d, IDC_OPEN);
      QCOMPARE(seen.directory, pics);
      QCOMPARE(seen.name, QString("ring.ppm"));
      QCOMPARE(d.GetItemText(IDC_FILENAME), std::string("ring.ppm"));
    });
  }

  // A name typed without an extension gets ".bmp"; the file is the full-size
  // conversion as WriteBmp writes it; the next save starts in its folder.
  void saveThroughTheDialog() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(root + "/out"));
    WritePpm((root + "/ring.ppm").toStdString(), 90, 60);
    FreshState state;
    appState->saveDirectory = (root + "/out/").toStdString();
    SeenFileDialog seen;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/ring.ppm"); });
      Click(d, IDC_OPEN);
      QCOMPARE(appState->loaded, 1);
      Click(d, IDC_RECT_TO_POLAR);
      Click(d, IDC_FILTER_BILINEAR);
      platform_->SetFileDialogShownHook([&](QFileDialog& f) {
        seen = Look(f);
        ChooseInDialog(f, "result");
      });
      Click(d, IDC_SAVE);
    });
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QString("Save File"));
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(seen.directory, root + "/out");
    QCOMPARE(seen.name, QString("Untitled"));
    QCOMPARE(seen.defaultSuffix, QString("bmp"));
    // Changed on purpose: PNG, JPEG and TIFF after BMP, which stays first and selected.
    QCOMPARE(seen.filterTexts, (QStringList{"Bitmap files (*.bmp)", "PNG files (*.png)", "JPEG files (*.jpg,*.jpeg)",
                                            "TIFF files (*.tif,*.tiff)"}));
    QVERIFY(seen.confirmsOverwrite);

    const std::string written = (root + "/out/result.bmp").toStdString();
    QVERIFY(QFileInfo::exists(Q(written)));
    const Bitmap expected = Converted(*PatternDib(90, 60), Options(IDC_RECT_TO_POLAR, IDC_FILTER_BILINEAR, 0));
    const std::string reference = (root + "/reference.bmp").toStdString();
    QCOMPARE(WriteBmp(reference, expected.get()), 1);
    QVERIFY(ReadBytes(written) == ReadBytes(reference));
    QCOMPARE(Q(appState->saveDirectory), root + "/out/");
  }

  // The format comes from the typed name's extension when it is one we
  // write, else from the entry selected, whose extension a bare name gets.
  void saveFormatFromTheNameOrTheEntry_data() {
    QTest::addColumn<int>("entry");  // picked in the file type box, counted from 1
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    QTest::newRow("UntitledStaysBmp") << 1 << "Untitled" << "Untitled.bmp" << "bmp";
    QTest::newRow("PngNameWithTheBmpEntry") << 1 << "result.png" << "result.png" << "png";
    QTest::newRow("PngEntryAddsPng") << 2 << "result" << "result.png" << "png";
    QTest::newRow("JpegEntryAddsJpg") << 3 << "result" << "result.jpg" << "jpeg";
    QTest::newRow("JpegNameWithThePngEntry") << 2 << "result.jpeg" << "result.jpeg" << "jpeg";
    QTest::newRow("UnwrittenExtensionTakesTheEntry") << 2 << "result.tga" << "result.tga" << "png";
    QTest::newRow("TiffEntryAddsTif") << 4 << "result" << "result.tif" << "tiff";
    QTest::newRow("TiffNameWithTheBmpEntry") << 1 << "result.tiff" << "result.tiff" << "tiff";
  }
  void saveFormatFromTheNameOrTheEntry() {
    QFETCH(int, entry);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, format);
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/ring.ppm").toStdString(), 40, 30);
    FreshState state;
    appState->saveDirectory = (root + "/").toStdString();
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/ring.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_RECT_TO_POLAR);
      platform_->SetFileDialogShownHook([&](QFileDialog& f) {
        auto* types = f.findChild<QComboBox*>("fileTypeCombo");
        if (types) {  // as a user picks it
          types->setCurrentIndex(entry - 1);
          emit types->activated(entry - 1);
        }
        ChooseInDialog(f, typed);
      });
      Click(d, IDC_SAVE);
    });
    const std::string path = (root + "/" + written).toStdString();
    QVERIFY(QFileInfo::exists(Q(path)));
    QCOMPARE(QDir(root).entryList(QDir::Files).size(), 2);  // ring.ppm and the one written
    const Bitmap expected = Converted(*PatternDib(40, 30), Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
    const PictureFormat* row = WrittenFormatNamed(format.toStdString());
    QVERIFY(row);
    const std::string reference = (root + "/reference").toStdString();
    QCOMPARE(row->write(reference, expected.get(), WriteOptions{}).ok, 1);
    QVERIFY(ReadBytes(path) == ReadBytes(reference));
  }

  // The question before replacing names the final name, with the extension
  // the entry selected adds.
  void saveAsksAboutTheNameWithTheEntrysExtension() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/ring.ppm").toStdString(), 40, 30);
    const QString target = root + "/old.png";
    {
      QFile old(target);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("keep?");
    }
    FreshState state;
    appState->saveDirectory = (root + "/").toStdString();
    QString question;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/ring.ppm"); });
      Click(d, IDC_OPEN);
      platform_->SetFileDialogShownHook([&](QFileDialog& f) {
        AnswerTheBox(f, question, true);
        auto* types = f.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(types);
        types->setCurrentIndex(1);  // PNG files (*.png)
        emit types->activated(1);
        ChooseInDialog(f, "old");
      });
      Click(d, IDC_SAVE);
    });
    QVERIFY2(question.contains("old.png"), qPrintable(question));
    QVERIFY(!QFileInfo::exists(root + "/old"));
    QFile replaced(target);
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.read(4), QByteArray("\x89PNG", 4));
  }

  // An existing file is replaced only after the user says yes.
  void saveAsksBeforeReplacing() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/ring.ppm").toStdString(), 40, 30);
    const QString target = root + "/old.bmp";
    {
      QFile old(target);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("keep?");
    }
    FreshState state;
    appState->saveDirectory = (root + "/").toStdString();
    QString question;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/ring.ppm"); });
      Click(d, IDC_OPEN);
      platform_->SetFileDialogShownHook([&](QFileDialog& f) {
        AnswerTheBox(f, question, true);
        ChooseInDialog(f, "old.bmp");
      });
      Click(d, IDC_SAVE);
    });
    QVERIFY2(question.contains("old.bmp"), qPrintable(question));
    QCOMPARE(QFileInfo(target).size(), qint64(54 + 120 * 30));
  }

  // A name in a folder that does not exist is refused inside the dialog,
  // which stays up; cancelled then, nothing is written.
  void saveRefusesAMissingFolder() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/ring.ppm").toStdString(), 20, 10);
    FreshState state;
    appState->saveDirectory = (root + "/").toStdString();
    QString refusal;
    bool stayedUp = false;
    int result = -1;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/ring.ppm"); });
      Click(d, IDC_OPEN);
      platform_->SetFileDialogShownHook([&](QFileDialog& f) {
        AnswerTheBox(f, refusal, false);
        auto* edit = f.findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        edit->setText("missing/out.bmp");
        f.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
        stayedUp = f.isVisible();
        f.reject();
      });
      result = SavePicture(&d);
    });
    QVERIFY(stayedUp);
    QVERIFY2(refusal.contains("Path does not exist."), qPrintable(refusal));
    QCOMPARE(result, 0);
    QVERIFY(!QFileInfo::exists(root + "/missing"));
    QCOMPARE(Q(appState->saveDirectory), root + "/");
  }

  // The Preview window: at the corner, the picture's client size, titled
  // with the name and size, showing the conversion; Clear closes it.
  void previewOpensAndClosesOnClear() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/a.ppm").toStdString(), 160, 120);
    FreshState state;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/a.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_RECT_TO_POLAR);
      Click(d, IDC_PREVIEW);
      QCOMPARE(previewOpen, 1);
      auto* window = dynamic_cast<QtWindow*>(previewWindow);
      QVERIFY(window);
      QPointer<QtWindow> guard(window);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QCOMPARE(window->size(), QSize(160, 120));
      QCOMPARE(window->pos(), QPoint(0, 0));
      QCOMPARE(window->windowTitle(), QString("a.ppm - 160 x 120"));
      QVERIFY(!window->windowIcon().isNull());

      const Bitmap expected = Converted(*PatternDib(160, 120), Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
      QTRY_VERIFY(window->PaintedSurface() && SamePicture(*window->PaintedSurface(), *expected));
      const QImage shown = window->grab().toImage();
      for (const QPoint p : {QPoint(0, 0), QPoint(80, 20), QPoint(159, 119)}) {
        QCOMPARE(shown.pixelColor(p), ColourOf(GetPixel(*expected, p.x(), p.y())));
      }

      // An option change leaves the window as it was.
      Click(d, IDC_FILTER_BOX);
      QVERIFY(SamePicture(*appState->fullOutput.bitmap, *expected));

      Click(d, IDC_CLEAR);
      QCOMPARE(previewOpen, 0);
      QCOMPARE(previewWindow, nullptr);
      QTRY_VERIFY(guard.isNull());
    });
  }

  // The close box destroys the window; "Preview" then makes a new one, and
  // a larger client area is filled by the stretched picture.
  void previewClosedByTheUserAndStretched() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/a.ppm").toStdString(), 60, 40);
    FreshState state;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/a.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_PREVIEW);
      QPointer<QWidget> first(dynamic_cast<QWidget*>(previewWindow));
      QVERIFY(first);
      QVERIFY(QTest::qWaitForWindowExposed(first));
      first->close();
      QCOMPARE(previewOpen, 0);
      QTRY_VERIFY(first.isNull());

      Click(d, IDC_PREVIEW);
      auto* second = dynamic_cast<QtWindow*>(previewWindow);
      QVERIFY(second);
      QCOMPARE(previewOpen, 1);
      QVERIFY(QTest::qWaitForWindowExposed(second));
      second->resize(120, 120);
      QTRY_COMPARE(second->size(), QSize(120, 120));
      const Bitmap stretched = CreateDib24(120, 120);
      StretchBlt(*stretched, 0, 0, 120, 120, *appState->fullOutput.bitmap);
      QTRY_VERIFY(second->PaintedSurface() && SamePicture(*second->PaintedSurface(), *stretched));
    });
  }

  // The whole program: the Preview window left open is closed at exit.
  void programClosesThePreviewAtExit() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/a.ppm").toStdString(), 30, 20);
    platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/a.ppm"); });
    QPointer<QWidget> window;
    int code = -1;
    {
      DriveDialogs drive(*platform_, [&](QtDialog& d) {
        Click(d, IDC_OPEN);
        Click(d, IDC_PREVIEW);
        window = dynamic_cast<QWidget*>(previewWindow);
        Click(d, IDC_QUIT);
      });
      code = RunApplication();
    }
    QCOMPARE(code, 0);
    QCOMPARE(previewOpen, 0);
    QCOMPARE(previewWindow, nullptr);
    QTRY_VERIFY(window.isNull());
  }
};

QTEST_MAIN(FlowsTest)
#include "flows_test.moc"
