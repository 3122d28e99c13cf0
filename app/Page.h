// SPDX-License-Identifier: MIT
// A page of the window.  Each page follows the operator's choice of page
// in its tabs by itself: it is entered when chosen and left when another
// is chosen; a page shows itself without that.
#pragma once

#include <QWidget>

class QTabWidget;

class Page : public QWidget {
  Q_OBJECT
 public:
  // A page that will be one of the tabs of `tabs`.
  explicit Page(QTabWidget *tabs);

 protected:
  // The operator chose this page.
  virtual void entered() {}
  // The operator chose another page.
  virtual void left() {}

  // Brings this page to the front as the program's own change, which
  // neither enters nor leaves a page.
  void showQuietly();

 private:
  QTabWidget *tabs_;
};
