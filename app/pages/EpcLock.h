// SPDX-License-Identifier: MIT
// Groups "Set Protect For Reading Or Writing", "Kill Tag", "Write EPC" and
// "Lock Block for User" of the page "EPCC1-G2 Test": changes that stay on
// the tag, each sent once per click.
#pragma once

#include <QGroupBox>

#include <cstdint>

#include "ui_EpcKillGroup.h"
#include "ui_EpcProtectGroup.h"
#include "ui_EpcUserBlockGroup.h"
#include "ui_EpcWriteEpcGroup.h"

class EpcTagAccess;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

// Locks a password or a bank of the tag chosen in ComboBox_EPC1.
class EpcProtectGroup : public QGroupBox, private Ui::EpcProtectGroup {
  Q_OBJECT
 public:
  EpcProtectGroup(EpcTagAccess &access, QWidget *parent);

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_SetProtectState;

  uint8_t lockTargetCode() const;
  uint8_t lockActionCode() const;
  void Action_SetProtectStateExecute(QObject *Sender);
};

class EpcKillGroup : public QGroupBox, private Ui::EpcKillGroup {
  Q_OBJECT
 public:
  EpcKillGroup(EpcTagAccess &access, QWidget *parent);

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_DestroyCard;

  void Action_DestroyCardExecute(QObject *Sender);
};

// Writes a new EPC to whichever tag answers.
class EpcWriteEpcGroup : public QGroupBox, private Ui::EpcWriteEpcGroup {
  Q_OBJECT
 public:
  EpcWriteEpcGroup(EpcTagAccess &access, QWidget *parent);

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_WriteEPC_G2;

  void Action_WriteEPC_G2Execute(QObject *Sender);
};

// Locks a pair of user-memory words for good.
class EpcUserBlockGroup : public QGroupBox, private Ui::EpcUserBlockGroup {
  Q_OBJECT
 public:
  EpcUserBlockGroup(EpcTagAccess &access, QWidget *parent);

 private:
  EpcTagAccess &access_;
  int CmdResult = 0;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_LockUserBlock_G2;

  void Action_LockUserBlock_G2Execute(QObject *Sender);
};
