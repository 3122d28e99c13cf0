// SPDX-License-Identifier: MIT
#include "Iso6BInventory.h"

#include <algorithm>
#include <array>

#include "CommandLog.h"
#include "Iso6BTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "korvane_domain.h"

namespace {

// What inventory2_6B may hand over: 255 IDs of 8 bytes.
constexpr int kMaxIds = 255;
// The ID list buffer holds kMaxIds times kIdSize, 2040 bytes.
constexpr int kIdSize = 8;  // bytes of an ID

}  // namespace

Iso6BInventoryGroup::Iso6BInventoryGroup(Iso6BTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  // Each tick runs inventoryTick; 50 matches the list entry chosen below.
  Timer_Test_6B = new LoopTimer(this, "Timer_Test_6B", 50, [this] { inventoryTick(); });
  ActionList1 = new Vcl::ActionList(this);
  labelField(Label27, ComboBox_IntervalTime_6B);
  Vcl::makeToggle(SpeedButton_Query_6B);
  connect(SpeedButton_Query_6B, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setQuerying(down); });
  connect(Bycondition_6B, &QAbstractButton::toggled, this,
          [this](bool on) { access_.setByCondition(on); });

  Action_Query_6B = ActionList1->add(QStringLiteral("Action_Query_6B"));
  Action_Query_6B->bind(SpeedButton_Query_6B);
  Action_Query_6B->OnExecute = [this](QObject *sender) { Action_Query_6BExecute(sender); };
  // Only the operator's choices change the interval: the list's filling at
  // start-up leaves the window's 50 ms.
  connect(ComboBox_IntervalTime_6B, &QComboBox::activated, this,
          [this] { ComboBox_IntervalTime_6BChange(ComboBox_IntervalTime_6B); });
  connect(ComboBox_IntervalTime_6B->lineEdit(), &QLineEdit::textEdited, this,
          [this] { ComboBox_IntervalTime_6BChange(ComboBox_IntervalTime_6B); });
  keepEnabling(ActionList1, this, [this] {
    // The query is refused while a read or write loop runs, and its interval is fixed while it
    // queries.
    const bool free = access_.open() && !access_.reading() && !access_.writing();
    SpeedButton_Query_6B->setEnabled(free);
    ComboBox_IntervalTime_6B->setEnabled(free && !access_.querying());
    SpeedButton_Query_6B->setText(Byone_6B->isChecked() ? QStringLiteral("Query by one")
                                                        : QStringLiteral("Query by Condition"));
  });

  // The list runs from 40ms to 300ms in steps of 10: 27 entries, of which index 1 is 50ms, the
  // timer's starting interval.
  for (int n = 40; n <= 300; n += 10)
    ComboBox_IntervalTime_6B->addItem(QString::number(n) + QStringLiteral("ms"));
  ComboBox_IntervalTime_6B->setCurrentIndex(1);
  Byone_6B->setChecked(true);
}

void Iso6BInventoryGroup::stop() {
  Timer_Test_6B->stop();
  SpeedButton_Query_6B->setChecked(false);
}

void Iso6BInventoryGroup::Action_Query_6BExecute(QObject *) {
  // A released button ends the query: the log gets an exit line with result 0 and the timer stops.
  if (!SpeedButton_Query_6B->isChecked()) {
    access_.log().AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Exit query"), 0, -1);
    Timer_Test_6B->stop();
    return;
  }
  QueryCondition6B query;
  // A condition that cannot be sent keeps the query from starting; querying by one needs no input.
  if (Bycondition_6B->isChecked() && !access_.takeQueryCondition6B(query)) {
    SpeedButton_Query_6B->setChecked(false);
    return;
  }
  Timer_Test_6B->start();
  // Each new query starts from an empty list, so the rows count only this run's sightings.
  access_.targets().clearIds6B();  // and with it the entries of ComboBox_ID1_6B
}

void Iso6BInventoryGroup::inventoryTick() {
  {
    const bool byOne = Byone_6B->isChecked();
    // Query by one wins when both radio buttons read checked; if neither is checked, a tick sends
    // nothing.
    const bool byCondition = !byOne && Bycondition_6B->isChecked();
    if (byOne) {
      std::array<unsigned char, kIdSize> id{};
      CmdResult = LibraryCall::await(Inventory_6B, access_.session().address(), id.data(),
                                     access_.session().port());
      if (CmdResult == 0) enterId6B(getHexStr(getStr(id.data(), kIdSize)));
    } else if (byCondition) {
      QueryCondition6B query;
      // The condition group is fixed while the query runs, but the mode may
      // have been switched to a condition typed earlier.
      if (!access_.takeQueryCondition6B(query)) {
        SpeedButton_Query_6B->setChecked(false);
        Timer_Test_6B->stop();
        return;
      }
      std::array<unsigned char, kMaxIds * kIdSize> idList{};
      int idCount = 0;
      CmdResult = LibraryCall::await(inventory2_6B, access_.session().address(), query.condition,
                                     query.startAddress, query.mask, query.content, idList.data(),
                                     &idCount, access_.session().port());
      // The list is read only for results that isInventoryOutcome6B accepts.
      if (korvane::domain::isInventoryOutcome6B(CmdResult)) {
        // The count is clamped to 0..255 before use: idCount 3 gives 24 bytes and three IDs, a
        // negative count gives none, and 300 gives only 255.
        const QByteArray ids = getStr(idList.data(), std::clamp(idCount, 0, kMaxIds) * kIdSize);
        for (qsizetype at = 0; at + kIdSize <= ids.size(); at += kIdSize)
          enterId6B(getHexStr(ids.mid(at, kIdSize)));
      }
    }

    // Once the timer is no longer active, this tick reports nothing.
    if (!Timer_Test_6B->isActive()) return;
    const auto result = static_cast<uint8_t>(CmdResult);
    // By condition, only non-zero results reach the log. By one, 0xFB and 0 go to the status line
    // with the texts below, and any other result goes to the log.
    if (byCondition && result != 0) {
      access_.log().AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query tag"), result, -1);
    } else if (byOne) {
      if (result == 0xFB)
        access_.log().showStatusLine(
            QStringLiteral(" \"Query Tag\"Command Response=0xFB(No Tag Operable)"));
      else if (result == 0)
        access_.log().showStatusLine(
            QStringLiteral(" \"Query Tag\"Command Response=0x00(Find a Tag)"));
      else
        access_.log().AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query Tag"), result,
                                -1);
    }
    // 0xEE adds its own status line in either mode, after any log entry made above.
    if ((byOne || byCondition) && result == 0xEE)
      access_.log().showStatusLine(
          QStringLiteral(" \"Query Tag\"Command Response=0xee(Response Command Error)"));
  }
}

void Iso6BInventoryGroup::ComboBox_IntervalTime_6BChange(QObject *) {
  // queryIntervalMs reads the interval from the list's text, whether picked or typed.
  Timer_Test_6B->setInterval(queryIntervalMs(ComboBox_IntervalTime_6B));
}

// One sighting of an ID: its row counts up, or a new row and entry.
void Iso6BInventoryGroup::enterId6B(const QString &id) {
  // All sightings go through TagTargets, which holds the list the page shows and the picker of the
  // data group.
  access_.targets().seeId6B(id);
}
