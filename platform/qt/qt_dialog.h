// A dialog built with widgets from a dialog template, run by its procedure as
// the platform runs a dialog resource: every control in template order at its
// dialog-unit place, clicks as WM_COMMAND, the owner-drawn frame painted
// through WM_DRAWITEM, and an end only when the procedure calls EndDialog.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QRadioButton>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"
#include "resources/dialog_template.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEventLoop;
class QMimeData;
class QMouseEvent;
class QtDialog;

// A plain radio button: a click only notifies; the procedure sets the mark.
class PlainRadioButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {}
};

// The owner-drawn static: a sunken frame whose client area is a 24-bit
// surface the procedure paints on when asked with WM_DRAWITEM.
class OwnerDrawnFrame final : public QFrame {
 public:
  OwnerDrawnFrame(QtDialog& dialog, int id, QWidget* parent);

  // The client area's surface, made (in the dialog's background colour) or
  // remade when the client size changes; null for an empty client area.
  Surface* ItemSurface();
  // Shows what was painted: a repaint, unless this comes from the paint itself.
  void Release();
  // The line written over the picture's foot; empty for none.
  void SetNote(const QString& note);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The left button pressed, moved and released over the client area, sent
  // to the procedure with the point in client pixels.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void SendMouse(unsigned message, const QPoint& at);

 private:
  QtDialog& dialog_;
  int id_;
  Bitmap surface_;
  bool drawing_ = false;
  QString note_;
};

class QtDialog final : public QDialog, public Window {
 public:
  // Builds the controls; sends nothing yet. owner may be null.
  QtDialog(const DialogTemplate& dialog, QWidget* owner, DialogProc proc);
  ~QtDialog() override;

  // WM_INITDIALOG, then shown and served until EndDialog; returns its result.
  // whenShown, if set, runs inside the dialog's loop once it is up.
  std::intptr_t Run(const std::function<void(QtDialog&)>& whenShown);

  const DialogTemplate& Template() const { return template_; }
  QWidget* Item(int id) const;
  bool Ended() const { return ended_; }
  std::intptr_t Result() const { return result_; }
  // Sends a message to the procedure, as the platform does.
  std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // Window
  Rect GetWindowRect() const override;
  int SetWindowPos(int x, int y) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  bool HasItem(int id) const override;
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id) const override;
  void CheckRadioButton(int first, int last, int id) override;
  int GetButtonState(int id) const override;
  void SetButtonCheck(int id, int state) override;
  Surface* GetItemSurface(int id) override;
  void ReleaseItemSurface(int id) override;
  void SetItemNote(int id, const std::string& text) override;
  void EndDialog(std::intptr_t result) override;
  // A modeless dialog (PlatformServices::CreateDialog).
  int ShowWindow(int command) override;
  int SetForegroundWindow() override;
  int DestroyWindow() override;
  // The controls a modeless dialog adds: greyed items, cue texts, the
  // focused item and drop-down lists.
  void EnableItem(int id, bool enable) override;
  void SetItemCueText(int id, const std::string& text) override;
  int FocusedItem() const override;
  void AddListItem(int id, const std::string& text) override;
  void SetListSelection(int id, int index) override;
  int GetListSelection(int id) const override;

 protected:
  // Esc and the caption's close button: command IDCANCEL, nothing more; the
  // dialog stays until its procedure ends it.
  void reject() override;

  // The main dialog takes a drop that holds a local regular file: the first
  // such entry goes to the procedure as IDC_DROP_FILE once the drop is over.
  // Nothing is taken while another dialog or a message box waits over it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The arrow keys on a radio button of a group.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Control {
    ControlKind kind;
    QWidget* widget;
    std::string text;  // for the kinds that show no text of their own
  };

  QWidget* BuildControl(const ControlTemplate& control);
  QWidget* BuildDropDownList(const ControlTemplate& control, QRect& place);
  // An editable field tells its procedure when it loses the focus
  // (EN_KILLFOCUS), and Enter in it is IDOK when no button is the default.
  void WatchEditField(int id, class QLineEdit* edit);
  bool HasDefaultButton() const;
  void SendCommand(int id);
  // False while the dialog is ended or another dialog or message waits over it.
  bool TakesDrops() const;
  // The file a drop would give the procedure; empty when it gives none.
  std::string DropTarget(const QMimeData* data) const;

  // Radio groups, as the platform's dialogs keep them: each run of radio
  // buttons in template order is one group. Tab reaches a group at its
  // checked button (its first when none is); the arrow keys move through it,
  // round at its ends, and send the button reached its command, as a click
  // does; the procedure sets the check.
  void BuildRadioGroups();
  void UpdateRadioTabStops();
  // Moves from button by step (+1 or -1) within its group; false when it is
  // in none.
  bool MoveInRadioGroup(QWidget* button, int step);

  const DialogTemplate& template_;
  DialogProc proc_;
  std::map<int, Control> items_;  // by control number; IDC_STATIC controls are not kept
  std::vector<std::vector<int>> radioGroups_;  // control numbers, in template order
  QEventLoop* loop_ = nullptr;
  bool ended_ = false;
  std::intptr_t result_ = 0;
};

// The first entry of a drop that is a local regular file (a link to one
// counts); folders, remote addresses, devices and pipes are passed over.
// Empty when there is none.
std::string FirstLocalRegularFile(const QMimeData* data);

// Button state bits beyond BST_CHECKED.
inline constexpr int BST_PUSHED = 0x4;
inline constexpr int BST_FOCUS = 0x8;
