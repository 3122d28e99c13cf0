// SPDX-License-Identifier: MIT
// The small borderless window that shows how far a parameter write has come.
#pragma once

#include <QWidget>

#include "ui_fKvprogress.h"

class TfrmKvProgress : public QWidget, public Ui::TfrmKvProgress {
  Q_OBJECT
 public:
  explicit TfrmKvProgress(QWidget *parent = nullptr);
};
