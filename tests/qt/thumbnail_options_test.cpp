// A TGA written by ImageMagick, opened through the real open dialog: after
// every option the user changes, the thumbnail frame on the screen holds
// exactly the thumbnail that UpdateThumbnailOutput makes of the same picture
// with those options, placed and stretched as DrawThumbnail places it, on the
// button face.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/main_dialog.h"
#include "app/commands.h"
#include "app/thumbnail.h"
#include "dialog_driver.h"
#include "formats/formats.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// The frame as DrawThumbnail should leave it, made on a state of its own: the
// file read again, its thumbnails built and converted with the options of
// the live state.
Bitmap ExpectedFrame(const std::string& path, int width, int height) {
  AppState* live = appState;
  AppState reference;
  appState = &reference;
  Bitmap frame = CreateSurface(width, height, 24);
  FillRect(*frame, 0, 0, width, height, Platform().ButtonFaceColour());
  Image picture;
  if (LoadPictureFile(path, picture).ok) {
    reference.source = std::move(picture);
    reference.zoom = live->zoom;
    reference.filterChoice = live->filterChoice;
    reference.conversionChoice = live->conversionChoice;
    reference.highQuality = live->highQuality;
    BuildThumbnails();
    UpdateThumbnailOutput();
    const Surface& thumbnail = *reference.thumbnailOutput.bitmap;
    const ThumbnailPlacement p = PlaceThumbnail(width, height, thumbnail.width, thumbnail.height);
    StretchBlt(*frame, p.x, p.y, p.width, p.height, thumbnail);
  } else {
    frame.reset();
  }
  appState = live;
  return frame;
}

// The pixels that differ between the frame's client area as shown and the
// expected surface, as "x,y" (at most a few).
QStringList Differences(const QImage& shown, const QPoint& origin, const Surface& expected) {
  QStringList differences;
  for (int y = 0; y < expected.height && differences.size() < 5; ++y)
    for (int x = 0; x < expected.width && differences.size() < 5; ++x) {
      const COLORREF c = GetPixel(expected, x, y);
      if (shown.pixelColor(origin + QPoint(x, y)) != QColor(GetRValue(c), GetGValue(c), GetBValue(c)))
        differences << QString("%1,%2").arg(x).arg(y);
    }
  return differences;
}

}  // namespace

class ThumbnailOptionsTest : public QtFlowTest {
  Q_OBJECT

 private slots:
  void theFrameFollowsEachOption() {
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const std::string ppm = (root + "/source.ppm").toStdString();
    const QString tga = root + "/ring.tga";
    // Wider than the box, so the thumbnail is resampled and then stretched
    // into the frame; run-length packets as ImageMagick writes them.
    WritePpm(ppm, 333, 217);
    if (std::system(("convert '" + ppm + "' -compress RLE '" + tga.toStdString() + "' >/dev/null 2>&1").c_str()) != 0)
      QSKIP("ImageMagick's convert is not installed");

    FreshState state;
    platform_->SetFileDialogShownHook([&](QFileDialog& f) { ChooseInDialog(f, tga); });
    RunDriven(*platform_, MainDialogTemplate(), MainDialogProc, [&](QtDialog& d) {
      Click(d, IDC_OPEN);
      QCOMPARE(appState->loaded, 1);
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("333 x 217"));
      QWidget* frame = d.Item(IDC_THUMBNAIL);
      const QRect client = static_cast<QFrame*>(frame)->contentsRect();

      struct Step {
        const char* what;
        int id;             // the control clicked; 0 for none
        bool showsChange;   // the picture must differ from the step before
      };
      const std::vector<Step> steps = {
          {"as opened", 0, false},
          {"Rectangular to polar", IDC_RECT_TO_POLAR, true},
          {"Box filter", IDC_FILTER_BOX, true},
          {"Zoom on", IDC_ZOOM, true},
          {"Bilinear filter", IDC_FILTER_BILINEAR, true},
          {"Zoom off", IDC_ZOOM, true},
          {"Polar to rectangular", IDC_POLAR_TO_RECT, true},
          {"High quality on", IDC_HIGH_QUALITY, false},
          {"No filter", IDC_FILTER_NONE, true},
          {"High quality off", IDC_HIGH_QUALITY, false},
          {"No conversion", IDC_CONVERT_NONE, true},
      };
      Bitmap previous;
      for (const Step& step : steps) {
        if (step.id && !d.HasItem(step.id)) continue;  // a control this window lacks
        if (step.id) Click(d, step.id);
        const Bitmap expected = ExpectedFrame(tga.toStdString(), client.width(), client.height());
        QVERIFY2(expected, step.what);
        const QImage shown = frame->grab().toImage();
        const QStringList differences = Differences(shown, client.topLeft(), *expected);
        QVERIFY2(differences.isEmpty(), qPrintable(QString("%1: %2").arg(step.what, differences.join(" "))));
        // So that a frame which never changed cannot pass.
        if (step.showsChange) QVERIFY2(!SamePicture(*previous, *expected), step.what);
        previous = CreateSurface(expected->width, expected->height, 24);
        BitBlt(*previous, *expected);
      }
    });
  }
};

QTEST_MAIN(ThumbnailOptionsTest)
#include "thumbnail_options_test.moc"
