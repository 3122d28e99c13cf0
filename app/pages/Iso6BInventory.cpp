// SPDX-License-Identifier: MIT
// Page "18000-6B Test": the repeated query by one or by condition, and the ID
// list with its counts, whose IDs the data-access group addresses.
#include "Iso6BPage.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "korvane_domain.h"

namespace {

// What inventory2_6B may hand over: 255 IDs of 8 bytes.
constexpr int kMaxIds = 255;
constexpr int kIdSize = 8;  // bytes of an ID

// The highest byte address the query compares at.
constexpr unsigned kMaxQueryAddress = 223;

// The top `bytes` bits set: one per condition byte taking part.
uint8_t maskOfBytes(int bytes) {
  return static_cast<uint8_t>(0xFF00u >> std::clamp(bytes, 0, 8));
}

}  // namespace

void Iso6BPage::connect6BInventory() {
  targets_.showIds6B(ListView_ID_6B, ComboBox_ID1_6B);
  ListView_ID_6B->setColumnWidth(1, 200);
  ListView_ID_6B->setAccessibleName(GroupBox12->title());
  labelField(Label27, ComboBox_IntervalTime_6B);
  labelField(Label28, Edit_Query_StartAddress_6B);
  labelField(Label34, Edit_ConditionContent_6B);

  Action_Query_6B = ActionList1->add(QStringLiteral("Action_Query_6B"));
  Action_Query_6B->bind(SpeedButton_Query_6B);
  Action_Query_6B->OnExecute = [this](QObject *sender) { Action_Query_6BExecute(sender); };
  // Only the operator's choices change the interval: the list's filling at
  // start-up leaves the window's 50 ms.
  connect(ComboBox_IntervalTime_6B, &QComboBox::activated, this,
          [this] { ComboBox_IntervalTime_6BChange(ComboBox_IntervalTime_6B); });
  connect(ComboBox_IntervalTime_6B->lineEdit(), &QLineEdit::textEdited, this,
          [this] { ComboBox_IntervalTime_6BChange(ComboBox_IntervalTime_6B); });
}

void Iso6BPage::Action_Query_6BExecute(QObject *) {
  if (!SpeedButton_Query_6B->isChecked()) {
    log_.AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Exit query"), 0, -1);
    Timer_Test_6B->stop();
    return;
  }
  QueryCondition6B query;
  if (Bycondition_6B->isChecked() && !takeQueryCondition6B(query)) {
    SpeedButton_Query_6B->setChecked(false);
    return;
  }
  Timer_Test_6B->start();
  targets_.clearIds6B();  // and with it the entries of ComboBox_ID1_6B
}

void Iso6BPage::inventoryTick() {
  {
    const bool byOne = Byone_6B->isChecked();
    const bool byCondition = !byOne && Bycondition_6B->isChecked();
    if (byOne) {
      std::array<unsigned char, kIdSize> id{};
      CmdResult = Inventory_6B(session_.address(), id.data(), session_.port());
      if (CmdResult == 0) enterId6B(getHexStr(getStr(id.data(), kIdSize)));
    } else if (byCondition) {
      QueryCondition6B query;
      // The condition group is fixed while the query runs, but the mode may
      // have been switched to a condition typed earlier.
      if (!takeQueryCondition6B(query)) {
        SpeedButton_Query_6B->setChecked(false);
        Timer_Test_6B->stop();
        return;
      }
      std::array<unsigned char, kMaxIds * kIdSize> idList{};
      int idCount = 0;
      CmdResult = inventory2_6B(session_.address(), query.condition, query.startAddress, query.mask,
                                query.content, idList.data(), &idCount, session_.port());
      if (korvane::domain::isInventoryOutcome6B(CmdResult)) {
        const QByteArray ids = getStr(idList.data(), std::clamp(idCount, 0, kMaxIds) * kIdSize);
        for (qsizetype at = 0; at + kIdSize <= ids.size(); at += kIdSize)
          enterId6B(getHexStr(ids.mid(at, kIdSize)));
      }
    }

    if (!Timer_Test_6B->isActive()) return;
    const auto result = static_cast<uint8_t>(CmdResult);
    if (byCondition && result != 0) {
      log_.AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query tag"), result, -1);
    } else if (byOne) {
      if (result == 0xFB)
        log_.showStatusLine(QStringLiteral(" \"Query Tag\"Command Response=0xFB(No Tag Operable)"));
      else if (result == 0)
        log_.showStatusLine(QStringLiteral(" \"Query Tag\"Command Response=0x00(Find a Tag)"));
      else
        log_.AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query Tag"), result, -1);
    }
    if ((byOne || byCondition) && result == 0xEE)
      log_.showStatusLine(
          QStringLiteral(" \"Query Tag\"Command Response=0xee(Response Command Error)"));
  }
}

void Iso6BPage::ComboBox_IntervalTime_6BChange(QObject *) {
  Timer_Test_6B->setInterval(queryIntervalMs(ComboBox_IntervalTime_6B));
}

bool Iso6BPage::takeQueryCondition6B(QueryCondition6B &query) {
  const QString address = Edit_Query_StartAddress_6B->text();
  const QString content = Edit_ConditionContent_6B->text();
  if (address.isEmpty() || content.isEmpty()) {
    log_.showInformation(QStringLiteral("Start address or condition is empty!Please input!"));
    return false;
  }
  // The key filter admits A to F, but the address is decimal.
  const std::optional<unsigned> startAddress = decimalValue(address, kMaxQueryAddress);
  if (!startAddress) {
    log_.showInformation(QStringLiteral(
        "Address of Tag Data must be a decimal number from 0 to 223!Please input again!"));
    return false;
  }
  if (Same_6B->isChecked())
    query.condition = 0;
  else if (Different_6B->isChecked())
    query.condition = 1;
  else if (Greater_6B->isChecked())
    query.condition = 2;
  else if (Less_6B->isChecked())
    query.condition = 3;
  else
    query.condition = 0;
  query.startAddress = static_cast<uint8_t>(*startAddress);
  // Only whole bytes typed take part; the rest of the 8 bytes are zeros.
  query.mask = maskOfBytes(static_cast<int>(content.size() / 2));
  std::fill(std::begin(query.content), std::end(query.content), 0);
  getCharStr(content.leftJustified(16, QLatin1Char('0'), true), query.content);
  return true;
}

// One sighting of an ID: its row counts up, or a new row and entry.
void Iso6BPage::enterId6B(const QString &id) {
  targets_.seeId6B(id);
}

void Iso6BPage::setQueryControls6BEnabled(bool reading, bool writing) {
  const bool open = session_.isOpen();
  const bool querying = SpeedButton_Query_6B->isChecked();
  const bool free = open && !reading && !writing;
  SpeedButton_Query_6B->setEnabled(free);
  ComboBox_IntervalTime_6B->setEnabled(free && !querying);
  const bool conditionOpen = free && !querying && Bycondition_6B->isChecked();
  for (QWidget *control : std::initializer_list<QWidget *>{
           GroupBox14, Label34, Label28, Edit_Query_StartAddress_6B, Edit_ConditionContent_6B,
           Less_6B, Different_6B, Same_6B, Greater_6B})
    control->setEnabled(conditionOpen);
  SpeedButton_Query_6B->setText(Byone_6B->isChecked() ? QStringLiteral("Query by one")
                                                      : QStringLiteral("Query by Condition"));
}
