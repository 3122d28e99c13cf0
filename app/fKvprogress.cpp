// SPDX-License-Identifier: MIT
#include "fKvprogress.h"

#include "Vcl.h"

// Frameless tool window that stays on top, with a fixed size at a fixed screen position.
TfrmKvProgress::TfrmKvProgress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFont(Vcl::formFont());
  setupUi(this);
  setFixedSize(303, 43);
  move(358, 389);
}
