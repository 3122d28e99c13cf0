// SPDX-License-Identifier: MIT
// The timer of a repeating loop.  A tick that comes while the previous one
// still runs (a message box inside it runs a nested event loop) does
// nothing; the busy state ends however the tick ends, and then the window
// closes if the operator asked for it meanwhile.
#pragma once

#include <QTimer>

#include <functional>

class QWidget;

// Set on the window when the operator closes it.
inline constexpr char kCloseRequested[] = "closeRequested";

class LoopTimer : public QTimer {
  Q_OBJECT
 public:
  // A timer of `page` named `name`, running `tick` at each timeout.
  LoopTimer(QWidget *page, const char *name, int intervalMs, std::function<void()> tick);

  // One tick now, as a timeout runs it.
  void tick();
  bool busy() const { return busy_ || held_; }
  // While held, ticks do nothing, as while one is running.
  void hold(bool held) { held_ = held; }

 private:
  QWidget *page_;
  std::function<void()> tick_;
  bool busy_ = false;
  bool held_ = false;
};
