// SPDX-License-Identifier: MIT
// Group "Read and Write Data Block / Permanently Write Protect Block of
// byte" of the page "18000-6B Test": reading and writing tag bytes in a
// loop, locking a byte for good and checking its lock, on the tag chosen
// in ComboBox_ID1_6B.
#pragma once

#include <QGroupBox>

#include <cstdint>

#include "ui_Iso6BDataGroup.h"

class Iso6BTagAccess;
class LoopTimer;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class Iso6BDataGroup : public QGroupBox, private Ui::Iso6BDataGroup {
  Q_OBJECT
 public:
  Iso6BDataGroup(Iso6BTagAccess &access, QWidget *parent);

  // Ends reading or writing without a word in the status line.
  void stop();

 private:
  static constexpr int kCurId6BSize = 8;
  Iso6BTagAccess &access_;
  int CmdResult = 0;
  uint8_t CurID6B[kCurId6BSize] = {};
  LoopTimer *Timer_6B_ReadWrite;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_LockByte_6B;
  Vcl::Action *Action_CheckLock_6B;

  void SpeedButton_ReadWrite_6BClick(QObject *Sender);
  void readWriteTick();
  void Action_LockByte_6BExecute(QObject *Sender);
  void Action_CheckLock_6BExecute(QObject *Sender);
  void Action_CheckLock_6BUpdate(QObject *Sender);
  void takeCurID6B();
  bool takeReadLength6B(uint8_t &length);
  bool takeByteAddress6B(uint8_t &address);
};
