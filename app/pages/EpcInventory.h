// SPDX-License-Identifier: MIT
// Group "Query Tag" of the page "EPCC1-G2 Test": the repeated inventory
// that fills the EPC list, at the interval the operator picks.
#pragma once

#include <QGroupBox>

#include "ui_EpcInventoryGroup.h"

class EpcTagAccess;
class LoopTimer;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class EpcInventoryGroup : public QGroupBox, private Ui::EpcInventoryGroup {
  Q_OBJECT
 public:
  EpcInventoryGroup(EpcTagAccess &access, QWidget *parent);

  // Ends the query without a word in the status line.
  void stop();

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  LoopTimer *Timer_Test_;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_OpenTestMode;
  Vcl::Action *Action_Inventory;

  void Action_OpenTestModeExecute(QObject *Sender);
  void inventoryTick();
  void ComboBox_IntervalTimeChange(QObject *Sender);
};
