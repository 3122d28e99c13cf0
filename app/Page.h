// SPDX-License-Identifier: MIT
// A page of the window.  The window tells each page when the operator
// enters it or leaves it for another; a page shows itself without that.
#pragma once

#include <QWidget>

class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The operator chose this page.
  virtual void entered() {}
  // The operator chose another page.
  virtual void left() {}

 protected:
  // Brings this page to the front as the program's own change, which
  // neither enters nor leaves a page.
  void showQuietly();
};
