#include "fKvprogress.h"

TfrmKvProgress *frmKvProgress = nullptr;

TfrmKvProgress::TfrmKvProgress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setupUi(this);
  setFixedSize(303, 43);
  move(358, 389);
}
