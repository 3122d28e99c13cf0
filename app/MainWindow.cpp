// SPDX-License-Identifier: MIT
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QScreen>

#include "CommandLog.h"
#include "LoopTimer.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "pages/EpcPage.h"
#include "pages/Iso6BPage.h"
#include "pages/ReaderPage.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
  setFont(Vcl::formFont());
  ui_.setupUi(this);
  // Title, system menu, minimize and close buttons only; with no maximize button the window keeps
  // the fixed size set next.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Fixed at 801 by 670 and centred on the screen's available area, which leaves out areas such as
  // a task bar.
  setFixedSize(801, 670);
  if (QScreen *screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());

  // The session, log and targets are children of the window and must exist before the pages, which
  // are given references to them.
  session_ = new Session(this);
  log_ = new CommandLog(ui_.StatusBar1, this);
  targets_ = new TagTargets(this);

  QTabWidget *tabs = ui_.PageControl1;
  // Tabs follow the order they are added in, so index 0 is the reader page, then the EPC page,
  // then the 6B page.
  addPage(new ReaderPage(tabs, *session_, *log_));
  addPage(new EpcPage(tabs, *session_, *log_, *targets_));
  addPage(new Iso6BPage(tabs, *session_, *log_, *targets_));
  tabs->setCurrentIndex(0);

  // Tab leaves a list; the arrow keys move inside it.
  for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
    view->setTabKeyNavigation(false);
  Vcl::tabToCheckedRadioButtons(this);
  Vcl::enterPressesButtons(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::addPage(Page *page) {
  ui_.PageControl1->addTab(page, page->windowTitle());
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // The loops that run close the window again when their tick ends.
  setProperty(kCloseRequested, true);
  // The close is accepted at once; the property is what a tick still running in a nested event
  // loop checks when it ends.
  event->accept();
}
