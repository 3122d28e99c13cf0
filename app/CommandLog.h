// SPDX-License-Identifier: MIT
// The status bar's three panels, the status line in its first and the
// outcome of each command there (and in a box for a tag error).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QStatusBar;
class QWidget;
namespace Vcl {
class StatusPanel;
}

class CommandLog : public QObject {
  Q_OBJECT
 public:
  // Lines a text box keeps.
  static constexpr int kMemoLineCap = 10000;

  // Adds the panels to the window's status bar; boxes open over `window`.
  CommandLog(QStatusBar *bar, QWidget *window);

  // The outcome of a command: success or its result code in the status
  // line, and a tag error code other than -1 in a box as well.  The tag
  // error code is -1 again afterwards.
  void AddCmdLog(const QString &CMD, const QString &cmdRet, uint8_t cmdResult, int errorCode);
  // The status line: the time, then `tail`.
  void showStatusLine(const QString &tail);
  void showInformation(const QString &text);
  void setStatusText(int panel, const QString &text);
  QString statusText(int panel) const;
  Vcl::StatusPanel *panel(int index) const { return panels_[static_cast<size_t>(index)]; }

  // The tag error code that tag commands report into; -1 when none.
  int *tagErrorCode() { return &tagErrorCode_; }

 private:
  QWidget *window_;
  std::vector<Vcl::StatusPanel *> panels_;
  int tagErrorCode_ = -1;
};
