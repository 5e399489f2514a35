// The Polar geometry dialog with real widgets: built from its template at its
// places, modeless beside the main dialog, typed into and clicked, and its
// Copy line on the clipboard.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "../app/picture_files.h"
#include "app/app_state.h"
#include "app/geometry.h"
#include "app/geometry_dialog.h"
#include "app/open_picture.h"
#include "dialog_driver.h"
#include "platform/dialog_units.h"
#include "qt_fixture.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

QRect ExpectedPlace(const ControlTemplate& c) {
  return QRect(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
               DialogUnitsToPixelsY(c.cy));
}

QtDialog* GeometryWindow() { return dynamic_cast<QtDialog*>(geometryDialog); }

}  // namespace

class GeometryDialogTest : public QtFlowTest {
  Q_OBJECT

  TempFolder folder_;

  // The main dialog with a 200 x 100 picture loaded, Polar to rectangular,
  // and the geometry dialog opened with "Geometry..."; then steps.
  void WithDialog(const std::function<void(QtDialog& main, QtDialog& geometry)>& steps) {
    appState = new AppState;
    const std::string path = folder_.File("ring.tga");
    WriteTga(path, 200, 100);
    RunMain([&](QtDialog& d) {
      OpenDroppedFile(&d, path);
      Click(d, IDC_POLAR_TO_RECT);
      Click(d, IDC_GEOMETRY);
      QtDialog* g = GeometryWindow();
      QVERIFY(g);
      QVERIFY(g->isVisible());
      steps(d, *g);
      Click(d, IDC_QUIT);
    });
    QVERIFY(!geometryDialog);  // Quit took it away
    delete appState;
    appState = nullptr;
  }

 private slots:
  void builtFromItsTemplateAtItsPlaces() {
    WithDialog([](QtDialog&, QtDialog& g) {
      const DialogTemplate& t = GeometryDialogTemplate();
      QCOMPARE(g.windowTitle(), QString("Polar geometry"));
      QCOMPARE(g.size(), QSize(DialogUnitsToPixelsX(310), DialogUnitsToPixelsY(200)));
      QVERIFY(!g.isModal());
      for (const ControlTemplate& c : t.controls) {
        if (c.id == IDC_STATIC) continue;
        QWidget* w = g.Item(c.id);
        QVERIFY2(w, qPrintable(QString::number(c.id)));
        QRect place = ExpectedPlace(c);
        if (c.kind == ControlKind::DropDownList) place.setHeight(w->height());  // the list drops below
        QCOMPARE(w->geometry(), place);
      }
      auto* list = qobject_cast<QComboBox*>(g.Item(IDC_SAMPLER));
      QVERIFY(list);
      QCOMPARE(list->count(), 4);
      QCOMPARE(list->currentText(), QString("Best"));
      QVERIFY(dynamic_cast<OwnerDrawnFrame*>(g.Item(IDC_GEOMETRY_VIEW)));
      QCOMPARE(qobject_cast<QLineEdit*>(g.Item(IDC_OUTER_RADIUS))->placeholderText(), QString("50"));
      QVERIFY(qobject_cast<QLineEdit*>(g.Item(IDC_COMMAND_LINE))->isReadOnly());
      QCOMPARE(g.Item(IDC_GEOMETRY_REASON)->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    });
  }

  // Typed and Enter: taken, the dialog stays; the main dialog keeps working
  // beside it; Copy puts the line on the clipboard; Esc hides it.
  void typedValuesAndCopy() {
    WithDialog([](QtDialog& d, QtDialog& g) {
      auto* outer = qobject_cast<QLineEdit*>(g.Item(IDC_OUTER_RADIUS));
      outer->setFocus();
      QTest::keyClicks(outer, "0");
      QTest::keyClick(outer, Qt::Key_Return);
      QCOMPARE(g.GetItemText(IDC_GEOMETRY_REASON),
               std::string("invalid radius '0' for --radius (a finite number above 0)"));
      QTest::keyClick(outer, Qt::Key_Backspace);
      QTest::keyClicks(outer, "42.5");
      QTest::keyClick(outer, Qt::Key_Return);
      QCOMPARE(appState->geometry.outerRadius, 42.5);
      QCOMPARE(g.GetItemText(IDC_GEOMETRY_REASON), std::string());
      QVERIFY(g.isVisible());
      QVERIFY(Checked(d, IDC_HIGH_QUALITY));

      Click(d, IDC_FILTER_BOX);  // the main dialog, while the geometry dialog is open
      const std::string path = appState->openDirectory + appState->fileName;
      const std::string line = "swirlwarp-cli -c polar-to-rect -f box -q --radius 42.5 " + path;
      QCOMPARE(g.GetItemText(IDC_COMMAND_LINE), line);
      QGuiApplication::clipboard()->clear();
      Click(g, IDC_COPY);
      QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), line);

      // A field left for another takes its value.
      g.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&g));
      auto* width = qobject_cast<QLineEdit*>(g.Item(IDC_OUTPUT_WIDTH));
      width->setFocus();
      QTest::keyClicks(width, "300");
      g.Item(IDC_OUTPUT_HEIGHT)->setFocus();
      QCOMPARE(appState->geometry.width, 300);

      QTest::keyClick(&g, Qt::Key_Escape);
      QVERIFY(!g.isVisible());
      Click(d, IDC_GEOMETRY);  // back, with its values
      QVERIFY(g.isVisible());
      QCOMPARE(g.GetItemText(IDC_OUTER_RADIUS), std::string("42.5"));
    });
  }

  // A click on the view puts the centre there, a drag moves a circle; the
  // list picks the sampler.
  void clickAndDragOnTheViewAndTheList() {
    WithDialog([](QtDialog&, QtDialog& g) {
      auto* view = dynamic_cast<OwnerDrawnFrame*>(g.Item(IDC_GEOMETRY_VIEW));
      const QRect client = view->contentsRect();
      const GeometryViewPlace p = PlaceGeometryView(client.width(), client.height());
      const QPoint at = client.topLeft() + QPoint(p.x + p.width / 4, p.y + p.height / 4);
      QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
      QVERIFY(appState->geometry.centreX);
      QCOMPARE(*appState->geometry.centreX, RoundedToTenth((p.width / 4 + 0.5) / p.scaleX));
      QCOMPARE(g.GetItemText(IDC_CENTRE_X), ShortestNumber(*appState->geometry.centreX));

      // The outer circle dragged in: the radius follows, written in its field.
      const double cx = p.x + *appState->geometry.centreX * p.scaleX, cy = p.y + *appState->geometry.centreY * p.scaleY;
      const QPoint onCircle = client.topLeft() + QPoint(static_cast<int>(cx + 50 * p.scaleX), static_cast<int>(cy));
      const QPoint inside = client.topLeft() + QPoint(static_cast<int>(cx + 30 * p.scaleX), static_cast<int>(cy));
      QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, onCircle);
      QTest::mouseMove(view, inside);
      QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, inside);
      QVERIFY(appState->geometry.outerRadius);
      QVERIFY(std::abs(*appState->geometry.outerRadius - 30) < 1.0);
      QCOMPARE(g.GetItemText(IDC_OUTER_RADIUS), ShortestNumber(*appState->geometry.outerRadius));

      auto* list = qobject_cast<QComboBox*>(g.Item(IDC_SAMPLER));
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Down);  // a choice from the keyboard is the user's
      QCOMPARE(appState->geometry.sampler, warp::Sampler::Cubic);
    });
  }
};

QTEST_MAIN(GeometryDialogTest)
#include "geometry_dialog_test.moc"
