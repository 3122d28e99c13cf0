// SPDX-License-Identifier: MIT
// Page "18000-6B Test": the ID list and the groups that query tags and
// work on their bytes.  Each group owns its controls, loop and actions;
// what they share is the page's Iso6BTagAccess.
#pragma once

#include "Page.h"
#include "ui_Iso6BPage.h"

class CommandLog;
class Iso6BDataGroup;
class Iso6BInventoryGroup;
class Iso6BTagAccess;
class QTabWidget;
class Session;
class TagTargets;

class Iso6BPage : public Page, private Ui::Iso6BPage {
  Q_OBJECT
 public:
  Iso6BPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets);
  ~Iso6BPage() override;

 private:
  // Leaving the page, or losing the last port, stops its loops.
  void left() override;
  void stopLoops();

  Iso6BTagAccess *access_;
  Iso6BInventoryGroup *inventory_;
  Iso6BDataGroup *data_;
};
