// SPDX-License-Identifier: MIT
// Small conversions and list handling that several pages share.
#pragma once

#include <QByteArray>
#include <QString>

#include <climits>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
namespace Vcl {
class ActionList;
}

// Makes the label the field's name for assistive technology. A label set
// in two lines is named with a blank for its line break, as it is read;
// so is the text field of a list that takes typing.
void labelField(QLabel *label, QWidget *field);

// A list from which the operator picks the tag to work on (an EPC, a 6B
// ID). It has a name of its own for assistive technology, which otherwise
// hears the selected entry or the title of the group it sits in. Long
// entries are cut in the middle, so that tags differing at either end look
// different; its drop-down list, tool tip and accessible description show
// the whole entry.
void makeTagPicker(QComboBox *picker, const QString &name);

// Upper-case hexadecimal, at least two digits ("0C", "1FF").
QString hexByteText(unsigned value);

// Selects a position of the list; one outside the list leaves nothing
// selected.
void selectPosition(QComboBox *list, int position);

// The period of a tag query from its interval list, whose entries run from
// 40 to 300 ms in steps of 10: the entry's own value, but never below
// 100 ms, and 100 ms for typed text that names no entry.
int queryIntervalMs(const QComboBox *list);

// The text read as a hexadecimal (or decimal) number no greater than
// `limit`; nothing when it is empty, not such a number, or too large.
std::optional<unsigned> hexValue(const QString &text, unsigned limit = UINT_MAX);
std::optional<unsigned> decimalValue(const QString &text, unsigned limit = UINT_MAX);

// Text conversions of tag data: bytes as a byte string, bytes as
// upper-case hexadecimal, hexadecimal text into `buffer` (up to the first
// pair that is not a hexadecimal number), a number padded with zeros.
QByteArray getStr(const unsigned char *buffer, int count);
QString getHexStr(const QByteArray &bytes);
void getCharStr(const QString &hexText, unsigned char *buffer);
QString ZeroPadIntStr(int value, int width);

// Lets hexadecimal digits and backspace into the field, typed or pasted,
// lower-case letters turned to upper case.
void filterHexKeys(QLineEdit *edit);

// Runs a group's enabling rules whenever the program goes idle while the
// group is shown.
void keepEnabling(Vcl::ActionList *actions, QWidget *group, std::function<void()> rules);

// Puts `widget` next in the operator's tab order after the last control of
// `group`.
void tabAfter(QWidget *group, QWidget *widget);
