// SPDX-License-Identifier: MIT
// Group "Read Data / Write Data / Block Erase" of the page "EPCC1-G2 Test":
// reading words of a bank in a loop, writing, block writing and block
// erasing them on the tag chosen in ComboBox_EPC2.
#pragma once

#include <QGroupBox>

#include <cstdint>

#include "ui_EpcMemoryGroup.h"

class EpcTagAccess;
class LoopTimer;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class EpcMemoryGroup : public QGroupBox, private Ui::EpcMemoryGroup {
  Q_OBJECT
 public:
  EpcMemoryGroup(EpcTagAccess &access, QWidget *parent);

  // Ends the read loop without a word in the status line.
  void stop();

 private:
  struct MemoryAccess {
    uint8_t epcLength = 0;
    uint8_t wordPtr = 0;
    uint8_t bank = 0;
  };

  EpcTagAccess &access_;
  int CmdResult = 0;
  LoopTimer *Timer_G2_Read;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_ShowOrChangeData_write;
  Vcl::Action *Action_ShowOrChangeData_BlockErase;

  void SpeedButton_Read_G2Click(QObject *Sender);
  void readTick();
  void Action_ShowOrChangeDataExecute(QObject *Sender);
  uint8_t checkedBankCode() const;
  bool prepareMemoryAccess(MemoryAccess &access);
  // A read needs at least one word; an erase takes the count as given.
  bool takeWordCount(uint8_t &count, unsigned fewest = 0);
  void stopReadingG2();
  void writeWords(bool asBlock);
};
