// SPDX-License-Identifier: MIT
#include "LoopTimer.h"

#include "LibraryCall.h"

#include <QVariant>
#include <QWidget>

LoopTimer::LoopTimer(QWidget *page, const char *name, int intervalMs, std::function<void()> tick)
    : QTimer(page), page_(page), tick_(std::move(tick)) {
  setObjectName(QLatin1String(name));
  setInterval(intervalMs);
  connect(this, &QTimer::timeout, this, &LoopTimer::tick);
}

void LoopTimer::tick() {
  // Skips the tick while one runs, while held, or while a library call waits, so loop commands
  // never overlap another call.
  if (busy() || LibraryCall::waiting()) return;
  busy_ = true;
  // Done's work sits in a local object's destructor rather than after tick_(), so it also runs
  // when tick_ leaves by an exception.
  struct Done {
    LoopTimer *timer;
    ~Done() {
      timer->busy_ = false;
      QWidget *window = timer->page_->window();
      if (window->property(kCloseRequested).toBool()) window->close();
    }
  } done{this};
  tick_();
}
