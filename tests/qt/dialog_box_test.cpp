// The dialog the Qt layer builds from a template and runs with a procedure:
// controls and their places, what each kind does by itself, the messages the
// procedure gets, the owner-drawn frame, and how a dialog ends.
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <vector>

#include "dialog_driver.h"
#include "platform/dialog_units.h"
#include "platform/qt/dialog_look.h"
#include "qt_fixture.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// Dialogs are built from the two templates and watched through RecordingProc, which notes each
// message and does only what the current Recorder tells it. The procedure is a plain function, so
// it reaches the test's state through the global recorder pointer, which init() aims at a fresh
// record before each test. Layout tests construct a QtDialog and inspect its widgets without
// running it. Behaviour tests go through Run, which hands the live dialog to a list of steps and
// gives back the dialog's result; the record is then checked, mostly after Run has returned.
struct Message {
  unsigned message;
  std::uintptr_t wParam;
};

// What the procedure saw, and what it does with commands.
struct Recorder {
  std::vector<Message> messages;
  // The default stands for no command, so a command does not end the dialog until a test names one
  // here.
  std::intptr_t endOnCommand = -1;  // ends the dialog, with this number as result
  std::intptr_t endResult = 0;
  bool endAtInit = false;
  // At WM_INITDIALOG: were the controls there, and was the dialog still hidden?
  bool controlsAtInit = false;
  // Both flags start out false, so a WM_INITDIALOG that never came fails the test just as a wrong
  // one does.
  bool hiddenAtInit = false;
  // WM_DRAWITEM: the record's control number, and a pattern painted.
  int drawnControlId = 0;
  // Counts the requests to paint; a test may set it back to 0 to count from a known moment.
  int drawItems = 0;

  // Gives the wParam of each WM_COMMAND in order of arrival. On the platform its high word carries
  // the notification code, which is 0 for a click, so a click's value equals the bare control
  // number.
  std::vector<std::uintptr_t> Commands() const {
    std::vector<std::uintptr_t> ids;
    for (const Message& m : messages) {
      if (m.message == WM_COMMAND) ids.push_back(m.wParam);
    }
    return ids;
  }
};

// Not owned: it points into the running test object, and is null until the first init().
Recorder* recorder = nullptr;

// The three channels differ, and so do the two corner colours below, so swapped channels or a
// picture turned upside down would show in the grabbed pixels.
constexpr COLORREF kFill = RGB(10, 20, 30);
constexpr COLORREF kTopLeft = RGB(255, 0, 0);
constexpr COLORREF kBottomRight = RGB(0, 0, 255);

// Each message is noted before it is handled, so one that ends the dialog is on record too. The
// recorder has to be set by then, as it is used without a check.
std::intptr_t RecordingProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  recorder->messages.push_back({message, wParam});
  switch (message) {
    case WM_INITDIALOG:
      // One control is looked up by number and another by its text, which shows that both creation
      // and labelling came before the message.
      recorder->controlsAtInit = dialog->HasItem(IDC_ZOOM) && dialog->GetItemText(IDC_OPEN) == "Open...";
      recorder->hiddenAtInit = !dynamic_cast<QtDialog*>(dialog)->isVisible();
      if (recorder->endAtInit) dialog->EndDialog(recorder->endResult);
      return 1;
    case WM_DRAWITEM: {
      ++recorder->drawItems;
      // A missing record leaves 0 here, which the test then tells apart from the frame's number.
      recorder->drawnControlId = lParam ? reinterpret_cast<const DrawItemRecord*>(lParam)->controlId : 0;
      Surface* surface = dialog->GetItemSurface(static_cast<int>(wParam));
      if (!surface) return 0;
      // The fill has to come before the two corner pixels, or it would cover them.
      FillRect(*surface, 0, 0, surface->width, surface->height, kFill);
      SetPixel(*surface, 0, 0, kTopLeft);
      SetPixel(*surface, surface->width - 1, surface->height - 1, kBottomRight);
      // Ends the access begun by GetItemSurface. Inside a paint this must not ask for another one,
      // which ownerDrawnFramePaintsThroughTheProcedure checks.
      dialog->ReleaseItemSurface(static_cast<int>(wParam));
      return 1;
    }
    case WM_COMMAND:
      // Compared as signed numbers, so that the default of -1 can be held against an unsigned
      // wParam.
      if (static_cast<std::intptr_t>(wParam) == recorder->endOnCommand) dialog->EndDialog(recorder->endResult);
      return 0;
    default:
      return 0;
  }
}

// Position and size are converted each on their own, not as edges, so rounding of the position
// does not change the size. The bilinear button's 55 units, for one, come to 83 pixels wherever it
// stands.
QRect ExpectedPlace(const ControlTemplate& c) {
  return QRect(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
               DialogUnitsToPixelsY(c.cy));
}

// Any name but "main" gives the About template, so a misspelt row would quietly test that one.
const DialogTemplate& TemplateNamed(const QString& name) {
  return name == "main" ? MainDialogTemplate() : AboutDialogTemplate();
}

// The controls the dialog made, in the order it made them.
QList<QWidget*> Controls(QtDialog& dialog) {
  // Qt keeps children in the order they were added, so an index here is also an index into the
  // template's controls. Only direct children are taken, as widgets nested inside a control would
  // shift the count; raising or lowering a control would change the order as well.
  return dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// The width a button's label gets once the style has placed its indicator.
int LabelRoom(QWidget* widget, QStyle::SubElement contents) {
  // The style computes the rectangle from this option, which takes its size, state and font from
  // the widget. The widget has to be a button, because the cast below is not checked.
  QStyleOptionButton option;
  option.initFrom(widget);
  option.text = static_cast<QAbstractButton*>(widget)->text();
  return widget->style()->subElementRect(contents, &option, widget).width();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the one it is named after. Helpers therefore stay outside the slots section.
class DialogBoxTest : public QtPlatformTest {
  Q_OBJECT

 private:
  Recorder record_;

  // Returns the number the dialog ended with. A failing QVERIFY or QCOMPARE inside the steps
  // leaves only the lambda, so the checks after Run are still reached.
  std::intptr_t Run(const DialogTemplate& dialog, std::function<void(QtDialog&)> steps) {
    return RunDriven(*platform_, dialog, RecordingProc, std::move(steps));
  }

 private slots:
  void init() {
    // Runs before each data row too, so no messages or settings carry over from one row to the
    // next.
    record_ = Recorder();
    recorder = &record_;
  }

  void controlsInTemplateOrderAtTheirPlaces_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("index");
    for (const QString name : {"main", "about"}) {
      const DialogTemplate& t = TemplateNamed(name);
      for (int i = 0; i < static_cast<int>(t.controls.size()); ++i) {
        const ControlTemplate& c = t.controls[i];
        // Controls without text are named by their number; line breaks are replaced below to keep
        // a row's name on one line.
        const QString label = c.text.empty() ? QString("control %1").arg(c.id) : QString::fromStdString(c.text);
        QTest::newRow(qPrintable(QString("%1 #%2 %3").arg(name).arg(i).arg(label).replace('\n', ' ')))
            << name << i;
      }
    }
  }
  void controlsInTemplateOrderAtTheirPlaces() {
    QFETCH(QString, dialog);
    QFETCH(int, index);
    const DialogTemplate& t = TemplateNamed(dialog);
    QtDialog window(t, nullptr, RecordingProc);
    const QList<QWidget*> controls = Controls(window);
    // Checked before indexing, so that a control missing from the dialog fails here and not as a
    // read past the list.
    QCOMPARE(controls.size(), static_cast<qsizetype>(t.controls.size()));
    const ControlTemplate& c = t.controls[index];
    QWidget* w = controls[index];
    // IDC_STATIC is a number that several controls may share, so a lookup by it could not tell
    // which one is meant.
    if (c.id != IDC_STATIC) QCOMPARE(window.Item(c.id), w);

    const bool tabStop = c.styles & style::TabStop;
    switch (c.kind) {
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton: {
        auto* button = qobject_cast<QPushButton*>(w);
        QVERIFY(button);
        QCOMPARE(button->text().toStdString(), c.text);
        QCOMPARE(button->isDefault(), c.kind == ControlKind::DefaultPushButton);
        break;
      }
      case ControlKind::GroupBox: {
        auto* group = qobject_cast<QGroupBox*>(w);
        QVERIFY(group);
        QCOMPARE(group->title().toStdString(), c.text);
        QCOMPARE(group->focusPolicy(), Qt::NoFocus);
        break;
      }
      case ControlKind::StaticText: {
        auto* label = qobject_cast<QLabel*>(w);
        QVERIFY(label);
        QCOMPARE(label->text().toStdString(), c.text);
        const Qt::Alignment h = label->alignment() & Qt::AlignHorizontal_Mask;
        // Left is what remains when neither flag is set, and right is looked at first.
        if (c.styles & style::AlignRight) QCOMPARE(h, Qt::AlignRight);
        else if (c.styles & style::AlignCenter) QCOMPARE(h, Qt::AlignHCenter);
        else QCOMPARE(h, Qt::AlignLeft);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        break;
      }
      case ControlKind::EditField: {
        auto* edit = qobject_cast<QLineEdit*>(w);
        QVERIFY(edit);
        QVERIFY(edit->isReadOnly());
        QVERIFY(!edit->hasFrame());
        break;
      }
      case ControlKind::RadioButton: {
        auto* radio = qobject_cast<QRadioButton*>(w);
        QVERIFY(radio);
        // Qt would otherwise treat the radio buttons under one parent as a single group, and a
        // mark in the filter range would clear the one in the conversion range. The marks are set
        // by CheckRadioButton instead.
        QVERIFY(!radio->autoExclusive());
        QCOMPARE(radio->text().toStdString(), c.text);
        // No tab stop of its own: Tab reaches its group at the first button
        // while none is checked (nothing is, before the procedure runs); a
        // click or the arrow keys give the others the focus.
        QVERIFY(!radio->isChecked());
        // A group begins at a radio button that follows some other kind of control. The test for
        // index 0 comes first, so that index - 1 is not read there.
        const bool firstOfGroup = index == 0 || t.controls[index - 1].kind != ControlKind::RadioButton;
        QCOMPARE(radio->focusPolicy(), firstOfGroup ? Qt::StrongFocus : Qt::ClickFocus);
        break;
      }
      case ControlKind::AutoCheckBox:
        QVERIFY(qobject_cast<QCheckBox*>(w));
        break;
      case ControlKind::OwnerDrawnStatic: {
        auto* frame = qobject_cast<QFrame*>(w);
        QVERIFY(frame);
        QCOMPARE(frame->frameShape(), QFrame::Panel);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
        QCOMPARE(frame->lineWidth(), 1);
        break;
      }
      case ControlKind::Picture: {
        auto* label = qobject_cast<QLabel*>(w);
        QVERIFY(label);
        QCOMPARE(label->pixmap().size(), QSize(64, 64));
        // Sized by its picture, placed by the template.
        QCOMPARE(w->geometry(), QRect(QPoint(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y)), QSize(64, 64)));
        // Leaves before the common geometry check, which would demand the template's size.
        return;
      }
    }
    // Checked in one direction only: a control without the flag is not required to refuse the
    // focus here.
    if (tabStop) QCOMPARE(w->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(w->geometry(), ExpectedPlace(c));
  }

  // The pixel sizes that the thumbnail and the rest of the layout rely on.
  void sizesInPixels_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Open... button") << "main" << IDC_OPEN << QRect(248, 16, 75, 23);
    QTest::newRow("Bilinear filter (55 units)") << "main" << IDC_FILTER_BILINEAR << QRect(23, 171, 83, 13);
    QTest::newRow("Zoom") << "main" << IDC_ZOOM << QRect(158, 244, 53, 13);
    QTest::newRow("High quality") << "main" << IDC_HIGH_QUALITY << QRect(158, 260, 72, 13);
    // The frame takes one pixel on each side, so 180 x 146 leaves the 178 x 144 surface that
    // clientAreas expects.
    QTest::newRow("thumbnail frame") << "main" << IDC_THUMBNAIL << QRect(30, 291, 180, 146);
    QTest::newRow("About OK") << "about" << IDOK << QRect(101, 130, 75, 23);
  }
  void sizesInPixels() {
    QFETCH(QString, dialog);
    QFETCH(int, id);
    QFETCH(QRect, place);
    // Built without being run: the controls have their places as soon as the constructor is done.
    QtDialog window(TemplateNamed(dialog), nullptr, RecordingProc);
    QCOMPARE(window.Item(id)->geometry(), place);
  }

  void clientAreas() {
    QtDialog main(MainDialogTemplate(), nullptr, RecordingProc);
    QCOMPARE(main.size(), QSize(333, 465));
    QCOMPARE(main.minimumSize(), main.maximumSize());  // a modal frame does not resize
    auto* frame = qobject_cast<QFrame*>(main.Item(IDC_THUMBNAIL));
    QCOMPARE(frame->contentsRect().size(), QSize(178, 144));
    // The surface can be had before the dialog is shown, and it covers the inside of the frame,
    // not the whole control.
    Surface* surface = main.GetItemSurface(IDC_THUMBNAIL);
    QVERIFY(surface);
    QCOMPARE(surface->width, 178);
    QCOMPARE(surface->height, 144);
    QCOMPARE(surface->bitsPerPixel, 24);
    // A control that is not owner-drawn has no surface, and asking for one gives null.
    QVERIFY(!main.GetItemSurface(IDC_ZOOM));

    QtDialog about(AboutDialogTemplate(), nullptr, RecordingProc);
    QCOMPARE(about.size(), QSize(279, 164));
  }

  void captionAndIcon() {
    QtDialog main(MainDialogTemplate(), nullptr, RecordingProc);
    QCOMPARE(main.windowTitle(), QString("Swirlwarp Convertor v1.0 - https://swirlwarp.example.org"));
    const QIcon icon = main.windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    // Taken at a size the icon was just found to hold, so the alpha values are those of the
    // picture and not of a scaled copy.
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);       // outside the disc
    QCOMPARE(qAlpha(image.pixel(16, 16)), 255);   // inside
  }

  // Every label fits its control at the dialog font: no text is cut.
  void labelsFit_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("index");
    for (const QString name : {"main", "about"}) {
      const DialogTemplate& t = TemplateNamed(name);
      for (int i = 0; i < static_cast<int>(t.controls.size()); ++i) {
        const ControlTemplate& c = t.controls[i];
        // An edit field scrolls, so its text may be wider than the control.
        if (c.text.empty() || c.kind == ControlKind::EditField) continue;
        QTest::newRow(qPrintable(QString("%1 %2").arg(name, QString::fromStdString(c.text)).replace('\n', ' ')))
            << name << i;
      }
    }
  }
  void labelsFit() {
    QFETCH(QString, dialog);
    QFETCH(int, index);
    const DialogTemplate& t = TemplateNamed(dialog);
    QtDialog window(t, nullptr, RecordingProc);
    QWidget* w = Controls(window)[index];
    const ControlTemplate& c = t.controls[index];
    // QFontInfo tells which font is really in use, not which was asked for. With a substitute the
    // widths measured below would say nothing about the real dialog.
    QCOMPARE(QFontInfo(w->font()).family(), QString(kDialogFontFamily));
    const QFontMetrics metrics(w->font());
    const QStringList lines = QString::fromStdString(c.text).split('\n');
    int widest = 0;
    // A label may have several lines, and the longest decides the width it needs.
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));

    switch (c.kind) {
      case ControlKind::RadioButton:
        QVERIFY(metrics.height() <= w->height());
        QVERIFY2(widest <= LabelRoom(w, QStyle::SE_RadioButtonContents),
                 qPrintable(QString("%1 px of text in %2 px").arg(widest).arg(LabelRoom(w, QStyle::SE_RadioButtonContents))));
        // The indicator has to fit as well, since it may be taller than the line of text beside
        // it.
        QVERIFY(w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, w) <= w->height());
        break;
      case ControlKind::AutoCheckBox:
        QVERIFY(metrics.height() <= w->height());
        QVERIFY(widest <= LabelRoom(w, QStyle::SE_CheckBoxContents));
        QVERIFY(w->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, w) <= w->height());
        break;
      case ControlKind::StaticText:
        QVERIFY2(widest <= w->width(), qPrintable(QString("%1 px of text in %2 px").arg(widest).arg(w->width())));
        // Line spacing, not font height, since the lines stand below one another.
        QVERIFY(lines.size() * metrics.lineSpacing() <= w->height());
        break;
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton:
        // The margin counts twice, once for each side of the label.
        QVERIFY(widest + 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) <= w->width());
        QVERIFY(metrics.height() <= w->height());
        break;
      case ControlKind::GroupBox:
        QVERIFY(widest <= w->width());
        break;
      default:
        // Reached when a kind not listed above gets a label in a template: it fails until a rule
        // for its fit is added.
        QFAIL("a kind with a label that is not checked");
    }
  }

  void initDialogComesFirstWithControlsBeforeShowing() {
    Run(MainDialogTemplate(), [](QtDialog&) {});
    // Comes before front(), which is undefined on an empty list.
    QVERIFY(!record_.messages.empty());
    QCOMPARE(record_.messages.front().message, WM_INITDIALOG);
    QVERIFY(record_.controlsAtInit);
    QVERIFY(record_.hiddenAtInit);
  }

  void endDuringInitialisationNeverShows() {
    record_.endAtInit = true;
    record_.endResult = 7;
    bool shown = false;
    // The steps run on a live dialog, so setting the flag there would reveal one that opened in
    // spite of its early end.
    const std::intptr_t result = Run(MainDialogTemplate(), [&](QtDialog&) { shown = true; });
    QCOMPARE(result, std::intptr_t{7});
    QVERIFY(!shown);
  }

  void endDialogResultIsReturned() {
    record_.endOnCommand = IDC_CLEAR;
    // Too large for 16 bits, so a result cut short on its way back would be noticed.
    record_.endResult = 123456789;
    const std::intptr_t result = Run(MainDialogTemplate(), [](QtDialog& d) { Click(d, IDC_CLEAR); });
    QCOMPARE(result, std::intptr_t{123456789});
  }

  void clicksSendTheirCommands_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("default button") << IDC_OPEN;
    QTest::newRow("push button") << IDC_PREVIEW;
    QTest::newRow("Quit button") << IDC_QUIT;
    QTest::newRow("radio button") << IDC_RECT_TO_POLAR;
    QTest::newRow("check box") << IDC_ZOOM;
  }
  void clicksSendTheirCommands() {
    QFETCH(int, id);
    Run(MainDialogTemplate(), [&](QtDialog& d) { Click(d, id); });
    // The whole list is compared, so a click that sent its command twice would fail as well.
    QCOMPARE(record_.Commands(), std::vector<std::uintptr_t>{static_cast<std::uintptr_t>(id)});
  }

  void plainRadioButtonOnlyNotifies() {
    Run(MainDialogTemplate(), [&](QtDialog& d) {
      Click(d, IDC_POLAR_TO_RECT);
      // RecordingProc sets no marks, so the button stays as it was: marking is left to the
      // procedure.
      QVERIFY(!Checked(d, IDC_POLAR_TO_RECT));
      d.CheckRadioButton(IDC_CONVERT_NONE, IDC_POLAR_TO_RECT, IDC_POLAR_TO_RECT);
      QVERIFY(Checked(d, IDC_POLAR_TO_RECT));
      Click(d, IDC_POLAR_TO_RECT);  // a click on a checked one leaves it checked
      QVERIFY(Checked(d, IDC_POLAR_TO_RECT));
      Click(d, IDC_RECT_TO_POLAR);  // and another one does not take the mark
      QVERIFY(!Checked(d, IDC_RECT_TO_POLAR));
      QVERIFY(Checked(d, IDC_POLAR_TO_RECT));
    });
    // Three clicks, three commands: the call to CheckRadioButton in between adds none, and the
    // click on the button already marked still counts.
    const std::vector<std::uintptr_t> expected{IDC_POLAR_TO_RECT, IDC_POLAR_TO_RECT, IDC_RECT_TO_POLAR};
    QCOMPARE(record_.Commands(), expected);
  }

  void checkRadioButtonMarksOneOfItsRange() {
    Run(MainDialogTemplate(), [](QtDialog& d) {
      d.CheckRadioButton(IDC_FILTER_NONE, IDC_FILTER_BILINEAR, IDC_FILTER_BOX);
      // Sets the second range before the first is checked, so that a mark in one range wiping out
      // the other would be caught.
      d.CheckRadioButton(IDC_CONVERT_NONE, IDC_POLAR_TO_RECT, IDC_CONVERT_NONE);
      QVERIFY(!Checked(d, IDC_FILTER_NONE));
      QVERIFY(Checked(d, IDC_FILTER_BOX));
      QVERIFY(!Checked(d, IDC_FILTER_BILINEAR));
      QVERIFY(Checked(d, IDC_CONVERT_NONE));
      d.CheckRadioButton(IDC_FILTER_NONE, IDC_FILTER_BILINEAR, IDC_FILTER_BILINEAR);
      QVERIFY(!Checked(d, IDC_FILTER_BOX));
      QVERIFY(Checked(d, IDC_FILTER_BILINEAR));
      QVERIFY(Checked(d, IDC_CONVERT_NONE));  // another range is left alone
    });
    QVERIFY(record_.Commands().empty());  // setting marks is not a click
  }

  void checkBoxTogglesItself() {
    Run(MainDialogTemplate(), [](QtDialog& d) {
      // The focus bit tested below depends on the window being active, which takes a while after
      // showing.
      QVERIFY(QTest::qWaitForWindowActive(&d));
      // Masked, because the state may carry other bits beside the check mark; comparing the bare
      // value would break as soon as the box has the focus.
      QCOMPARE(d.GetButtonState(IDC_ZOOM) & BST_CHECKED, 0);
      Click(d, IDC_ZOOM);
      QCOMPARE(d.GetButtonState(IDC_ZOOM) & BST_CHECKED, BST_CHECKED);
      // As on the platform, the state has more bits than the check mark.
      QCOMPARE(d.GetButtonState(IDC_ZOOM) & BST_FOCUS, BST_FOCUS);
      Click(d, IDC_ZOOM);
      QCOMPARE(d.GetButtonState(IDC_ZOOM) & BST_CHECKED, 0);
      d.SetButtonCheck(IDC_ZOOM, BST_CHECKED);
      QCOMPARE(d.GetButtonState(IDC_ZOOM) & BST_CHECKED, BST_CHECKED);
    });
    // Two clicks, two commands: SetButtonCheck sends none. The extra parentheses keep the macro
    // from splitting the list at its comma.
    QCOMPARE(record_.Commands(), (std::vector<std::uintptr_t>{IDC_ZOOM, IDC_ZOOM}));
  }

  void itemTexts() {
    Run(MainDialogTemplate(), [](QtDialog& d) {
      // The text starts as the template has it, trailing blank included.
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("0 x 0 "));
      d.SetItemText(IDC_DIMENSIONS, "640 x 480");
      QCOMPARE(d.GetItemText(IDC_DIMENSIONS), std::string("640 x 480"));
      // Read from the widget itself too, so that a text merely remembered by the dialog would not
      // pass.
      QCOMPARE(qobject_cast<QLabel*>(d.Item(IDC_DIMENSIONS))->text(), QString("640 x 480"));
      const std::string path = "/home/someone/pictures/a rather long folder name/and another one/ring.tga";
      d.SetItemText(IDC_FILEPATH, path);
      QCOMPARE(d.GetItemText(IDC_FILEPATH), path);
      // A long path shows from its start.
      QCOMPARE(qobject_cast<QLineEdit*>(d.Item(IDC_FILEPATH))->cursorPosition(), 0);
      d.SetItemText(IDC_SAVE, "Save as...");
      QCOMPARE(d.GetItemText(IDC_SAVE), std::string("Save as..."));
      QVERIFY(!d.HasItem(4242));
      // An unknown number gives an empty text and no failure, so HasItem is the way to tell it
      // from an empty control.
      QCOMPARE(d.GetItemText(4242), std::string());
    });
  }

  void keys_data() {
    // Kept as text so that an empty string can mean no focus change; the other rows hold the
    // control's number.
    QTest::addColumn<QString>("focus");  // the control that has the focus, by number; empty: none
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("command");
    QTest::newRow("Enter on the check box presses the default button") << "1019" << int(Qt::Key_Return) << IDC_OPEN;
    QTest::newRow("Enter on a field presses the default button") << "1017" << int(Qt::Key_Enter) << IDC_OPEN;
    QTest::newRow("Enter on a push button presses that one") << "13" << int(Qt::Key_Return) << IDC_CLEAR;
    QTest::newRow("Esc sends Cancel") << "" << int(Qt::Key_Escape) << IDCANCEL;
    QTest::newRow("F1 asks for About") << "" << int(Qt::Key_F1) << IDC_ABOUT;
  }
  void keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, command);
    Run(MainDialogTemplate(), [&](QtDialog& d) {
      // Key presses and focus need an active window, so this wait comes before both.
      QVERIFY(QTest::qWaitForWindowActive(&d));
      if (!focus.isEmpty()) d.Item(focus.toInt())->setFocus(Qt::TabFocusReason);
      Type(d, static_cast<Qt::Key>(key));
      QVERIFY(d.isVisible());  // the procedure did not end it, so it stays
    });
    QCOMPARE(record_.Commands(), std::vector<std::uintptr_t>{static_cast<std::uintptr_t>(command)});
  }

  void aboutDialogHasNoF1() {
    Run(AboutDialogTemplate(), [](QtDialog& d) {
      // Waits as the other key test does; otherwise the lack of a command might only mean that the
      // key never arrived.
      QVERIFY(QTest::qWaitForWindowActive(&d));
      Type(d, Qt::Key_F1);
    });
    QVERIFY(record_.Commands().empty());
  }

  void closeButtonSendsCancelAndWaitsForTheProcedure() {
    // Set before the run, but without effect until endOnCommand names a command.
    record_.endResult = IDCANCEL;
    bool stayedOpen = false;
    const std::intptr_t result = Run(MainDialogTemplate(), [&](QtDialog& d) {
      d.close();  // as the caption's close button does
      // At the first close no command ends the dialog yet, so it has to be still open here. Only
      // then is the procedure told to end on IDCANCEL, and the second close goes through.
      stayedOpen = d.isVisible();
      record_.endOnCommand = IDCANCEL;
      d.close();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(result, std::intptr_t{IDCANCEL});
    QCOMPARE(record_.Commands(), (std::vector<std::uintptr_t>{IDCANCEL, IDCANCEL}));
  }

  void ownerDrawnFramePaintsThroughTheProcedure() {
    Run(MainDialogTemplate(), [&](QtDialog& d) {
      QWidget* frame = d.Item(IDC_THUMBNAIL);
      // Let the first display paint and settle: a frame that asked for a new
      // paint from inside its paint would never settle.
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      QTRY_VERIFY(record_.drawItems > 0);
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      // Counted afresh once the first display is over, so that the grab below accounts for each
      // further paint.
      record_.drawItems = 0;
      // Grabbing renders the frame at once, which sends one WM_DRAWITEM before the call returns.
      const QImage picture = frame->grab().toImage();
      QCOMPARE(record_.drawItems, 1);
      QCOMPARE(record_.drawnControlId, IDC_THUMBNAIL);
      // Inside the 1-pixel edge: the surface, its top row at the top, R, G, B in order.
      QCOMPARE(picture.pixelColor(1, 1), QColor(255, 0, 0));
      // Surface pixel (x, y) lies at (x + 1, y + 1) in the frame, so the last one, (177, 143), is
      // found here.
      QCOMPARE(picture.pixelColor(178, 144), QColor(0, 0, 255));
      QCOMPARE(picture.pixelColor(90, 72), QColor(10, 20, 30));
      // Releasing the surface inside WM_DRAWITEM asks for no further paint.
      QCoreApplication::sendPostedEvents();
      // Posted events are delivered first, so a paint wrongly asked for would have raised the
      // count by now.
      QCoreApplication::processEvents();
      QCOMPARE(record_.drawItems, 1);
      // Released outside a paint, it is shown: the frame paints again.
      d.ReleaseItemSurface(IDC_THUMBNAIL);
      // The repaint is only scheduled by the release, so the count is awaited and not read
      // straight away.
      QTRY_COMPARE(record_.drawItems, 2);
    });
  }

  void windowPlacement() {
    Run(MainDialogTemplate(), [](QtDialog& d) {
      QCOMPARE(d.SetWindowPos(40, 30), 1);
      // The rectangle is that of the whole window with its caption and border, hence frameGeometry
      // and not geometry.
      const Rect r = d.GetWindowRect();
      QCOMPARE(r.left, 40);
      QCOMPARE(r.top, 30);
      QCOMPARE(r.Width(), d.frameGeometry().width());
      QCOMPARE(r.Height(), d.frameGeometry().height());
      // The full screen, not the part left over by panels and task bars.
      QCOMPARE(d.ScreenWidth(), d.screen()->geometry().width());
      QCOMPARE(d.ScreenHeight(), d.screen()->geometry().height());
    });
  }

  void ownedDialogWaitsOnItsOwner() {
    Run(MainDialogTemplate(), [this](QtDialog& main) {
      // Only the main dialog goes further, so the About dialog opened below can't open another one
      // in turn.
      if (main.Template().id != IDD_MAIN) return;
      bool ownedBy = false;
      // Has to exist before DialogBox is called, because that call returns only once the inner
      // dialog has ended, and it is these steps that end it.
      DriveDialogs inner(*platform_, [&](QtDialog& about) {
        // A widget with a parent is normally embedded in it, so isWindow() is asked too.
        // WindowModal blocks the owner and not the whole application.
        ownedBy = about.parentWidget() == &main && about.windowModality() == Qt::WindowModal && about.isWindow();
        about.EndDialog(5);
      });
      QCOMPARE(platform_->DialogBox(AboutDialogTemplate(), &main, RecordingProc), std::intptr_t{5});
      QVERIFY(ownedBy);
    });
  }

  void noProcedureNoDialog() {
    // The platform's own DialogBox reports failure as -1 as well. No steps are needed, since no
    // dialog opens to wait for them.
    QCOMPARE(platform_->DialogBox(MainDialogTemplate(), platform_->DesktopWindow(), nullptr), std::intptr_t{-1});
  }
};

// Creates the application object and runs the slots. The class with Q_OBJECT is defined in this
// source, so its moc output is included below; without it the program would not link.
QTEST_MAIN(DialogBoxTest)
#include "dialog_box_test.moc"
