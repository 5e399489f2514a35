// The Preview window of a picture larger than the screen, on the real
// widgets: inside the work area with scroll bars, the picture at 1 : 1, the
// bars and a resize moving what shows; Esc closes it.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "dialog_driver.h"
#include "platform/qt/qt_window.h"
#include "preview/preview.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/resource.h"

namespace {

COLORREF Unique(int x, int y) { return RGB(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4)); }

// Whether what the window painted is picture from (left, top) at 1 : 1.
bool ShowsFrom(const QtWindow& window, const Surface& picture, int left, int top) {
  const Surface* painted = window.PaintedSurface();
  if (!painted) return false;
  for (int y = 0; y < painted->height; ++y)
    for (int x = 0; x < painted->width; ++x)
      if (GetPixel(*painted, x, y) != GetPixel(picture, left + x, top + y)) return false;
  return true;
}

}  // namespace

class PreviewScreenTest : public QtFlowTest {
  Q_OBJECT

 private slots:
  void aPictureLargerThanTheScreenScrollsAndEscCloses() {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const int width = work.width() + 400, height = work.height() + 300;
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/big.ppm").toStdString(), width, height, Unique);
    const Bitmap picture = PatternDib(width, height, Unique);
    FreshState state;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/big.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_PREVIEW);
      auto* window = dynamic_cast<QtWindow*>(previewWindow);
      QVERIFY(window);
      QPointer<QtWindow> guard(window);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      // The whole work area, from its corner, and no more.
      QCOMPARE(window->frameGeometry(), work);
      QScrollBar* across = window->ScrollBar(SB_HORZ);
      QScrollBar* down = window->ScrollBar(SB_VERT);
      QVERIFY(across && down);
      QVERIFY(across->isVisible());
      QVERIFY(down->isVisible());
      const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
      const QMargins frame = window->windowHandle()->frameMargins();
      const Rect client = window->GetClientRect();
      QCOMPARE(client, (Rect{0, 0, work.width() - frame.left() - frame.right() - bar,
                             work.height() - frame.top() - frame.bottom() - bar}));
      QCOMPARE(across->maximum(), width - client.Width());
      QCOMPARE(down->maximum(), height - client.Height());
      QTRY_VERIFY(ShowsFrom(*window, *picture, 0, 0));
      QCOMPARE(window->PaintedSurface()->width, client.Width());

      // The bars, as the user drags them.
      down->setValue(250);
      across->setValue(across->maximum());
      QTRY_VERIFY(ShowsFrom(*window, *picture, width - client.Width(), 250));
      QCOMPARE(window->GetScrollInfo(SB_VERT).pos, 250);

      // Smaller, it shows less from the same place; the keys scroll it.
      window->resize(300, 200);
      QTRY_COMPARE(window->GetClientRect(), (Rect{0, 0, 300 - bar, 200 - bar}));
      QTRY_VERIFY(ShowsFrom(*window, *picture, width - client.Width(), 250));
      QTest::keyClick(window, Qt::Key_Home);
      QTRY_VERIFY(ShowsFrom(*window, *picture, 0, 0));
      QTest::keyClick(window, Qt::Key_PageDown);
      QTRY_VERIFY(ShowsFrom(*window, *picture, 0, 200 - bar));

      QTest::keyClick(window, Qt::Key_Escape);
      QCOMPARE(previewOpen, 0);
      QTRY_VERIFY(guard.isNull());
    });
  }

  // A picture that fits keeps its window as before: no bars; Esc closes it too.
  void aPictureThatFitsHasNoBarsAndEscCloses() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    WritePpm((root + "/a.ppm").toStdString(), 160, 120);
    FreshState state;
    RunMain([&](QtDialog& d) {
      platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, root + "/a.ppm"); });
      Click(d, IDC_OPEN);
      Click(d, IDC_PREVIEW);
      auto* window = dynamic_cast<QtWindow*>(previewWindow);
      QVERIFY(window);
      QPointer<QtWindow> guard(window);
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QCOMPARE(window->size(), QSize(160, 120));
      QCOMPARE(window->ScrollBar(SB_HORZ), nullptr);
      QCOMPARE(window->ScrollBar(SB_VERT), nullptr);
      QTest::keyClick(window, Qt::Key_Escape);
      QCOMPARE(previewOpen, 0);
      QTRY_VERIFY(guard.isNull());
    });
  }
};

QTEST_MAIN(PreviewScreenTest)
#include "preview_screen_test.moc"
