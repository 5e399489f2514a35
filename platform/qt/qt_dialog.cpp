/*
 * Runs a dialog described by a template on Qt widgets while its procedure keeps talking in window
 * messages. The constructor builds one widget per control and files it under its id; user actions
 * then go out through Send as WM_COMMAND, mouse or WM_DRAWITEM messages, and the procedure answers
 * by calling the id-based methods. Run drives a modal dialog with its own event loop until
 * EndDialog stops it; the ShowWindow and DestroyWindow calls serve a modeless one. The ended_ flag
 * is shared by both ways and keeps late focus and drop events from reaching a procedure that is
 * done.
 */
#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <system_error>

#include "platform/dialog_units.h"
#include "platform/qt/dialog_look.h"
#include "resources/icon.h"
#include "resources/resource.h"

namespace {

// Position and size are rounded separately, so edges can differ by a pixel from those of a
// neighbour: x 1 with width 1 gives 2 + 2 = 4, while a control at x 2 starts at 3.
QRect PixelRect(int x, int y, int cx, int cy) {
  return QRect(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(cx), DialogUnitsToPixelsY(cy));
}

Qt::Alignment TextAlignment(std::uint32_t styles) {
  // A static text's lines start at its top, as the platform draws them.
  if (styles & style::AlignRight) return Qt::AlignRight | Qt::AlignTop;
  // Right alignment is tested first and wins when both flags are set.
  if (styles & style::AlignCenter) return Qt::AlignHCenter | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignTop;
}

// The pictures a Picture control can name, for a dialog of that background.
Bitmap PictureFor(int id, COLORREF background) {
  switch (id) {
    case IDB_ABOUT:
      return DrawAboutPicture(background);
    case IDI_APP:
      return DrawAppIcon(32);
    default:
      return nullptr;
  }
}

// The kinds that a click may focus even without the tab stop style; BuildControl gives the
// remaining ones no focus at all unless the template asks for it.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton:
    case ControlKind::EditField:
    case ControlKind::RadioButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::DropDownList:
      return true;
    default:
      return false;
  }
}

COLORREF ColourOf(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

}  // namespace

OwnerDrawnFrame::OwnerDrawnFrame(QtDialog& dialog, int id, QWidget* parent)
    : QFrame(parent), dialog_(dialog), id_(id) {}

// Lends the surface the procedure draws on; the frame keeps ownership. It is kept between paints
// and remade only when the inside of the frame changes size, which loses the old drawing and makes
// earlier pointers invalid. A new one starts in the dialog's background colour. Null when the
// frame has no inside or the surface could not be made.
Surface* OwnerDrawnFrame::ItemSurface() {
  const QSize size = contentsRect().size();
  if (size.isEmpty()) {
    surface_.reset();
    return nullptr;
  }
  if (!surface_ || surface_->width != size.width() || surface_->height != size.height()) {
    surface_ = CreateSurface(size.width(), size.height(), 24);
    if (surface_) FillRect(*surface_, 0, 0, size.width(), size.height(), ColourOf(palette().color(QPalette::Window)));
  }
  return surface_.get();
}

// Called when the procedure has finished drawing. Outside a paint it schedules one, and that paint
// sends WM_DRAWITEM again, so the procedure must be able to repeat its drawing then.
void OwnerDrawnFrame::Release() {
  // During WM_DRAWITEM the paint under way shows the result; asking for
  // another would paint for ever.
  if (!drawing_) update();
}

// Paints from the bottom up: the edge, the surface the procedure has just filled, then the note
// over its lower part.
void OwnerDrawnFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the edge
  // The flag covers the whole Send, so that Release can tell a drawing made for this paint from
  // one made at another time, and a nested paint does not ask the procedure again.
  if (!drawing_) {
    drawing_ = true;
    // The record lives on the stack: the procedure may read it only while it handles the message.
    DrawItemRecord record;
    record.controlId = id_;
    dialog_.Send(WM_DRAWITEM, static_cast<std::uintptr_t>(id_), reinterpret_cast<std::intptr_t>(&record));
    drawing_ = false;
  }
  // Fetched after the message, since the procedure's own request may have created or replaced the
  // surface.
  if (const Surface* surface = ItemSurface()) {
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), ImageFromSurface(*surface));
  }
  if (!note_.isEmpty()) {
    QPainter painter(this);
    QRect band = contentsRect();
    // bottom() is the last row inside, so the band is the font height plus 4 rows: with a 12-pixel
    // font it starts 15 above the bottom row and covers 16.
    band.setTop(band.bottom() - fontMetrics().height() - 3);
    painter.fillRect(band, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter, note_);
  }
}

void OwnerDrawnFrame::SetNote(const QString& note) {
  // An unchanged note costs nothing; without this test each repeat would cause a repaint and with
  // it another WM_DRAWITEM.
  if (note == note_) return;
  note_ = note;
  update();
}

// Positions are sent relative to the inside of the frame, so they match surface pixels: with a
// one-pixel edge, (1, 1) in the widget becomes (0, 0). During a drag they can be negative or
// beyond the surface, because Qt keeps sending moves to the widget where the button went down.
void OwnerDrawnFrame::SendMouse(unsigned message, const QPoint& at) {
  const QPoint p = at - contentsRect().topLeft();
  dialog_.Send(message, static_cast<std::uintptr_t>(id_), MakePointParam(p.x(), p.y()));
}

void OwnerDrawnFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  SendMouse(WM_LBUTTONDOWN, event->position().toPoint());
}

void OwnerDrawnFrame::mouseMoveEvent(QMouseEvent* event) {
  // Without mouse tracking Qt sends moves only while a button is down.
  if (event->buttons() & Qt::LeftButton) SendMouse(WM_MOUSEMOVE, event->position().toPoint());
}

void OwnerDrawnFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
  SendMouse(WM_LBUTTONUP, event->position().toPoint());
}

QtDialog::QtDialog(const DialogTemplate& dialog, QWidget* owner, DialogProc proc)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      template_(dialog),
      proc_(proc) {
  setWindowTitle(QString::fromStdString(dialog.caption));
  if (dialog.iconId == IDI_APP) setWindowIcon(AppIcon());
  setFont(DialogFont(dialog));
  // A modal frame: the template's size is the client area, and it stays.
  setFixedSize(DialogUnitsToPixelsX(dialog.cx), DialogUnitsToPixelsY(dialog.cy));
  // Placed like a dialog resource: from its owner's client area, or from the
  // screen's corner. The procedure usually moves it at WM_INITDIALOG.
  QPoint origin(DialogUnitsToPixelsX(dialog.x), DialogUnitsToPixelsY(dialog.y));
  if (owner) origin += owner->mapToGlobal(QPoint(0, 0));
  move(origin);
  // Only the owner waits for the dialog; other top-level windows stay usable.
  if (owner) setWindowModality(Qt::WindowModal);

  // The order matters twice: Qt's Tab order follows the creation of the widgets, and
  // BuildRadioGroups needs them all filed in items_. The font is set before this, so that size
  // hints are measured with it.
  for (const ControlTemplate& control : dialog.controls) BuildControl(control);
  BuildRadioGroups();

  if (dialog.id == IDD_MAIN) {
    setAcceptDrops(true);
    // The templates give the About dialog no control; F1 asks for it.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, [this] { SendCommand(IDC_ABOUT); });
  }
}

QtDialog::~QtDialog() = default;

// Creates the widget as a child of the dialog, which deletes it, and connects its user signals to
// the procedure. Some cases change place before it is applied at the end. Programmatic changes of
// state send no command, because clicked is emitted for clicks and not for setChecked.
QWidget* QtDialog::BuildControl(const ControlTemplate& control) {
  const QString text = QString::fromStdString(control.text);
  const int id = control.id;
  QRect place = PixelRect(control.x, control.y, control.cx, control.cy);
  QWidget* widget = nullptr;

  switch (control.kind) {
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, this);
      // Like the platform's buttons: the focused one takes Enter, else the
      // default. A dialog without a default button gets IDOK for Enter
      // instead (WatchEditField), not a click of its first button.
      button->setAutoDefault(HasDefaultButton());
      button->setDefault(control.kind == ControlKind::DefaultPushButton);
      connect(button, &QPushButton::clicked, this, [this, id] { SendCommand(id); });
      widget = button;
      break;
    }
    case ControlKind::GroupBox:
      widget = new QGroupBox(text, this);
      break;
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, this);
      label->setAlignment(TextAlignment(control.styles));
      label->setWordWrap(true);
      label->setTextFormat(Qt::PlainText);
      if (control.styles & style::RedText) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
        label->setPalette(palette);
        label->setProperty("textAsTip", true);  // a long reason wraps out of its one line
      }
      widget = label;
      break;
    }
    case ControlKind::EditField: {
      auto* edit = new QLineEdit(text, this);
      edit->setReadOnly(control.styles & style::ReadOnly);
      edit->setFrame(!(control.styles & style::NoBorder));
      edit->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // level with the labels beside it
      if (control.styles & style::ReadOnly) {
        // A read-only field sits on the dialog's background.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
      } else {
        WatchEditField(id, edit);
      }
      widget = edit;
      break;
    }
    case ControlKind::RadioButton: {
      auto* radio = new PlainRadioButton(text, this);
      // All radio buttons here share one parent, so Qt would make them a single exclusive group.
      // CheckRadioButton does the exclusion by id range instead.
      radio->setAutoExclusive(false);
      connect(radio, &QRadioButton::clicked, this, [this, id] { SendCommand(id); });
      widget = radio;
      break;
    }
    case ControlKind::AutoCheckBox: {
      auto* box = new QCheckBox(text, this);
      // The box has already toggled when clicked arrives, so GetButtonState gives the procedure
      // the new state.
      connect(box, &QCheckBox::clicked, this, [this, id] { SendCommand(id); });
      widget = box;
      break;
    }
    case ControlKind::OwnerDrawnStatic: {
      auto* frame = new OwnerDrawnFrame(*this, id, this);
      frame->setFrameStyle((control.styles & style::Sunken) ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
      frame->setLineWidth(1);
      widget = frame;
      break;
    }
    case ControlKind::DropDownList:
      // place goes in by reference: the list cuts it down to the height of its closed box.
      widget = BuildDropDownList(control, place);
      break;
    case ControlKind::Picture: {
      auto* label = new QLabel(this);
      // Without a picture the label stays empty and keeps the template's rectangle.
      if (const Bitmap picture = PictureFor(id, ColourOf(palette().color(QPalette::Window)))) {
        label->setPixmap(QPixmap::fromImage(ImageFromSurface(*picture)));
        place.setSize(QSize(picture->width, picture->height));  // sized by the picture
      }
      widget = label;
      break;
    }
  }

  // For radio buttons this is provisional: UpdateRadioTabStops sets their policy anew once the
  // groups are known.
  if (control.styles & style::TabStop) {
    widget->setFocusPolicy(Qt::StrongFocus);
  } else if (TakesFocus(control.kind)) {
    widget->setFocusPolicy(Qt::ClickFocus);  // reached by a click, not by Tab
  } else {
    widget->setFocusPolicy(Qt::NoFocus);
  }
  widget->setGeometry(place);
  // Controls with the id IDC_STATIC share it and are not filed, so the methods that take an id
  // cannot reach them. Of two controls with any other equal id, the later one would hold the
  // entry.
  if (id != IDC_STATIC) items_[id] = Control{control.kind, widget, control.text};
  return widget;
}

// Shows the dialog and returns what EndDialog was given. whenShown is optional and runs from the
// event loop, after the dialog is up.
std::intptr_t QtDialog::Run(const std::function<void(QtDialog&)>& whenShown) {
  // The native window exists at WM_INITDIALOG, as the procedure expects.
  winId();
  // As on the platform, a non-zero answer asks for the default focus, given below to the first
  // enabled tab stop; zero leaves the focus where the procedure put it.
  const std::intptr_t setFocus = Send(WM_INITDIALOG, 0, 0);
  if (ended_) return result_;  // ended during its initialisation
  show();
  if (setFocus != 0) {
    for (const ControlTemplate& control : template_.controls) {
      QWidget* widget = Item(control.id);
      if ((control.styles & style::TabStop) && widget && widget->isEnabled()) {
        // The Tab reason makes a line edit select its text, as if the user had tabbed into it.
        widget->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  if (whenShown) QTimer::singleShot(0, this, [this, whenShown] { whenShown(*this); });
  // Showing and focusing can already run code that ends the dialog. loop_ is still null then, so
  // EndDialog has no loop to stop, and entering one here would wait for an exit that has been and
  // gone.
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop is a local; a pointer left behind would have a later EndDialog use a dead object.
    loop_ = nullptr;
  }
  hide();
  return result_;
}

QWidget* QtDialog::Item(int id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.widget;
}

// The one way to the procedure for every message; without a procedure the answer is 0.
std::intptr_t QtDialog::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  return proc_ ? proc_(this, message, wParam, lParam) : 0;
}

void QtDialog::SendCommand(int id) {
  // BN_CLICKED (0) in the high word; no control handle.
  Send(WM_COMMAND, static_cast<std::uintptr_t>(id) & 0xFFFFu, 0);
}

// Qt comes here for Escape and for the close button. Nothing is closed yet: the procedure gets
// IDCANCEL and decides, and the window stays open unless it ends or hides the dialog.
void QtDialog::reject() { SendCommand(IDCANCEL); }

// Takes the first entry that is a file on this machine and passes over web links, folders and
// paths that are gone. Empty when none fits. The error_code form keeps a path that cannot be
// examined from throwing inside an event handler.
std::string FirstLocalRegularFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string path = url.toLocalFile().toStdString();
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

// Asked while hovering, at the drop and once more before the queued command, since the answer can
// change in between.
bool QtDialog::TakesDrops() const {
  if (!acceptDrops() || ended_) return false;
  // A command's own dialog or message is up: one command at a time.
  const QWidget* modal = QApplication::activeModalWidget();
  return !modal || modal == this;
}

std::string QtDialog::DropTarget(const QMimeData* data) const {
  return TakesDrops() ? FirstLocalRegularFile(data) : std::string();
}

// An enter is a move's first step (QDragEnterEvent is a QDragMoveEvent).
void QtDialog::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

// Decided again at each step, so the pointer shows a refusal as soon as a command's dialog opens.
// Ignoring the event tells the source that a drop here would do nothing.
void QtDialog::dragMoveEvent(QDragMoveEvent* event) {
  if (DropTarget(event->mimeData()).empty()) {
    event->ignore();
  } else {
    event->acceptProposedAction();
  }
}

void QtDialog::dropEvent(QDropEvent* event) {
  // Copied out now: the mime data belongs to the drag and cannot be relied on when the queued call
  // runs.
  const std::string path = DropTarget(event->mimeData());
  if (path.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The open runs once the drop is over, so that the program it came from
  // is not kept waiting by a load or a message.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        if (!TakesDrops()) return;  // ended, or a command began meanwhile
        // The procedure gets the address of a local, so it must copy the path if it needs it after
        // returning.
        DroppedFile drop{path};
        Send(WM_COMMAND, IDC_DROP_FILE, reinterpret_cast<std::intptr_t>(&drop));
      },
      Qt::QueuedConnection);
}

Rect QtDialog::GetWindowRect() const {
  QRect r = frameGeometry();
  // Until it is shown Qt leaves the frame out; the native window may know it.
  if (!isVisible() && windowHandle()) r = geometry().marginsAdded(windowHandle()->frameMargins());
  // Right and bottom lie one past the last pixel, as in the platform's rectangles: x 100 and width
  // 300 give 400, where QRect::right() would say 399.
  return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int QtDialog::SetWindowPos(int x, int y) {
  move(x, y);
  return 1;
}

// Measures the screen the dialog is on, taskbars included; 0 when there is none.
int QtDialog::ScreenWidth() const {
  const QScreen* s = screen();
  return s ? s->geometry().width() : 0;
}

int QtDialog::ScreenHeight() const {
  const QScreen* s = screen();
  return s ? s->geometry().height() : 0;
}

bool QtDialog::HasItem(int id) const { return items_.count(id) != 0; }

// Unknown ids are ignored. The text is also kept in the item, because a picture, an owner-drawn
// frame or a list has no caption to hold it and GetItemText falls back on that copy.
void QtDialog::SetItemText(int id, const std::string& text) {
  const auto it = items_.find(id);
  if (it == items_.end()) return;
  Control& item = it->second;
  item.text = text;
  const QString q = QString::fromStdString(text);
  // A Picture control is a QLabel too; without the test of the kind, setText would replace its
  // pixmap.
  if (auto* label = qobject_cast<QLabel*>(item.widget); label && item.kind == ControlKind::StaticText) {
    label->setText(q);
    if (label->property("textAsTip").toBool()) label->setToolTip(q);
  } else if (auto* edit = qobject_cast<QLineEdit*>(item.widget)) {
    edit->setText(q);
    edit->setCursorPosition(0);  // show the start of a long path, as the platform does
  } else if (auto* button = qobject_cast<QAbstractButton*>(item.widget)) {
    button->setText(q);
  } else if (auto* group = qobject_cast<QGroupBox*>(item.widget)) {
    group->setTitle(q);
  }
}

// Reads the widget where it has text, since the user may have edited a field after the last
// SetItemText.
std::string QtDialog::GetItemText(int id) const {
  const auto it = items_.find(id);
  if (it == items_.end()) return std::string();
  const Control& item = it->second;
  if (auto* label = qobject_cast<QLabel*>(item.widget); label && item.kind == ControlKind::StaticText) {
    return label->text().toStdString();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(item.widget)) return edit->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(item.widget)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(item.widget)) return group->title().toStdString();
  return item.text;
}

// Checks id and clears the other checkable buttons from first to last, found by walking the map in
// id order. With 10, 12 and 11 it clears 10 and 12 and checks 11; an id outside the range clears
// them all. No command is sent.
void QtDialog::CheckRadioButton(int first, int last, int id) {
  for (auto it = items_.lower_bound(first); it != items_.end() && it->first <= last; ++it) {
    if (auto* button = qobject_cast<QAbstractButton*>(it->second.widget); button && button->isCheckable()) {
      button->setChecked(it->first == id);
    }
  }
  UpdateRadioTabStops();
}

// The result combines bits, so test it with & and do not compare it: a checked button with the
// focus gives BST_CHECKED | BST_FOCUS. 0 also stands for an id that is no button.
int QtDialog::GetButtonState(int id) const {
  const auto* button = qobject_cast<const QAbstractButton*>(Item(id));
  if (!button) return 0;
  int state = (button->isCheckable() && button->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
  if (button->isDown()) state |= BST_PUSHED;
  if (button->hasFocus()) state |= BST_FOCUS;
  return state;
}

void QtDialog::SetButtonCheck(int id, int state) {
  // Two-state buttons take any non-zero state as checked.
  if (auto* button = qobject_cast<QAbstractButton*>(Item(id)); button && button->isCheckable()) {
    button->setChecked(state != BST_UNCHECKED);
  }
  UpdateRadioTabStops();
}

// The surface is only lent. Call ReleaseItemSurface after drawing, or the change stays unseen
// until the next paint.
Surface* QtDialog::GetItemSurface(int id) {
  auto* frame = dynamic_cast<OwnerDrawnFrame*>(Item(id));
  return frame ? frame->ItemSurface() : nullptr;
}

void QtDialog::ReleaseItemSurface(int id) {
  if (auto* frame = dynamic_cast<OwnerDrawnFrame*>(Item(id))) frame->Release();
}

// ended_ is set before hide, because hiding takes the focus from an edit field and WatchEditField
// would otherwise send EN_KILLFOCUS to a finished procedure. It also works during WM_INITDIALOG,
// when there is no loop yet and Run checks the flag instead.
void QtDialog::EndDialog(std::intptr_t result) {
  result_ = result;
  ended_ = true;
  hide();
  if (loop_) loop_->exit();
}

// A group is an unbroken run of radio buttons in the template: radio, radio, label, radio makes
// one group of two and one of a single button. A group is created only together with its first
// member, so none is empty and front() in UpdateRadioTabStops has something to return.
void QtDialog::BuildRadioGroups() {
  bool inRun = false;
  for (const ControlTemplate& control : template_.controls) {
    const bool radio = control.kind == ControlKind::RadioButton && Item(control.id);
    if (radio && !inRun) radioGroups_.emplace_back();
    if (radio) {
      radioGroups_.back().push_back(control.id);
      Item(control.id)->installEventFilter(this);
    }
    inRun = radio;
  }
  UpdateRadioTabStops();
}

// Leaves each group one stop for Tab: the checked button, or the first when none is checked. It
// has to run after each change of the checks, or Tab would still lead to the old button.
void QtDialog::UpdateRadioTabStops() {
  for (const std::vector<int>& group : radioGroups_) {
    int stop = group.front();
    for (int id : group) {
      if (GetButtonState(id) & BST_CHECKED) {
        stop = id;
        break;
      }
    }
    // The others stay reachable by a click and by the arrow keys.
    for (int id : group) Item(id)->setFocusPolicy(id == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// Moves the focus step places within the button's group, wrapping at the ends, and sends the
// command of the button reached; it does not check that button itself. True whenever the button is
// in a group, even if no other can take the focus, so that the arrow key goes no further.
bool QtDialog::MoveInRadioGroup(QWidget* button, int step) {
  for (const std::vector<int>& group : radioGroups_) {
    const int n = static_cast<int>(group.size());
    int at = 0;
    while (at < n && Item(group[at]) != button) ++at;
    if (at == n) continue;
    // Past buttons that cannot take the focus, as the platform does.
    for (int tried = 1; tried < n; ++tried) {
      // The remainder keeps its sign in C++, hence the added n: from place 0 of 3 with step -1, -1
      // % 3 is -1, plus 3 is 2, the last button.
      const int id = group[((at + step * tried) % n + n) % n];
      QWidget* next = Item(id);
      if (!next->isEnabled() || !next->isVisible()) continue;
      next->setFocus(Qt::OtherFocusReason);
      SendCommand(id);
      break;
    }
    return true;
  }
  return false;
}

// Installed on the radio buttons by BuildRadioGroups, so it sees their arrow keys before Qt moves
// the focus by its own rules. Keys with Ctrl, Alt or Meta pass through; Shift makes no difference.
bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
      return QDialog::eventFilter(watched, event);
    }
    int step = 0;
    switch (key->key()) {
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      default:
        break;
    }
    if (step != 0 && MoveInRadioGroup(qobject_cast<QWidget*>(watched), step)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The controls of a modeless dialog.

namespace {

// Tells the dialog when an edit field loses the focus.
class FocusWatcher final : public QObject {
 public:
  FocusWatcher(QObject* parent, std::function<void()> lost) : QObject(parent), lost_(std::move(lost)) {}

 protected:
  // Only listens: the event goes on to the field, which needs it to stop its cursor.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) lost_();
    return QObject::eventFilter(object, event);
  }

 private:
  std::function<void()> lost_;
};

}  // namespace

// Looks in the template and not among the widgets, because BuildControl asks before all of them
// exist.
bool QtDialog::HasDefaultButton() const {
  for (const ControlTemplate& control : template_.controls) {
    if (control.kind == ControlKind::DefaultPushButton) return true;
  }
  return false;
}

// Reports leaving the field, which Qt also does when the whole window loses activation. The
// watcher is a child of the field and goes with it.
void QtDialog::WatchEditField(int id, QLineEdit* edit) {
  edit->installEventFilter(new FocusWatcher(edit, [this, id] {
    if (!ended_) Send(WM_COMMAND, MakeCommandParam(id, EN_KILLFOCUS), 0);
  }));
  // With a default button Enter already clicks that one; sending IDOK as well would give two
  // commands for one key.
  if (!HasDefaultButton()) {
    connect(edit, &QLineEdit::returnPressed, this, [this] { SendCommand(IDOK); });
  }
}

// The height comes from the font's size hint: 60 units would be 98 pixels, and the box gets only
// the line it needs.
QWidget* QtDialog::BuildDropDownList(const ControlTemplate& control, QRect& place) {
  auto* list = new QComboBox(this);
  list->setEditable(false);
  const int id = control.id;
  // A choice by the user, not one the procedure sets.
  connect(list, &QComboBox::activated, this, [this, id] { Send(WM_COMMAND, MakeCommandParam(id, CBN_SELCHANGE), 0); });
  // The template's height includes the dropped list; the box is one line.
  place.setHeight(std::min(place.height(), list->sizeHint().height()));
  return list;
}

// Only SW_HIDE hides; other commands show the dialog, and SW_RESTORE also brings it back from
// minimized. The result is a fixed 1 and does not tell whether it was visible before.
int QtDialog::ShowWindow(int command) {
  if (command == SW_HIDE) {
    hide();
  } else {
    show();
    if (command == SW_RESTORE && isMinimized()) showNormal();
  }
  return 1;
}

// Raising changes the stacking and activating asks for the keyboard; the window system may decline
// the second.
int QtDialog::SetForegroundWindow() {
  raise();
  activateWindow();
  return 1;
}

// Deletion waits for the event loop, since the procedure may call this while handling a message,
// with the dialog's own methods still on the stack. As in EndDialog, the flag comes before hide.
int QtDialog::DestroyWindow() {
  ended_ = true;
  hide();
  deleteLater();
  return 1;
}

// An empty text takes the band away again.
void QtDialog::SetItemNote(int id, const std::string& text) {
  if (auto* frame = dynamic_cast<OwnerDrawnFrame*>(Item(id))) frame->SetNote(QString::fromStdString(text));
}

void QtDialog::EnableItem(int id, bool enable) {
  if (QWidget* widget = Item(id)) widget->setEnabled(enable);
}

void QtDialog::SetItemCueText(int id, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(Item(id))) edit->setPlaceholderText(QString::fromStdString(text));
}

// Gives the dialog's own focus widget, which Qt remembers while another window is active. 0 when
// nothing has the focus or the widget is not filed under an id.
int QtDialog::FocusedItem() const {
  const QWidget* focused = focusWidget();
  for (const auto& [id, item] : items_) {
    if (item.widget == focused) return id;
  }
  return 0;
}

// The first entry added to an empty list becomes the selected one; call SetListSelection
// afterwards to choose another.
void QtDialog::AddListItem(int id, const std::string& text) {
  if (auto* list = qobject_cast<QComboBox*>(Item(id))) list->addItem(QString::fromStdString(text));
}

// -1 clears the selection. activated is not emitted for this, so the procedure gets no
// CBN_SELCHANGE for its own change.
void QtDialog::SetListSelection(int id, int index) {
  if (auto* list = qobject_cast<QComboBox*>(Item(id))) list->setCurrentIndex(index);
}

// -1 means no selection, and equally that the id is not a list.
int QtDialog::GetListSelection(int id) const {
  const auto* list = qobject_cast<const QComboBox*>(Item(id));
  return list ? list->currentIndex() : -1;
}
