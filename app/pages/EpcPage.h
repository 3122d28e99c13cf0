// SPDX-License-Identifier: MIT
// Page "EPCC1-G2 Test": the repeated inventory with the EPC list, reading
// and writing tag memory, lock, kill, EPC writing, user-block lock, read
// protection and the EAS alarm, each on the tag picked in its group.
#pragma once

#include <cstdint>
#include <vector>

#include "Page.h"
#include "ui_EpcPage.h"

class CommandLog;
class LoopTimer;
class Session;
class TagTargets;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class EpcPage : public Page, private Ui::EpcPage {
  Q_OBJECT
 public:
  EpcPage(QWidget *parent, Session &session, CommandLog &log, TagTargets &targets);
  ~EpcPage() override;

  // Leaving the page stops all of its loops: one left running unseen would
  // go on changing tags and write its successes over the shown page's
  // failures in the shared status line.
  void left() override;

 private:
  Session &session_;
  CommandLog &log_;
  TagTargets &targets_;

  // The target tag, password and mask of the current operation.
  static constexpr int kCurEpcSize = 36;
  int CmdResult = 0;
  uint8_t CurEPC[kCurEpcSize] = {};
  uint8_t CurPassword[4] = {};
  uint8_t MaskAdr = 0;
  uint8_t MaskLen = 0;
  uint8_t MaskFlag = 0;

  LoopTimer *Timer_Test_;
  LoopTimer *Timer_G2_Alarm;
  LoopTimer *Timer_G2_Read;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_OpenTestMode;
  Vcl::Action *Action_Inventory;
  Vcl::Action *Action_SetProtectState;
  Vcl::Action *Action_ShowOrChangeData_write;
  Vcl::Action *Action_ShowOrChangeData_BlockErase;
  Vcl::Action *Action_DestroyCard = nullptr;
  Vcl::Action *Action_WriteEPC_G2 = nullptr;
  Vcl::Action *Action_LockUserBlock_G2 = nullptr;
  Vcl::Action *Action_SetReadProtect_G2 = nullptr;
  Vcl::Action *Action_SetMultiReadProtect_G2 = nullptr;
  Vcl::Action *Action_RemoveReadProtect_G2 = nullptr;
  Vcl::Action *Action_CheckReadProtected_G2 = nullptr;
  Vcl::Action *Action_SetEASAlarm_G2 = nullptr;

  void setDefaults();

  // Inventory, the EPC list and pickers, the page's enabling rules.
  void connectEpcInventory();
  void Action_OpenTestModeExecute(QObject *Sender);
  void inventoryTick();
  void ComboBox_IntervalTimeChange(QObject *Sender);
  void Action_SetProtectStateUpdate(QObject *Sender);
  // Target-tag rules.  Each returns false, after its message, when the
  // operation is to be abandoned.
  bool takeMask();
  bool takePassword(const QLineEdit *field,
                    const QString &tooShortMessage =
                        QStringLiteral("Access Password Less Than 8 digit!Please input again!"));
  bool takeTargetTag(const QComboBox *picker, uint8_t &epcLength);

  // Reading, writing, block writing and block erasing.
  struct MemoryAccess {
    uint8_t epcLength = 0;
    uint8_t wordPtr = 0;
    uint8_t bank = 0;
  };
  void connectEpcMemory();
  void SpeedButton_Read_G2Click(QObject *Sender);
  void readTick();
  void Action_ShowOrChangeDataExecute(QObject *Sender);
  uint8_t checkedBankCode() const;
  bool prepareMemoryAccess(MemoryAccess &access);
  bool takeWordCount(uint8_t &count);
  void stopReadingG2();
  void writeWords(bool asBlock);

  // Lock, kill, EPC writing, user-block lock.
  void connectEpcLock();
  uint8_t lockTargetCode() const;
  uint8_t lockActionCode() const;
  void Action_SetProtectStateExecute(QObject *Sender);
  void Action_DestroyCardExecute(QObject *Sender);
  void Action_WriteEPC_G2Execute(QObject *Sender);
  void Action_LockUserBlock_G2Execute(QObject *Sender);

  // Read protection and the EAS alarm.
  void connectEpcProtection();
  void Action_SetReadProtect_G2Execute(QObject *Sender);
  void Action_SetMultiReadProtect_G2Execute(QObject *Sender);
  void Action_RemoveReadProtect_G2Execute(QObject *Sender);
  void Action_CheckReadProtected_G2Execute(QObject *Sender);
  void Action_SetEASAlarm_G2Execute(QObject *Sender);
  void Action_CheckEASAlarm_G2Execute(QObject *Sender);
  void alarmTick();
};
