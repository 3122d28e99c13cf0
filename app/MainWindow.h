// SPDX-License-Identifier: MIT
// The program's window: the pages in their tabs, the status bar and
// closing.  What each page does is the page's own.
#pragma once

#include <QMainWindow>

#include "ui_MainWindow.h"

class CommandLog;
class Page;
class Session;
class TagTargets;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget *parent = nullptr);
  ~MainWindow() override;

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void addPage(Page *page);

  Ui::MainWindow ui_;
  Session *session_;
  CommandLog *log_;
  TagTargets *targets_;
};
