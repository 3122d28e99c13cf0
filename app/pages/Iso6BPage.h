// SPDX-License-Identifier: MIT
// Page "18000-6B Test": the repeated query by one or by condition with the
// ID list, and reading, writing and locking the bytes of the tag picked.
#pragma once

#include <QString>

#include <cstdint>

#include "Page.h"
#include "ui_Iso6BPage.h"

class CommandLog;
class QTabWidget;
class LoopTimer;
class Session;
class TagTargets;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class Iso6BPage : public Page, private Ui::Iso6BPage {
  Q_OBJECT
 public:
  Iso6BPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets);
  ~Iso6BPage() override;

 private:
  // Leaving the page, or losing the last port, stops its loops.
  void left() override;
  void stopLoops();

  Session &session_;
  CommandLog &log_;
  TagTargets &targets_;

  static constexpr int kCurId6BSize = 8;
  int CmdResult = 0;
  uint8_t CurID6B[kCurId6BSize] = {};

  LoopTimer *Timer_Test_6B;
  LoopTimer *Timer_6B_ReadWrite;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_Query_6B = nullptr;
  Vcl::Action *Action_LockByte_6B = nullptr;
  Vcl::Action *Action_CheckLock_6B = nullptr;

  void setDefaults();

  // Inventory and the ID list.
  // The condition as inventory2_6B takes it, read from the condition
  // group; false after a message when it cannot be sent.
  struct QueryCondition6B {
    uint8_t condition = 0;
    uint8_t startAddress = 0;
    uint8_t mask = 0;
    uint8_t content[8] = {};
  };
  void connect6BInventory();
  void Action_Query_6BExecute(QObject *Sender);
  void inventoryTick();
  void ComboBox_IntervalTime_6BChange(QObject *Sender);
  bool takeQueryCondition6B(QueryCondition6B &query);
  void enterId6B(const QString &id);
  void setQueryControls6BEnabled(bool reading, bool writing);

  // Data access and byte locks.
  void connect6BData();
  void SpeedButton_ReadWrite_6BClick(QObject *Sender);
  void readWriteTick();
  void Action_LockByte_6BExecute(QObject *Sender);
  void Action_CheckLock_6BExecute(QObject *Sender);
  void Action_CheckLock_6BUpdate(QObject *Sender);
  void takeCurID6B();
  bool takeReadLength6B(uint8_t &length);
  bool takeByteAddress6B(uint8_t &address);
};
