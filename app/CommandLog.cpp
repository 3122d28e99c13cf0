// SPDX-License-Identifier: MIT
#include "CommandLog.h"

#include <QStatusBar>
#include <QTime>

#include "Korvane_Head.h"
#include "PageHelpers.h"
#include "Vcl.h"

// panels_ is indexed by the panel numbers that setStatusText, statusText and panel take, so each
// of those numbers must be below the count of panels made from the list {600, 56, 200}.
CommandLog::CommandLog(QStatusBar *bar, QWidget *window) : QObject(window), window_(window) {
  setObjectName(QStringLiteral("CommandLog"));
  panels_ = Vcl::addStatusPanels(bar, {600, 56, 200});
}

void CommandLog::setStatusText(int panel, const QString &text) {
  // The vector's operator[] does no range check, so a panel number outside the panels is not
  // caught here.
  panels_[static_cast<size_t>(panel)]->setText(text);
}

QString CommandLog::statusText(int panel) const {
  return panels_[static_cast<size_t>(panel)]->text();
}

void CommandLog::showStatusLine(const QString &tail) {
  // The time is always written first, then the tail, into panel 0, e.g. "14:05:09" followed by the
  // quoted response.
  setStatusText(0, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + tail);
}

void CommandLog::showInformation(const QString &text) {
  Vcl::MessageBox(window_, text, QStringLiteral("Information"));
}

// The command name is not used; the status line and any box are built from the response text and
// the two codes alone.
void CommandLog::AddCmdLog(const QString &, const QString &cmdRet, uint8_t cmdResult,
                           int errorCode) {
  QString detail;
  if (cmdResult != 0) {
    detail = QStringLiteral(" \u201C") + cmdRet + QStringLiteral("\u201D Command Response=0x") +
             hexByteText(cmdResult) + QLatin1Char('(') + ResultCodeText(cmdResult) +
             QLatin1Char(')');
    if (errorCode != -1) {
      // The whole error code is shown in hexadecimal, but only its low byte picks the text: 0x1FF
      // shows "1FF" with the text for 0xFF.
      detail += QStringLiteral("\r\nErrorCode=0x") + hexByteText(static_cast<uint32_t>(errorCode)) +
                QLatin1Char('(') + TagErrorText(static_cast<uint8_t>(errorCode & 0xFF)) +
                QLatin1Char(')');
      // A box opens only when the result is nonzero and an error code other than -1 was given; a
      // success never opens one.
      Vcl::MessageBox(window_, detail, QStringLiteral("Error Information"));
    }
  }
  // Reset whether or not a box was shown, so a code reported into tagErrorCode() for one command
  // does not reach the next one.
  tagErrorCode_ = -1;
  if (cmdResult == 0)
    showStatusLine(QStringLiteral(" \u201C") + cmdRet + QStringLiteral("\u201D : successfully"));
  else
    showStatusLine(detail);
}
