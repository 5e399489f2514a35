// The main dialog as the program runs it: the real widgets with the shell's
// own procedure, from the first display to Quit.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app/app_state.h"
#include "app/entry.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "image/dib.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// Drives the main dialog through its real widgets and compares what they show with the shared
// appState. A test that runs the dialog alone makes a FreshState first, because the dialog
// procedure works on appState, and then hands RunMain the steps to click, type and check while the
// dialog is up. RunMain returns the dialog's result, which the tests of the ending commands
// compare. The whole-program test makes no FreshState: RunApplication sets the state up and clears
// it. Pixel checks take the background from ButtonFace, which turns the platform's colour into a
// QColor.
QColor ButtonFace() {
  const COLORREF c = Platform().ButtonFaceColour();
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

// A check that fails inside the steps returns from the lambda alone, and the test function goes on
// after RunMain. Results needed later are therefore kept in locals that start at failing values.
class MainDialogTest : public QtPlatformTest {
  Q_OBJECT

 private slots:
  void firstDisplay() {
    FreshState state;
    RunMain([](QtDialog& d) {
      QCOMPARE(d.windowTitle(), QString("Swirlwarp Convertor v1.0 - https://swirlwarp.example.org"));
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("0 x 0"));
      QCOMPARE(d.GetItemText(IDC_FILENAME), std::string("None"));
      QCOMPARE(d.GetItemText(IDC_FILEPATH), std::string("None"));
      QVERIFY(Checked(d, IDC_FILTER_NONE));
      QVERIFY(!Checked(d, IDC_FILTER_BOX));
      QVERIFY(!Checked(d, IDC_FILTER_BILINEAR));
      QVERIFY(Checked(d, IDC_CONVERT_NONE));
      QVERIFY(!Checked(d, IDC_RECT_TO_POLAR));
      QVERIFY(!Checked(d, IDC_POLAR_TO_RECT));
      QVERIFY(!Checked(d, IDC_ZOOM));
      QVERIFY(!Checked(d, IDC_HIGH_QUALITY));
      QCOMPARE(d.size(), QSize(333, 465));
      // contentsRect leaves out the frame's edge, so this is the area a thumbnail can fill, not
      // the size of the widget.
      QCOMPARE(qobject_cast<QFrame*>(d.Item(IDC_THUMBNAIL))->contentsRect().size(), QSize(178, 144));
    });
  }

  void centredOnTheScreen() {
    FreshState state;
    RunMain([](QtDialog& d) {
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      const QRect frame = d.frameGeometry();
      // The frame geometry counts the window's borders and caption. Integer division drops the
      // half pixel: a frame 333 wide on a screen 1920 wide starts at (1920 - 333) / 2 = 793.
      QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
      QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    });
  }

  // The empty frame, and the group box and read-only fields around it, all
  // show the one background colour.
  void emptyFrameShowsTheBackground() {
    FreshState state;
    RunMain([](QtDialog& d) {
      const QImage frame = d.Item(IDC_THUMBNAIL)->grab().toImage();
      // Points in the widget's own coordinates: the first pixel inside the one-pixel edge, one
      // near the middle, and the last, since 177 + 1 = 178 and 143 + 1 = 144.
      for (const QPoint p : {QPoint(1, 1), QPoint(90, 73), QPoint(178, 144)}) QCOMPARE(frame.pixelColor(p), ButtonFace());
      const QImage dialog = d.grab().toImage();
      QCOMPARE(dialog.pixelColor(25, 360), ButtonFace());   // inside "Convert Options", beside the frame
      QCOMPARE(dialog.pixelColor(200, 60), ButtonFace());   // in the "Filename:" field, past its text
    });
  }

  // A 178 x 89 thumbnail in the 178 x 144 frame is drawn unscaled at y = 27.
  void thumbnailDrawnCentredInTheFrame() {
    FreshState state;
    // The thumbnail and the loaded flag are set before the dialog runs, so its painting finds them
    // without a file being opened.
    appState->thumbnailOutput.bitmap = CreateDib24(178, 89);
    Surface& thumbnail = *appState->thumbnailOutput.bitmap;
    FillRect(thumbnail, 0, 0, 178, 89, RGB(200, 40, 10));
    appState->loaded = 1;
    RunMain([](QtDialog& d) {
      const QImage picture = d.Item(IDC_THUMBNAIL)->grab().toImage();
      const QColor red(200, 40, 10);
      // Frame pixel = surface pixel + 1 for the edge.
      QCOMPARE(picture.pixelColor(1, 1 + 26), ButtonFace());
      // (144 - 89) / 2 gives 27, so the picture fills surface rows 27 to 115. The four checks take
      // the rows just outside and just inside both ends.
      QCOMPARE(picture.pixelColor(1, 1 + 27), red);
      QCOMPARE(picture.pixelColor(1 + 177, 1 + 115), red);
      QCOMPARE(picture.pixelColor(1 + 177, 1 + 116), ButtonFace());
    });
  }

  // Each row names the button to click and the first and last button of its group. The "None"
  // buttons have no row, as they are checked at the start and are clicked on the way back.
  void optionClicks_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("Polar to rectangular") << IDC_POLAR_TO_RECT << IDC_CONVERT_NONE << IDC_POLAR_TO_RECT;
    QTest::newRow("Rectangular to polar") << IDC_RECT_TO_POLAR << IDC_CONVERT_NONE << IDC_POLAR_TO_RECT;
    QTest::newRow("Box filter") << IDC_FILTER_BOX << IDC_FILTER_NONE << IDC_FILTER_BILINEAR;
    QTest::newRow("Bilinear filter") << IDC_FILTER_BILINEAR << IDC_FILTER_NONE << IDC_FILTER_BILINEAR;
  }
  void optionClicks() {
    QFETCH(int, id);
    QFETCH(int, first);
    QFETCH(int, last);
    FreshState state;
    RunMain([&](QtDialog& d) {
      Click(d, id);
      // Walks the group by control number, which needs the numbers from first to last to be
      // consecutive. Exactly the clicked button may be checked.
      for (int other = first; other <= last; ++other) QCOMPARE(Checked(d, other), other == id);
      // The first button tells which group the row belongs to, and so which field of the state
      // must hold the choice.
      const int stored = first == IDC_CONVERT_NONE ? appState->conversionChoice : appState->filterChoice;
      QCOMPARE(stored, id);
      // Back to "None" by a click as well.
      Click(d, first);
      QVERIFY(Checked(d, first));
      QVERIFY(!Checked(d, id));
    });
  }

  void zoomTogglesTheOption() {
    FreshState state;
    RunMain([](QtDialog& d) {
      Click(d, IDC_ZOOM);
      QVERIFY(Checked(d, IDC_ZOOM));
      QCOMPARE(appState->zoom, 1);
      Click(d, IDC_ZOOM);
      QVERIFY(!Checked(d, IDC_ZOOM));
      QCOMPARE(appState->zoom, 0);
    });
  }

  void highQualityTogglesTheOption() {
    FreshState state;
    RunMain([](QtDialog& d) {
      Click(d, IDC_HIGH_QUALITY);
      QVERIFY(Checked(d, IDC_HIGH_QUALITY));
      QCOMPARE(appState->highQuality, 1);
      Click(d, IDC_HIGH_QUALITY);
      QVERIFY(!Checked(d, IDC_HIGH_QUALITY));
      QCOMPARE(appState->highQuality, 0);
    });
  }

  void clearKeepsTheOptions() {
    FreshState state;
    RunMain([](QtDialog& d) {
      Click(d, IDC_RECT_TO_POLAR);
      Click(d, IDC_FILTER_BILINEAR);
      Click(d, IDC_ZOOM);
      Click(d, IDC_HIGH_QUALITY);
      // No picture is loaded, so the fields already read as cleared; this text gives Clear
      // something to reset.
      d.SetItemText(IDC_DIMENSIONS, "640 x 480");
      Click(d, IDC_CLEAR);
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("0 x 0"));
      QCOMPARE(d.GetItemText(IDC_FILENAME), std::string("None"));
      QCOMPARE(d.GetItemText(IDC_FILEPATH), std::string("None"));
      QVERIFY(Checked(d, IDC_RECT_TO_POLAR));
      QVERIFY(!Checked(d, IDC_CONVERT_NONE));
      QVERIFY(Checked(d, IDC_FILTER_BILINEAR));
      QVERIFY(Checked(d, IDC_ZOOM));
      QCOMPARE(appState->conversionChoice, IDC_RECT_TO_POLAR);
      QCOMPARE(appState->filterChoice, IDC_FILTER_BILINEAR);
      QCOMPARE(appState->zoom, 1);
      QVERIFY(Checked(d, IDC_HIGH_QUALITY));
      QCOMPARE(appState->highQuality, 1);
    });
  }

  void aboutFromF1() {
    FreshState state;
    bool aboutSeen = false;
    QtDialog* main = nullptr;
    // The steps run once for each dialog shown. The main dialog comes first and stores its
    // address; its F1 then brings up About, whose run of the steps is nested inside that key press
    // and takes the branch below.
    RunMain([&](QtDialog& d) {
      if (d.Template().id == IDD_ABOUT) {
        aboutSeen = true;
        QCOMPARE(d.windowTitle(), QString("About"));
        QCOMPARE(d.parentWidget(), static_cast<QWidget*>(main));
        auto* picture = qobject_cast<QLabel*>(d.Item(IDB_ABOUT));
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), QRect(23, 33, 64, 64));
        // The swirl's disc on the dialog's own background, no square around it.
        const QColor face = d.palette().color(QPalette::Window);
        const QImage shown = picture->grab().toImage();
        QCOMPARE(shown.size(), QSize(64, 64));
        int outside = 0;
        for (int y = 0; y < 64; ++y)
          for (int x = 0; x < 64; ++x) {
            // Pixels run from 0 to 63, so the centre lies at 31.5. At (31, 0) the sum is 0.25 +
            // 992.25 = 992.5, just over 31.5 squared, 992.25, so row 0 is wholly outside; (31, 1)
            // gives 930.5 and is inside.
            const double dx = x - 31.5, dy = y - 31.5;
            const bool inDisc = dx * dx + dy * dy <= 31.5 * 31.5;
            outside += !inDisc;
            // Works both ways: a pixel outside the disc must equal the background, and one inside
            // must differ from it.
            QVERIFY2((shown.pixelColor(x, y) == face) != inDisc, qPrintable(QString("at %1, %2").arg(x).arg(y)));
          }
        QCOMPARE(outside, 1000);  // the corners beyond the disc
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Type(d, Qt::Key_Return);  // OK is the default button
        QVERIFY(d.Ended());
        QCOMPARE(d.Result(), std::intptr_t{IDOK});
        return;
      }
      main = &d;
      QVERIFY(QTest::qWaitForWindowActive(&d));
      Type(d, Qt::Key_F1);
      QVERIFY(!d.Ended());
      // F1 has returned with About closed and the main dialog still up, so Esc is needed to end it
      // and let RunMain return.
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    // The About checks run only if that dialog appears; without this flag the test would pass when
    // F1 did nothing.
    QVERIFY(aboutSeen);
  }

  void endingCommands_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Quit button") << "quit";
    QTest::newRow("caption close button") << "close";
  }
  void endingCommands() {
    QFETCH(QString, how);
    FreshState state;
    const std::intptr_t result = RunMain([&](QtDialog& d) {
      if (how == "esc") QTest::keyClick(&d, Qt::Key_Escape);
      if (how == "quit") Click(d, IDC_QUIT);
      if (how == "close") d.close();
    });
    // The three ways out must give the same result, that of the Quit button.
    QCOMPARE(result, std::intptr_t{IDC_QUIT});
  }

  // The whole program: start-up, the dialog until Esc or Quit, shut-down.
  void programEndsWithCodeZero_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Quit button") << "quit";
  }
  void programEndsWithCodeZero() {
    QFETCH(QString, how);
    // Both start at values that fail the checks below, in case the steps never run or the program
    // does not return a code.
    bool ended = false;
    int code = -1;
    {
      // The driver must live while RunApplication shows the dialog; the block ends it before the
      // results are checked.
      DriveDialogs drive(*platform_, [&](QtDialog& d) {
        QVERIFY(appState);
        if (how == "esc") QTest::keyClick(&d, Qt::Key_Escape);
        else Click(d, IDC_QUIT);
        // Recorded while the dialog still exists, as RunApplication returns only after it has
        // gone.
        ended = d.Ended() && d.Result() == IDC_QUIT;
      });
      code = RunApplication();
    }
    QVERIFY(ended);
    QCOMPARE(code, 0);
    QCOMPARE(appState, nullptr);
    // The start folder is the program's own.
    QCOMPARE(QString::fromStdString(startDirectory), QCoreApplication::applicationDirPath() + "/");
  }
};

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
