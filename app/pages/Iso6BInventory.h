// SPDX-License-Identifier: MIT
// Group "Query Tag" of the page "18000-6B Test": the repeated query by one
// or by condition that fills the ID list, whose IDs the data group
// addresses.
#pragma once

#include <QGroupBox>

#include "ui_Iso6BInventoryGroup.h"

class Iso6BTagAccess;
class LoopTimer;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class Iso6BInventoryGroup : public QGroupBox, private Ui::Iso6BInventoryGroup {
  Q_OBJECT
 public:
  Iso6BInventoryGroup(Iso6BTagAccess &access, QWidget *parent);

  // Ends the query without a word in the status line.
  void stop();

 private:
  Iso6BTagAccess &access_;
  int CmdResult = 0;
  LoopTimer *Timer_Test_6B;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_Query_6B;

  void Action_Query_6BExecute(QObject *Sender);
  void inventoryTick();
  void ComboBox_IntervalTime_6BChange(QObject *Sender);
  void enterId6B(const QString &id);
};
