// SPDX-License-Identifier: MIT
// The few desktop-toolkit behaviours the form relies on, built over Qt:
// actions with idle-time updates, radio buttons whose click handler also runs
// when code checks them, toggle buttons that stay down (alone or in groups),
// modal message boxes through one function, the busy pointer, combo boxes
// that report the closing of their list, status-bar panels and per-key
// filters that also govern pasted text.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QValidator>

#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QStatusBar;

namespace Vcl {

using Handler = std::function<void(QObject *Sender)>;

// The font of the program's windows: an 8-point sans-serif whose narrow
// face shows every status text whole in the status bar's 56-pixel port
// panel and every column header whole at the list's fixed widths.
QFont formFont();

// An operation that buttons run.  Its update handler runs whenever the
// application goes idle while one of its buttons is visible (or always, if
// it has none), so that it can recompute the enabled state of controls.
class Action : public QObject {
  Q_OBJECT
 public:
  explicit Action(const QString &name, QObject *parent = nullptr);

  void bind(QAbstractButton *button);
  void execute();  // runs OnExecute with this action as the sender
  void update();   // runs OnUpdate when a bound button is visible

  Handler OnExecute;
  Handler OnUpdate;

 private:
  std::vector<QAbstractButton *> buttons_;
};

// Owns actions and runs their update handlers each time the event loop is
// about to wait for more events.
class ActionList : public QObject {
  Q_OBJECT
 public:
  explicit ActionList(QObject *parent = nullptr);
  Action *add(const QString &name);
  void updateAll();

 private:
  std::vector<Action *> actions_;
  bool updating_ = false;
};

// The click handler of a radio button: it runs when the button becomes
// checked, by the operator or by code, and not when it is already checked.
void onRadioClick(QRadioButton *button, std::function<void()> handler);

// Toggle buttons that stay down.  In a group at most one is down; pressing
// the one that is down puts it up.  Putting a button up from code runs no
// click handler; activating it through assistive technology clicks it, as
// the mouse does.
class ToggleGroup : public QObject {
  Q_OBJECT
 public:
  ToggleGroup(std::initializer_list<QAbstractButton *> buttons, QObject *parent);

 private:
  std::vector<QAbstractButton *> buttons_;
};
void makeToggle(QAbstractButton *button);

// A group of radio buttons is one stop of Tab, at its checked button; the
// arrow keys move inside it.
void tabToCheckedRadioButtons(QWidget *window);

// Return and keypad Enter on a focused push button of `window` press it,
// as Space does.
void enterPressesButtons(QWidget *window);

// Modal message box with an information icon.  A box that asks for a
// confirmation has Cancel as its default button: what it confirms cannot be
// undone.  Tests install an answerer,
// which is called with the box on screen and returns the button to press.
enum class Buttons { Ok, OkCancel };
QMessageBox::StandardButton MessageBox(QWidget *parent, const QString &text, const QString &title,
                                       Buttons buttons = Buttons::Ok);
using MessageBoxAnswerer = std::function<QMessageBox::StandardButton(QMessageBox &box)>;
void setMessageBoxAnswerer(MessageBoxAnswerer answerer);

// The busy pointer for as long as the guard lives, or until restore().
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
  void restore();

 private:
  bool active_ = true;
};

// A window kept on screen during a run that holds the user-interface thread:
// shown, waited for until the window system exposes it, and painted at each
// paint(). Between steps only window-system and paint events are handled:
// no input (it waits until the run is over), no closing of `owner` and none
// of the timers below it.
class ShownDuringRun : public QObject {
  Q_OBJECT
 public:
  ShownDuringRun(QWidget *window, QObject *owner);
  ~ShownDuringRun() override;
  ShownDuringRun(const ShownDuringRun &) = delete;
  ShownDuringRun &operator=(const ShownDuringRun &) = delete;
  void paint();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void handlePaintEvents();
  QWidget *window_;
  QObject *owner_;
};

// A drop-down list that reports each closing of its list, after the
// selection made in it has been taken over.
class ComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void hidePopup() override;

 signals:
  void closeUp();
};

// One panel of a status bar: a single line of text in a sunken frame; line
// breaks in the text show as blanks.
class StatusPanel : public QFrame {
  Q_OBJECT
 public:
  explicit StatusPanel(QWidget *parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString &text);
  QSize sizeHint() const override;
  QRect textArea() const;  // where the text is drawn, cut short if it is wider

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString text_;
};

// Adds panels of the given widths to a status bar; the last one takes the
// rest of the width.
std::vector<StatusPanel *> addStatusPanels(QStatusBar *bar, std::initializer_list<int> widths);

// A per-character key handler, as an edit field's key-press event: it may
// change the character or replace it by the null character to discard it.
// Installed as a validator, it rules typed and pasted text alike.
using KeyPressHandler = std::function<void(QObject *Sender, QChar &Key)>;
class KeyPressFilter : public QValidator {
  Q_OBJECT
 public:
  KeyPressFilter(QLineEdit *edit, KeyPressHandler handler);
  State validate(QString &input, int &pos) const override;

 private:
  QLineEdit *edit_;
  KeyPressHandler handler_;
};

}  // namespace Vcl
