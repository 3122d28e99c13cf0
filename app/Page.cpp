// SPDX-License-Identifier: MIT
#include "Page.h"

#include <QSignalBlocker>
#include <QTabWidget>

void Page::showQuietly() {
  for (QWidget *host = parentWidget(); host; host = host->parentWidget()) {
    if (auto *tabs = qobject_cast<QTabWidget *>(host)) {
      const QSignalBlocker quiet(tabs);
      tabs->setCurrentWidget(this);
      return;
    }
  }
}
