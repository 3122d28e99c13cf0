// SPDX-License-Identifier: MIT
// Page "EPCC1-G2 Test": the EPC list and the groups that work on the tags
// in it.  Each group owns its controls, loop and actions; what they share
// is the page's EpcTagAccess.
#pragma once

#include "Page.h"
#include "ui_EpcPage.h"

class CommandLog;
class EpcAlarmGroup;
class EpcInventoryGroup;
class EpcMemoryGroup;
class EpcTagAccess;
class QTabWidget;
class Session;
class TagTargets;

class EpcPage : public Page, private Ui::EpcPage {
  Q_OBJECT
 public:
  EpcPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets);
  ~EpcPage() override;

 private:
  // Leaving the page stops all of its loops: one left running unseen would
  // go on changing tags and write its successes over the shown page's
  // failures in the shared status line.  Without a port they stop too.
  void left() override;
  void stopLoops();

  EpcTagAccess *access_;
  EpcInventoryGroup *inventory_;
  EpcMemoryGroup *memory_;
  EpcAlarmGroup *alarm_;
};
