// The main dialog from the keyboard: Tab reaches each radio group at its
// checked button, and the arrow keys choose within the group.
#include <QTest>

#include <vector>

#include "app/app_state.h"
#include "app/main_dialog.h"
#include "dialog_driver.h"
#include "qt_fixture.h"
#include "real_dialog_support.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// The control number of the focused widget; 0 for none of the dialog's.
int FocusedId(const QtDialog& d) {
  for (const ControlTemplate& control : d.Template().controls) {
    if (control.id != IDC_STATIC && d.Item(control.id) && d.Item(control.id)->hasFocus()) return control.id;
  }
  return 0;
}

// The controls Tab visits, from the focus, once round the dialog.
std::vector<int> TabRound(QtDialog& d) {
  std::vector<int> visited{FocusedId(d)};
  for (int i = 0; i < 40; ++i) {
    Type(d, Qt::Key_Tab);
    const int id = FocusedId(d);
    if (id == visited.front()) break;
    visited.push_back(id);
  }
  return visited;
}

bool Contains(const std::vector<int>& ids, int id) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}

// Tabs until the control has the focus; false when a round does not reach it.
bool TabTo(QtDialog& d, int id) {
  for (int i = 0; i < 40 && FocusedId(d) != id; ++i) Type(d, Qt::Key_Tab);
  return FocusedId(d) == id;
}

}  // namespace

class KeyboardTest : public QtPlatformTest {
  Q_OBJECT

 private slots:
  void tabReachesEachGroupAtItsCheckedButton() {
    FreshState state;
    appState->filterChoice = IDC_FILTER_BILINEAR;
    RunMain([](QtDialog& d) {
      d.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&d));
      const std::vector<int> round = TabRound(d);
      QVERIFY(Contains(round, IDC_OPEN));
      QVERIFY(Contains(round, IDC_ZOOM));
      // One stop a group, at the checked button.
      QVERIFY(Contains(round, IDC_FILTER_BILINEAR));
      QVERIFY(!Contains(round, IDC_FILTER_NONE));
      QVERIFY(!Contains(round, IDC_FILTER_BOX));
      QVERIFY(Contains(round, IDC_CONVERT_NONE));
      QVERIFY(!Contains(round, IDC_RECT_TO_POLAR));
      QVERIFY(!Contains(round, IDC_POLAR_TO_RECT));
    });
  }

  // Down and Right go on, Up and Left go back, round at the ends; each sends
  // the button reached its command, and the check follows.
  void arrowsChooseAConversionAndAFilter() {
    FreshState state;
    RunMain([](QtDialog& d) {
      d.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&d));
      QVERIFY(TabTo(d, IDC_CONVERT_NONE));
      Type(d, Qt::Key_Down);
      QCOMPARE(FocusedId(d), IDC_RECT_TO_POLAR);
      QCOMPARE(appState->conversionChoice, IDC_RECT_TO_POLAR);
      QVERIFY(Checked(d, IDC_RECT_TO_POLAR));
      QVERIFY(!Checked(d, IDC_CONVERT_NONE));
      Type(d, Qt::Key_Right);
      QCOMPARE(appState->conversionChoice, IDC_POLAR_TO_RECT);
      Type(d, Qt::Key_Down);  // round to the first
      QCOMPARE(FocusedId(d), IDC_CONVERT_NONE);
      QCOMPARE(appState->conversionChoice, IDC_CONVERT_NONE);
      Type(d, Qt::Key_Up);  // and back to the last
      QCOMPARE(appState->conversionChoice, IDC_POLAR_TO_RECT);
      QVERIFY(Checked(d, IDC_POLAR_TO_RECT));
      for (int other : {IDC_CONVERT_NONE, IDC_RECT_TO_POLAR}) QVERIFY(!Checked(d, other));

      // The filters are a group of their own: the conversion stays.
      QVERIFY(TabTo(d, IDC_FILTER_NONE));
      Type(d, Qt::Key_Left);
      QCOMPARE(FocusedId(d), IDC_FILTER_BILINEAR);
      QCOMPARE(appState->filterChoice, IDC_FILTER_BILINEAR);
      Type(d, Qt::Key_Up);
      QCOMPARE(appState->filterChoice, IDC_FILTER_BOX);
      QVERIFY(Checked(d, IDC_FILTER_BOX));
      QCOMPARE(appState->conversionChoice, IDC_POLAR_TO_RECT);

      // Tab now stops at the buttons chosen, and only there.
      const std::vector<int> round = TabRound(d);
      QVERIFY(Contains(round, IDC_FILTER_BOX));
      QVERIFY(Contains(round, IDC_POLAR_TO_RECT));
      QVERIFY(!Contains(round, IDC_FILTER_NONE));
      QVERIFY(!Contains(round, IDC_CONVERT_NONE));
    });
  }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
