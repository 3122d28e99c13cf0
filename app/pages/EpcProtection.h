// SPDX-License-Identifier: MIT
// Groups "Read Protection" and "EAS Alarm" of the page "EPCC1-G2 Test":
// read protection of a listed tag or of whichever tag answers, the EAS
// alarm bit of a listed tag, and the watch for alarms with its lamp.
#pragma once

#include <QGroupBox>

#include "ui_EpcAlarmGroup.h"
#include "ui_EpcReadProtectGroup.h"

class EpcTagAccess;
class LoopTimer;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class EpcReadProtectGroup : public QGroupBox, private Ui::EpcReadProtectGroup {
  Q_OBJECT
 public:
  EpcReadProtectGroup(EpcTagAccess &access, QWidget *parent);

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  Vcl::ActionList *ActionList1;

  void Action_SetReadProtect_G2Execute(QObject *Sender);
  void Action_SetMultiReadProtect_G2Execute(QObject *Sender);
  void Action_RemoveReadProtect_G2Execute(QObject *Sender);
  void Action_CheckReadProtected_G2Execute(QObject *Sender);
};

class EpcAlarmGroup : public QGroupBox, private Ui::EpcAlarmGroup {
  Q_OBJECT
 public:
  EpcAlarmGroup(EpcTagAccess &access, QWidget *parent);

  // Ends the watch without a word in the status line; the lamp goes out.
  void stop();

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  LoopTimer *Timer_G2_Alarm;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_SetEASAlarm_G2;

  void Action_SetEASAlarm_G2Execute(QObject *Sender);
  void Action_CheckEASAlarm_G2Execute(QObject *Sender);
  void alarmTick();
};
