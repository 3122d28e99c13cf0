// SPDX-License-Identifier: MIT
#include "PageHelpers.h"
#include "korvane_domain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "Vcl.h"

namespace {

// A picker as assistive technology sees it: its own name, the selected
// entry as its value, its drop-down list as its child.
class TagPickerAccessible : public QAccessibleWidget {
 public:
  // Reports the picker's widget with the ComboBox role.
  explicit TagPickerAccessible(QComboBox *picker)
      : QAccessibleWidget(picker, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    // The name is the accessible name that makeTagPicker sets, not the entry text, which is given
    // as the value.
    if (kind == QAccessible::Name) return widget()->accessibleName();
    if (kind == QAccessible::Value) return picker()->currentText();
    return QAccessibleWidget::text(kind);
  }

  // The group box around it is no label of its own.
  QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    // Removes only Label relations whose source is a group box; any other label, such as a buddy,
    // is kept.
    auto found = QAccessibleWidget::relations(match);
    found.removeIf([](const QPair<QAccessibleInterface *, QAccessible::Relation> &relation) {
      return relation.second == QAccessible::Label &&
             qobject_cast<QGroupBox *>(relation.first->object());
    });
    return found;
  }

  // Exactly one child, the drop-down view at index 0; childAt gives none, so a hit test stops at
  // the picker itself.
  int childCount() const override { return 1; }
  QAccessibleInterface *child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    return child && child->object() == picker()->view() ? 0 : -1;
  }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(),
            QAccessibleActionInterface::pressAction()};
  }
  // Both action names toggle the list, hiding it when it is shown and showing it otherwise; any
  // other name does nothing.
  void doAction(const QString &action) override {
    if (action != QAccessibleActionInterface::showMenuAction() &&
        action != QAccessibleActionInterface::pressAction())
      return;
    if (picker()->view()->isVisible())
      picker()->hidePopup();
    else
      picker()->showPopup();
  }

 private:
  QComboBox *picker() const { return static_cast<QComboBox *>(widget()); }
};

// Draws a picker's selected entry cut in the middle where it is too wide.
class MiddleElidingStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override {
    const auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    // Only a combo box label drawn with a combo box option is changed; everything else goes to the
    // base style untouched.
    if (element != CE_ComboBoxLabel || !box) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionComboBox cut = *box;
    const QRect field = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
    // The label is drawn one pixel in from each side of the field.
    cut.currentText = box->fontMetrics.elidedText(box->currentText, Qt::ElideMiddle,
                                                  std::max(0, field.width() - 2));
    QProxyStyle::drawControl(element, &cut, painter, widget);
  }
};

// Keeps a picker's drop-down list as wide as its widest entry, measuring
// each entry once, when it comes.
void widenListToEntries(QComboBox *picker) {
  QAbstractItemView *view = picker->view();
  view->setTextElideMode(Qt::ElideMiddle);
  const auto fit = [picker, view](int first, int last) {
    // Room for the entry's text margins, the frame and the scroll bar.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) +
                        2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width() +
                        view->fontMetrics().averageCharWidth();
    // Starts from the current minimum so the width only grows as rows come; only a model reset
    // sets it back to 0.
    int widest = view->minimumWidth();
    for (int row = first; row <= last; ++row)
      widest =
          std::max(widest, view->fontMetrics().horizontalAdvance(picker->itemText(row)) + margins);
    view->setMinimumWidth(widest);
  };
  // Only the inserted rows, first to last, are measured, so earlier entries are never measured
  // again.
  QObject::connect(picker->model(), &QAbstractItemModel::rowsInserted, picker,
                   [fit](const QModelIndex &, int first, int last) { fit(first, last); });
  QObject::connect(picker->model(), &QAbstractItemModel::modelReset, picker,
                   [view] { view->setMinimumWidth(0); });
}

}  // namespace

void makeTagPicker(QComboBox *picker, const QString &name) {
  // Registered before anything asks for the picker's interface.
  QAccessible::registerAccessibleInterface(new TagPickerAccessible(picker));
  picker->setAccessibleName(name);
  // The style is parented to the picker so that it is deleted with it; setStyle does not take
  // ownership of the style.
  auto *style = new MiddleElidingStyle;
  style->setParent(picker);
  picker->setStyle(style);
  // The tool tip and description follow each change of the shown entry, so the whole text stays
  // reachable when the drawn text is cut.
  QObject::connect(picker, &QComboBox::currentTextChanged, picker, [picker](const QString &entry) {
    picker->setAccessibleDescription(entry);
    picker->setToolTip(entry);
  });
  widenListToEntries(picker);
}

void labelField(QLabel *label, QWidget *field) {
  label->setBuddy(field);
  // Only a label with a line break sets a name, and simplified turns the break into a single
  // blank.
  if (label->text().contains(QLatin1Char('\n')))
    field->setAccessibleName(label->text().simplified());
  // A list that takes typing has a text field of its own, which takes the focus.
  if (auto *list = qobject_cast<QComboBox *>(field); list && list->lineEdit())
    list->lineEdit()->setAccessibleName(label->text().simplified());
}

QString hexByteText(unsigned value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

void selectPosition(QComboBox *list, int position) {
  // Position 5 in a list of three entries, or -2, selects -1, which leaves nothing selected.
  list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

int queryIntervalMs(const QComboBox *list) {
  constexpr int kFirstOwnInterval = 6;  // the 100 ms entry
  constexpr int kShortestIntervalMs = 100;
  // The current text is looked up by content, so typed text that matches an entry counts as that
  // entry; no match gives -1.
  const int position = list->findText(list->currentText());
  // Position p gives (p + 4) * 10 ms: position 0 is 40 ms, 6 is 100 ms and 26 is 300 ms; any
  // position below 6, including -1, gives 100 ms.
  return position < kFirstOwnInterval ? kShortestIntervalMs : (position + 4) * 10;
}

namespace {
std::optional<unsigned> numberValue(const QString &text, int base, unsigned limit) {
  bool ok = false;
  // Blanks around the text are trimmed; parsing into 64 bits lets a value above UINT_MAX fail the
  // limit test instead of wrapping in the cast.
  const qulonglong value = text.trimmed().toULongLong(&ok, base);
  if (!ok || value > limit) return std::nullopt;
  return static_cast<unsigned>(value);
}
}  // namespace

std::optional<unsigned> hexValue(const QString &text, unsigned limit) {
  return numberValue(text, 16, limit);
}

std::optional<unsigned> decimalValue(const QString &text, unsigned limit) {
  return numberValue(text, 10, limit);
}

namespace {

bool isHexDigit(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

}  // namespace

QByteArray getStr(const unsigned char *buffer, int count) {
  // A count of zero or less gives an empty array without reading buffer.
  if (count <= 0) return {};
  return QByteArray(reinterpret_cast<const char *>(buffer), count);
}

QString getHexStr(const QByteArray &bytes) {
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  return QString::fromStdString(
      korvane::domain::hexText({data, static_cast<size_t>(bytes.size())}));
}

void getCharStr(const QString &hexText, unsigned char *buffer) {
  // An odd last digit is ignored: "ABC" writes one byte, 0xAB, so buffer needs room for size / 2
  // bytes.
  for (int i = 0; i < hexText.size() / 2; ++i) {
    const QChar high = hexText[2 * i], low = hexText[2 * i + 1];
    // Stops at the first pair that is not two hexadecimal digits; bytes already written stay, and
    // later ones are left untouched.
    if (!isHexDigit(high) || !isHexDigit(low)) return;
    buffer[i] = static_cast<unsigned char>(hexText.mid(2 * i, 2).toUInt(nullptr, 16));
  }
}

QString ZeroPadIntStr(int value, int width) {
  QString text = QString::number(value);
  while (text.size() < width) text.prepend(QLatin1Char('0'));
  return text;
}

// Anything but a hexadecimal digit or backspace becomes the null character
// and is dropped.
void filterHexKeys(QLineEdit *edit) {
  // The filter changes Key in place; code 8 is backspace.
  new Vcl::KeyPressFilter(edit, [](QObject *, QChar &Key) {
    const char16_t code = Key.unicode();
    if (code == 8 || isHexDigit(Key)) {
      // Lower-case a to f are moved by their offset from 'a', so 'c' becomes 'C'.
      if (code >= u'a' && code <= u'f') Key = QChar(static_cast<char16_t>(code - u'a' + u'A'));
    } else {
      Key = QChar();
    }
  });
}

void keepEnabling(Vcl::ActionList *actions, QWidget *group, std::function<void()> rules) {
  // One action per group, named after the group's object name with "_Enabling" added; the rules
  // run from its update handler.
  Vcl::Action *update = actions->add(group->objectName() + QStringLiteral("_Enabling"));
  update->OnUpdate = [group, rules = std::move(rules)](QObject *) {
    // A hidden group skips its rules, so only the controls that are shown are recomputed.
    if (group->isVisible()) rules();
  };
}

void tabAfter(QWidget *group, QWidget *widget) {
  QWidget *last = group;
  // Follows the focus chain while it stays inside the group, so last ends at the group's last
  // control, or at the group itself when it has none.
  for (QWidget *next = group->nextInFocusChain(); group->isAncestorOf(next);
       next = next->nextInFocusChain())
    last = next;
  QWidget::setTabOrder(last, widget);
}
