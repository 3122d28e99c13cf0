// SPDX-License-Identifier: MIT
#include "Vcl.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "LibraryCall.h"

namespace Vcl {

QFont formFont() {
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

Action::Action(const QString &name, QObject *parent) : QObject(parent) {
  setObjectName(name);
}

void Action::bind(QAbstractButton *button) {
  buttons_.push_back(button);
  connect(button, &QAbstractButton::clicked, this, [this] { execute(); });
}

void Action::execute() {
  // While a library call waits, only the loops' toggles act.
  const bool toggles = std::any_of(buttons_.begin(), buttons_.end(),
                                   [](QAbstractButton *b) { return b->isCheckable(); });
  if (LibraryCall::waiting() && !toggles) return;
  if (OnExecute) OnExecute(this);
}

void Action::update() {
  if (!OnUpdate) return;
  const bool shown =
      buttons_.empty() || std::any_of(buttons_.begin(), buttons_.end(),
                                      [](QAbstractButton *b) { return b->isVisible(); });
  if (shown) OnUpdate(this);
}

ActionList::ActionList(QObject *parent) : QObject(parent) {
  if (auto *dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionList::updateAll);
}

Action *ActionList::add(const QString &name) {
  actions_.push_back(new Action(name, this));
  return actions_.back();
}

void ActionList::updateAll() {
  // An update handler that shows a box would wait in a nested loop, which
  // goes idle again.
  if (updating_) return;
  updating_ = true;
  for (Action *action : actions_) action->update();
  updating_ = false;
}

void onRadioClick(QRadioButton *button, std::function<void()> handler) {
  QObject::connect(button, &QRadioButton::toggled, button, [handler = std::move(handler)](bool on) {
    if (on) handler();
  });
}

namespace {

// Assistive technology works a checkable button through its "Toggle" action,
// which Qt carries out as toggle(): the button changes state without a click,
// so none of the click handlers that a mouse press runs.  A toggle button
// acts on its click, so here every action presses it as the mouse does.
class ToggleButtonAccessible : public QAccessibleWidget {
 public:
  explicit ToggleButtonAccessible(QAbstractButton *button)
      : QAccessibleWidget(button, QAccessible::CheckBox) {}

  // Named by its caption: left to the toolkit, a button inside a group box
  // without a name of its own is named by the group's title.
  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    const QString name = widget()->accessibleName();
    return name.isEmpty() ? button()->text().remove(QLatin1Char('&')) : name;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    state.pressed = button()->isDown();
    return state;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << toggleAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString &action) override {
    if (action == toggleAction() || action == pressAction()) {
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// Registered for the button before anything asks for its interface: the
// toolkit's own factory, which would give the plain button one, comes first.
void markAsToggle(QAbstractButton *button) {
  button->setCheckable(true);
  QAccessible::registerAccessibleInterface(new ToggleButtonAccessible(button));
}

}  // namespace

ToggleGroup::ToggleGroup(std::initializer_list<QAbstractButton *> buttons, QObject *parent)
    : QObject(parent), buttons_(buttons) {
  for (QAbstractButton *button : buttons_) {
    markAsToggle(button);
    connect(button, &QAbstractButton::toggled, this, [this, button](bool down) {
      if (!down) return;
      for (QAbstractButton *other : buttons_)
        if (other != button) other->setChecked(false);
    });
  }
}

void makeToggle(QAbstractButton *button) {
  markAsToggle(button);
}

namespace {
MessageBoxAnswerer gAnswerer;
}

namespace {

class EnterPresses : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    auto *button = static_cast<QPushButton *>(watched);
    if (!button->isEnabled()) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void tabToCheckedRadioButtons(QWidget *window) {
  const auto groupOf = [](QRadioButton *button) {
    QList<QRadioButton *> group;
    for (QRadioButton *member : button->parentWidget()->findChildren<QRadioButton *>(
             QString(), Qt::FindDirectChildrenOnly))
      if (member->autoExclusive()) group << member;
    return group;
  };
  const auto follow = [groupOf](QRadioButton *checked) {
    for (QRadioButton *member : groupOf(checked))
      member->setFocusPolicy(member == checked ? Qt::StrongFocus : Qt::ClickFocus);
  };
  for (QRadioButton *button : window->findChildren<QRadioButton *>()) {
    if (!button->autoExclusive()) continue;
    QObject::connect(button, &QAbstractButton::toggled, button, [button, follow](bool checked) {
      if (checked) follow(button);
    });
    if (button->isChecked()) follow(button);
  }
}

void enterPressesButtons(QWidget *window) {
  auto *filter = new EnterPresses(window);
  for (QPushButton *button : window->findChildren<QPushButton *>())
    button->installEventFilter(filter);
}

QMessageBox::StandardButton MessageBox(QWidget *parent, const QString &text, const QString &title,
                                       Buttons buttons) {
  QMessageBox box(QMessageBox::Information, title, text,
                  buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel,
                  parent);
  if (buttons == Buttons::OkCancel) box.setDefaultButton(QMessageBox::Cancel);
  if (gAnswerer) {
    QTimer::singleShot(0, &box, [&box] {
      if (QAbstractButton *button = box.button(gAnswerer(box)))
        button->click();
      else
        box.reject();
    });
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  gAnswerer = std::move(answerer);
}

BusyCursor::BusyCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
  restore();
}

void BusyCursor::restore() {
  if (!active_) return;
  active_ = false;
  QApplication::restoreOverrideCursor();
}

ShownDuringRun::ShownDuringRun(QWidget *window, QObject *owner) : window_(window), owner_(owner) {
  qApp->installEventFilter(this);
  window_->show();
  // A window system that never exposes the window must not hold the run.
  constexpr int kExposeWaitMs = 1000;
  QElapsedTimer waited;
  waited.start();
  while (!(window_->windowHandle() && window_->windowHandle()->isExposed()) &&
         waited.elapsed() < kExposeWaitMs) {
    handlePaintEvents();
    QThread::msleep(2);
  }
  paint();
}

ShownDuringRun::~ShownDuringRun() {
  qApp->removeEventFilter(this);
}

void ShownDuringRun::paint() {
  window_->repaint();
  handlePaintEvents();
  // The painting may still wait in the connection to the window system,
  // which the run does not serve until it is over.
  QGuiApplication::sync();
}

void ShownDuringRun::handlePaintEvents() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
}

bool ShownDuringRun::eventFilter(QObject *watched, QEvent *event) {
  const auto ownedTimer = [this](const QObject *timer) {
    if (!qobject_cast<const QTimer *>(timer)) return false;
    for (const QObject *above = timer->parent(); above; above = above->parent())
      if (above == owner_) return true;
    return false;
  };
  if (event->type() == QEvent::Timer && ownedTimer(watched))
    return true;  // a periodic tick skipped; the timer keeps running
  if (event->type() == QEvent::Close && watched == owner_) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void ComboBox::hidePopup() {
  // QComboBox also hides its list when the box itself is hidden; only the
  // closing of a list that was open counts.
  const bool wasOpen = view() && view()->window()->isVisible();
  QComboBox::hidePopup();
  if (wasOpen) QTimer::singleShot(0, this, &ComboBox::closeUp);
}

StatusPanel::StatusPanel(QWidget *parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusPanel::setText(const QString &text) {
  if (text == text_) return;
  text_ = text;
  setToolTip(text);
  // Read by assistive technology, which sees no painted text; the
  // description keeps it whole where a reader shortens names.
  setAccessibleName(text);
  setAccessibleDescription(text);
  update();
}

QRect StatusPanel::textArea() const {
  return contentsRect().adjusted(2, 0, 0, 0);
}

QSize StatusPanel::sizeHint() const {
  return {100, fontMetrics().height() + 2 * frameWidth() + 2};
}

void StatusPanel::paintEvent(QPaintEvent *event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect area = textArea();
  QString line = text_;
  line.replace(QLatin1String("\r\n"), QLatin1String(" "))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(line, Qt::ElideMiddle, area.width()));
}

std::vector<StatusPanel *> addStatusPanels(QStatusBar *bar, std::initializer_list<int> widths) {
  std::vector<StatusPanel *> panels;
  bar->setSizeGripEnabled(false);
  int left = static_cast<int>(widths.size());
  for (int width : widths) {
    auto *panel = new StatusPanel(bar);
    if (--left > 0) {
      panel->setFixedWidth(width);
      bar->addWidget(panel, 0);
    } else {
      panel->setMinimumWidth(0);
      bar->addWidget(panel, 1);
    }
    panels.push_back(panel);
  }
  return panels;
}

KeyPressFilter::KeyPressFilter(QLineEdit *edit, KeyPressHandler handler)
    : QValidator(edit), edit_(edit), handler_(std::move(handler)) {
  edit->setValidator(this);
}

QValidator::State KeyPressFilter::validate(QString &input, int &) const {
  for (QChar &character : input) {
    QChar key = character;
    handler_(edit_, key);
    if (key.isNull()) return Invalid;
    character = key;
  }
  return Acceptable;
}

}  // namespace Vcl
