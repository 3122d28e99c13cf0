#include "PageHelpers.h"

#include <QComboBox>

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
