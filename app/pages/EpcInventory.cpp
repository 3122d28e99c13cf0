// SPDX-License-Identifier: MIT
#include "EpcInventory.h"

#include <algorithm>
#include <array>

#include "CommandLog.h"
#include "EpcTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "SightingList.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "korvane_domain.h"

namespace {

// The buffer the group hands to Inventory_G2.
constexpr size_t kEpcListBufferSize = 5000;

}  // namespace

// Builds the query group. A 50 ms loop timer drives inventoryTick, and the toggle button's state
// is passed to access_ as its querying flag. The enabling rule keeps querying apart from reading
// and watching.
EpcInventoryGroup::EpcInventoryGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  Timer_Test_ = new LoopTimer(this, "Timer_Test_", 50, [this] { inventoryTick(); });
  ActionList1 = new Vcl::ActionList(this);
  labelField(Label25, ComboBox_IntervalTime);
  Vcl::makeToggle(SpeedButton_Query);
  connect(SpeedButton_Query, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setQuerying(down); });

  Action_OpenTestMode = ActionList1->add(QStringLiteral("Action_OpenTestMode"));
  Action_OpenTestMode->bind(SpeedButton_Query);
  Action_OpenTestMode->OnExecute = [this](QObject *sender) { Action_OpenTestModeExecute(sender); };
  Action_Inventory = ActionList1->add(QStringLiteral("Action_Inventory"));
  // This action has no button; executing it calls the loop timer's tick.
  Action_Inventory->OnExecute = [this](QObject *) { Timer_Test_->tick(); };
  // Only the operator's choices change the interval: the list's filling at
  // start-up leaves the window's 50 ms.
  connect(ComboBox_IntervalTime, &QComboBox::activated, this,
          [this] { ComboBox_IntervalTimeChange(ComboBox_IntervalTime); });
  connect(ComboBox_IntervalTime->lineEdit(), &QLineEdit::textEdited, this,
          [this] { ComboBox_IntervalTimeChange(ComboBox_IntervalTime); });
  // Querying is allowed only with the port open and access_ neither reading nor watching. The
  // interval can be changed only while access_ is idle.
  keepEnabling(ActionList1, this, [this] {
    SpeedButton_Query->setEnabled(access_.open() && !access_.reading() && !access_.watching());
    ComboBox_IntervalTime->setEnabled(access_.idle());
  });

  // Gives the 27 entries 40ms, 50ms, ... 300ms. Index 1 is "50ms", which matches the timer's
  // starting interval.
  for (int n = 40; n <= 300; n += 10)
    ComboBox_IntervalTime->addItem(QString::number(n) + QStringLiteral("ms"));
  ComboBox_IntervalTime->setCurrentIndex(1);
}

void EpcInventoryGroup::stop() {
  Timer_Test_->stop();
  SpeedButton_Query->setChecked(false);
}

// The toggle has already flipped when this runs. Unchecked logs "Exit Query" with result 0 and
// stops the loop. Checked empties the EPC list, starts the loop and switches the mask off.
void EpcInventoryGroup::Action_OpenTestModeExecute(QObject *) {
  if (!SpeedButton_Query->isChecked()) {
    access_.log().AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Exit Query"), 0, -1);
    Timer_Test_->stop();
    return;
  }
  access_.targets().clearEpcs();  // and with it the pickers' entries
  Timer_Test_->start();
  access_.switchMaskOff();
}

void EpcInventoryGroup::inventoryTick() {
  // A fresh zeroed 5000-byte buffer is used for each tick.
  std::array<unsigned char, kEpcListBufferSize> buffer{};
  int totalLength = 0;
  int tagCount = 0;
  Session &session = access_.session();
  CmdResult = LibraryCall::await(Inventory_G2, session.address(), buffer.data(), &totalLength,
                                 &tagCount, session.port());
  // Records are parsed for any result that isInventoryOutcomeG2 accepts. The logging below tests
  // CmdResult != 0 on its own.
  if (korvane::domain::isInventoryOutcomeG2(CmdResult)) {
    // The reported length is held to 0..5000 before the records are walked; for example, 6000
    // becomes 5000 and -4 becomes 0.
    totalLength = std::clamp(totalLength, 0, static_cast<int>(buffer.size()));
    forEachEpcRecord(buffer.data(), totalLength, tagCount, [this](const EpcRecord &record) {
      // Each EPC's bytes become hex text and are passed with their byte length to seeEpc.
      access_.targets().seeEpc(getHexStr(getStr(record.epc, record.length)), record.length);
    });
  }
  // Logged only while the loop still runs, so a tick that finds the timer stopped adds nothing to
  // the log.
  if (Timer_Test_->isActive() && CmdResult != 0)
    access_.log().AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query Tag"),
                            static_cast<uint8_t>(CmdResult), -1);
}

// The timer takes the milliseconds that queryIntervalMs reads from the picked or typed entry.
void EpcInventoryGroup::ComboBox_IntervalTimeChange(QObject *) {
  Timer_Test_->setInterval(queryIntervalMs(ComboBox_IntervalTime));
}
