// SPDX-License-Identifier: MIT
// Groups "Read Protection" and "EAS Alarm" of the page "EPCC1-G2 Test":
// read protection of a listed tag or of whichever tag answers, the EAS
// alarm bit of a listed tag, and the watch for alarms with its lamp.
#include "EpcPage.h"

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"

void EpcPage::connectEpcProtection() {
  labelField(Label32, Edit_AccessCode4);
  labelField(Label35, Edit_AccessCode5);
  const auto addAction = [this](const char *name, QAbstractButton *button,
                                void (EpcPage::*handler)(QObject *)) {
    Vcl::Action *action = ActionList1->add(QLatin1String(name));
    action->bind(button);
    action->OnExecute = [this, handler](QObject *sender) { (this->*handler)(sender); };
    return action;
  };
  Action_SetReadProtect_G2 = addAction("Action_SetReadProtect_G2", Button_SetReadProtect_G2,
                                       &EpcPage::Action_SetReadProtect_G2Execute);
  Action_SetMultiReadProtect_G2 =
      addAction("Action_SetMultiReadProtect_G2", Button_SetMultiReadProtect_G2,
                &EpcPage::Action_SetMultiReadProtect_G2Execute);
  Action_RemoveReadProtect_G2 =
      addAction("Action_RemoveReadProtect_G2", Button_RemoveReadProtect_G2,
                &EpcPage::Action_RemoveReadProtect_G2Execute);
  Action_CheckReadProtected_G2 =
      addAction("Action_CheckReadProtected_G2", Button_CheckReadProtected_G2,
                &EpcPage::Action_CheckReadProtected_G2Execute);
  Action_SetEASAlarm_G2 = addAction("Action_SetEASAlarm_G2", Button_SetEASAlarm_G2,
                                    &EpcPage::Action_SetEASAlarm_G2Execute);

  connect(SpeedButton_CheckAlarm_G2, &QPushButton::clicked, this,
          [this] { Action_CheckEASAlarm_G2Execute(SpeedButton_CheckAlarm_G2); });
}

void EpcPage::Action_SetReadProtect_G2Execute(QObject *) {
  if (!takeMask()) return;
  if (!takePassword(Edit_AccessCode4)) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC4, epcLength)) return;
  CmdResult = SetReadProtect_G2(session_.address(), CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                                epcLength, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("SetReadProtect_G2"),
                 QStringLiteral("Set Single Tag Read Protection"), static_cast<uint8_t>(CmdResult),
                 *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection\"Command Response=0x00"
                       "Set Single Tag Read Protection successfully"));
}

void EpcPage::Action_SetMultiReadProtect_G2Execute(QObject *) {
  if (!takePassword(Edit_AccessCode4)) return;
  CmdResult =
      SetMultiReadProtect_G2(session_.address(), CurPassword, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("SetMultiReadProtect_G2"),
                 QStringLiteral("Set Single Tag Read Protection without EPC"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection without EPC\"Command Response=0x00"
                       "(Set Single Tag Read Protection without EPC successfully)"));
}

void EpcPage::Action_RemoveReadProtect_G2Execute(QObject *) {
  if (!takePassword(Edit_AccessCode4)) return;
  CmdResult =
      RemoveReadProtect_G2(session_.address(), CurPassword, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("RemoveReadProtect_G2"),
                 QStringLiteral("Reset Single Tag Read Protection"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Reset Single Tag Read Protection\"Command Response=0x00"
                       "(Reset Single Tag Read Protection successfully)"));
}

void EpcPage::Action_CheckReadProtected_G2Execute(QObject *) {
  uint8_t state = 0;
  CmdResult =
      CheckReadProtected_G2(session_.address(), &state, log_.tagErrorCode(), session_.port());
  // A tag error here goes to the status line only, never into a box.
  log_.AddCmdLog(QStringLiteral("CheckReadProtected_G2"),
                 QStringLiteral("Detect Single Tag Read Protection"),
                 static_cast<uint8_t>(CmdResult), -1);
  if (CmdResult != 0) return;
  if (state == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x00"
                       "(Single Tag is unprotected)"));
  else if (state == 1)
    log_.showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x01"
                       "(Single Tag is protected)"));
}

void EpcPage::Action_SetEASAlarm_G2Execute(QObject *) {
  if (!takeMask()) return;
  if (!takePassword(Edit_AccessCode5)) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC5, epcLength)) return;
  const bool alarm = Alarm_G2->isChecked();
  CmdResult = SetEASAlarm_G2(session_.address(), CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                             alarm ? 1 : 0, epcLength, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("SetEASAlarm_G2"), QStringLiteral("Alarm Setting"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        alarm
            ? QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Set EAS Alarm successfully)")
            : QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Clear EAS "
                             "Alarm successfully)"));
}

void EpcPage::Action_CheckEASAlarm_G2Execute(QObject *) {
  if (SpeedButton_CheckAlarm_G2->isChecked()) {
    Timer_G2_Alarm->start();
    return;
  }
  Timer_G2_Alarm->stop();
  Label_Alarm->hide();
  log_.showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
}

void EpcPage::alarmTick() {
  {
    if (!SpeedButton_CheckAlarm_G2->isChecked()) return;
    CmdResult = CheckEASAlarm_G2(session_.address(), log_.tagErrorCode(), session_.port());
    if (CmdResult == 0) {
      log_.showStatusLine(
          QStringLiteral(" \"Check EAS Alarm\"Command Response=0x00(EAS alarm detected)"));
      Label_Alarm->show();
    } else {
      // No alarm (no tag, or no tag with the bit) is not an error worth a
      // box: the watch goes on.
      Label_Alarm->hide();
      log_.AddCmdLog(QStringLiteral("CheckEASAlarm_G2"), QStringLiteral("Check EAS Alarm"),
                     static_cast<uint8_t>(CmdResult), -1);
    }
    // The operator may have raised the button while the check ran.
    if (!SpeedButton_CheckAlarm_G2->isChecked()) {
      Label_Alarm->hide();
      log_.showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
    }
  }
}
