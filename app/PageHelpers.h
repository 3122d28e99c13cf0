// Small conversions and list handling that several pages share.
#pragma once

#include <QString>

#include <climits>
#include <optional>

class QComboBox;
class QLineEdit;

// Upper-case hexadecimal, at least two digits ("0C", "1FF").
QString hexByteText(unsigned value);

// Selects a position of the list; one outside the list leaves nothing
// selected.
void selectPosition(QComboBox *list, int position);

// The text read as a hexadecimal (or decimal) number no greater than
// `limit`; nothing when it is empty, not such a number, or too large.
std::optional<unsigned> hexValue(const QString &text, unsigned limit = UINT_MAX);
std::optional<unsigned> decimalValue(const QString &text, unsigned limit = UINT_MAX);
