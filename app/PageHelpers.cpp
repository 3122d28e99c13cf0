#include "PageHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void labelField(QLabel *label, QWidget *field) {
  label->setBuddy(field);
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
  list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

int queryIntervalMs(const QComboBox *list) {
  constexpr int kFirstOwnInterval = 6;  // the 100 ms entry
  constexpr int kShortestIntervalMs = 100;
  const int position = list->findText(list->currentText());
  return position < kFirstOwnInterval ? kShortestIntervalMs : (position + 4) * 10;
}

namespace {
std::optional<unsigned> numberValue(const QString &text, int base, unsigned limit) {
  bool ok = false;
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
