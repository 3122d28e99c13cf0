// SPDX-License-Identifier: MIT
#include "Page.h"

#include <QSignalBlocker>
#include <QTabWidget>

Page::Page(QTabWidget *tabs) : QWidget(tabs), tabs_(tabs) {
  // Only the operator's choices reach the pages: the program's own changes
  // block the tabs' signals.
  connect(tabs, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentWidget() == this)
      entered();
    else
      left();
  });
}

void Page::showQuietly() {
  const QSignalBlocker quiet(tabs_);
  tabs_->setCurrentWidget(this);
}
