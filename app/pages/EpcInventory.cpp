// SPDX-License-Identifier: MIT
// Page "EPCC1-G2 Test", its base: the repeated inventory ("Query Tag"), the
// list of EPCs with the six pickers through which the other groups name
// their tag, the rules that turn mask, password and picker into library
// arguments, and the page's enabling rules.
#include "EpcPage.h"

#include <QHeaderView>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "SightingList.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "korvane_domain.h"

namespace {

// The buffer the page hands to Inventory_G2.
constexpr size_t kEpcListBufferSize = 5000;

}  // namespace

void EpcPage::connectEpcInventory() {
  targets_.showEpcs(ListView_EPC, {ComboBox_EPC1, ComboBox_EPC2, ComboBox_EPC3, ComboBox_EPC4,
                                   ComboBox_EPC5, ComboBox_EPC6});
  ListView_EPC->setAccessibleName(GroupBox11->title());
  labelField(Label25, ComboBox_IntervalTime);
  labelField(Label42, Edit2);
  labelField(Label43, Edit3);
  ListView_EPC->setColumnWidth(1, 280);
  ListView_EPC->setColumnWidth(2, 70);

  Action_OpenTestMode = ActionList1->add(QStringLiteral("Action_OpenTestMode"));
  Action_OpenTestMode->bind(SpeedButton_Query);
  Action_OpenTestMode->OnExecute = [this](QObject *sender) { Action_OpenTestModeExecute(sender); };
  Action_Inventory = ActionList1->add(QStringLiteral("Action_Inventory"));
  Action_Inventory->OnExecute = [this](QObject *) { Timer_Test_->tick(); };
  // Only the operator's choices change the interval: the list's filling at
  // start-up leaves the window's 50 ms.
  connect(ComboBox_IntervalTime, &QComboBox::activated, this,
          [this] { ComboBox_IntervalTimeChange(ComboBox_IntervalTime); });
  connect(ComboBox_IntervalTime->lineEdit(), &QLineEdit::textEdited, this,
          [this] { ComboBox_IntervalTimeChange(ComboBox_IntervalTime); });

  // The page's enabling rules run with the action of "Set Protect", which
  // is on the page and so visible exactly while the page is shown.
  Action_SetProtectState = ActionList1->add(QStringLiteral("Action_SetProtectState"));
  Action_SetProtectState->bind(Button_SetProtectState);
  Action_SetProtectState->OnUpdate = [this](QObject *sender) {
    Action_SetProtectStateUpdate(sender);
  };
}

void EpcPage::Action_OpenTestModeExecute(QObject *) {
  if (!SpeedButton_Query->isChecked()) {
    log_.AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Exit Query"), 0, -1);
    Timer_Test_->stop();
    return;
  }
  targets_.clearEpcs();  // and with it the pickers' entries
  Timer_Test_->start();
  CheckBox1->setChecked(false);
}

void EpcPage::inventoryTick() {
  std::array<unsigned char, kEpcListBufferSize> buffer{};
  int totalLength = 0;
  int tagCount = 0;
  CmdResult =
      Inventory_G2(session_.address(), buffer.data(), &totalLength, &tagCount, session_.port());
  if (korvane::domain::isInventoryOutcomeG2(CmdResult)) {
    totalLength = std::clamp(totalLength, 0, static_cast<int>(buffer.size()));
    forEachEpcRecord(buffer.data(), totalLength, tagCount, [this](const EpcRecord &record) {
      targets_.seeEpc(getHexStr(getStr(record.epc, record.length)), record.length);
    });
  }
  if (Timer_Test_->isActive() && CmdResult != 0)
    log_.AddCmdLog(QStringLiteral("Inventory"), QStringLiteral("Query Tag"),
                   static_cast<uint8_t>(CmdResult), -1);
}

void EpcPage::ComboBox_IntervalTimeChange(QObject *) {
  Timer_Test_->setInterval(queryIntervalMs(ComboBox_IntervalTime));
}

void EpcPage::Action_SetProtectStateUpdate(QObject *) {
  const bool open = session_.isOpen();
  const bool querying = SpeedButton_Query->isChecked();
  const bool reading = SpeedButton_Read_G2->isChecked();
  const bool watching = SpeedButton_CheckAlarm_G2->isChecked();
  const bool listed = targets_.epcCount() > 0;
  const bool idle = open && !querying && !reading && !watching;
  const bool tagReady = idle && listed;

  struct Rule {
    bool enabled;
    std::initializer_list<QWidget *> controls;
  };
  const Rule rules[] = {
      {open && !reading && !watching, {SpeedButton_Query}},
      {idle,
       {ComboBox_IntervalTime,
        // Write EPC and the read-protection commands without EPC need no
        // listed tag.
        GroupBox23, Label38, Label39, Edit_AccessCode3, Button_WriteEPC_G2, Edit_WriteEPC,
        GroupBox20, Label32, Edit_AccessCode4, Button_SetMultiReadProtect_G2,
        Button_RemoveReadProtect_G2, Button_CheckReadProtected_G2}},
      {tagReady,
       {// Set Protect
        GroupBox5, Label24, ComboBox_EPC1, GroupBox18, Edit_AccessCode1, GroupBox1, P_Reserve,
        P_EPC, P_TID, P_User, Button_SetProtectState,
        // Kill Tag
        GroupBox9, Label33, Edit_DestroyCode, ComboBox_EPC3, Button_DestroyCard,
        // Read, write, block erase and the mask
        Label9, Label18, Label19, Label20, ComboBox_EPC2, Edit_AccessCode2, Edit_WriteData,
        Edit_WordPtr, Edit_Len, CheckBox1, GroupBox6, C_Reserve, C_EPC, C_TID, C_User,
        Button_DataWrite, Button_BlockErase, Button_writeblock,
        // Read protection of a listed tag
        ComboBox_EPC4, Button_SetReadProtect_G2,
        // Alarm setting
        Label35, Button_SetEASAlarm_G2, ComboBox_EPC5, Edit_AccessCode5, GroupBox24, Alarm_G2,
        NoAlarm_G2,
        // User-block lock
        GroupBox22, Label36, Label37, Button_LockUserBlock_G2, ComboBox_BlockNum, ComboBox_EPC6,
        Edit_AccessCode6}},
      // Password areas and bank areas have their own lock choices.
      {tagReady && P_Reserve->isChecked(),
       {DestroyCode, AccessCode, NoProect, Proect, Always, AlwaysNot}},
      {tagReady && !P_Reserve->isChecked(), {NoProect2, Proect2, Always2, AlwaysNot2}},
      // The running read loop can still be stopped, the alarm watch too.
      {open && !querying && listed && !watching,
       {GroupBox10, SpeedButton_Read_G2, Memo_DataShow, Button16}},
      {open && !querying && !reading, {GroupBox21, SpeedButton_CheckAlarm_G2}},
      {CheckBox1->isChecked(), {Edit2, Edit3}},
  };
  for (const Rule &rule : rules)
    for (QWidget *control : rule.controls) control->setEnabled(rule.enabled);
}

bool EpcPage::takeMask() {
  // A mask that is off is not looked at: whatever its fields hold, the
  // command goes without it.
  if (!CheckBox1->isChecked()) {
    MaskFlag = 0;
    MaskAdr = 0;
    MaskLen = 0;
    return true;
  }
  if (Edit2->text().isEmpty() || Edit3->text().isEmpty()) {
    log_.showInformation(QStringLiteral("Maskadr or MaskLen is empty!Please input!"));
    return false;
  }
  // The mask fields take any text; only numbers reach the reader.
  const std::optional<unsigned> address = hexValue(Edit2->text());
  const std::optional<unsigned> length = hexValue(Edit3->text());
  if (!address || !length) {
    log_.showInformation(
        QStringLiteral("Maskadr or MaskLen is not a hexadecimal number!Please input again!"));
    return false;
  }
  MaskFlag = 1;
  MaskAdr = static_cast<uint8_t>(*address);
  MaskLen = static_cast<uint8_t>(*length);
  return true;
}

bool EpcPage::takePassword(const QLineEdit *field, const QString &tooShortMessage) {
  if (field->text().size() < 8) {
    log_.showInformation(tooShortMessage);
    return false;
  }
  getCharStr(field->text(), CurPassword);
  return true;
}

bool EpcPage::takeTargetTag(const QComboBox *picker, uint8_t &epcLength) {
  const QString epc = picker->currentText();
  // The list shows whatever the reader reports; only an EPC that fits
  // CurEPC can be named in a command.
  if (epc.size() / 2 > kCurEpcSize) {
    log_.showInformation(
        QStringLiteral("The EPC is longer than %1 bytes!This tag cannot be operated!")
            .arg(kCurEpcSize));
    return false;
  }
  getCharStr(epc, CurEPC);
  epcLength = static_cast<uint8_t>(epc.size() / 2);
  return true;
}
