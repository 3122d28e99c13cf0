// SPDX-License-Identifier: MIT
// Groups "Read Protection" and "EAS Alarm" of the page "EPCC1-G2 Test":
// read protection of a listed tag or of whichever tag answers, the EAS
// alarm bit of a listed tag, and the watch for alarms with its lamp.
#include <QTimer>

#include "KorvaneM_DLL_Head.h"
#include "PageHelpers.h"
#include "fKorvanedemomain.h"

// Each of the five protection and alarm actions is registered in ActionList1 under its own name,
// bound to its button, and calls its handler when executed. The alarm watch is not an action:
// SpeedButton_CheckAlarm_G2 is a checkable button, and its clicks and the ticks of Timer_G2_Alarm
// go straight to their handlers.
void TfrmKorvanedemomain::connectEpcProtection() {
  labelField(Label32, Edit_AccessCode4);
  labelField(Label35, Edit_AccessCode5);
  // addAction turns a member-function pointer into the OnExecute callback, so the five
  // registrations below differ only in name, button and handler.
  const auto addAction = [this](const char *name, QAbstractButton *button,
                                void (TfrmKorvanedemomain::*handler)(QObject *)) {
    Vcl::Action *action = ActionList1->add(QLatin1String(name));
    action->bind(button);
    action->OnExecute = [this, handler](QObject *sender) { (this->*handler)(sender); };
    return action;
  };
  Action_SetReadProtect_G2 = addAction("Action_SetReadProtect_G2", Button_SetReadProtect_G2,
                                       &TfrmKorvanedemomain::Action_SetReadProtect_G2Execute);
  Action_SetMultiReadProtect_G2 =
      addAction("Action_SetMultiReadProtect_G2", Button_SetMultiReadProtect_G2,
                &TfrmKorvanedemomain::Action_SetMultiReadProtect_G2Execute);
  Action_RemoveReadProtect_G2 =
      addAction("Action_RemoveReadProtect_G2", Button_RemoveReadProtect_G2,
                &TfrmKorvanedemomain::Action_RemoveReadProtect_G2Execute);
  Action_CheckReadProtected_G2 =
      addAction("Action_CheckReadProtected_G2", Button_CheckReadProtected_G2,
                &TfrmKorvanedemomain::Action_CheckReadProtected_G2Execute);
  Action_SetEASAlarm_G2 = addAction("Action_SetEASAlarm_G2", Button_SetEASAlarm_G2,
                                    &TfrmKorvanedemomain::Action_SetEASAlarm_G2Execute);

  connect(SpeedButton_CheckAlarm_G2, &QPushButton::clicked, this,
          [this] { Action_CheckEASAlarm_G2Execute(SpeedButton_CheckAlarm_G2); });
  connect(Timer_G2_Alarm, &QTimer::timeout, this, [this] { Timer_G2_AlarmTimer(Timer_G2_Alarm); });
}

// The three take steps run in a fixed order, and each can abandon the operation after its own
// message: mask first, then the password from Edit_AccessCode4, then the EPC picked in
// ComboBox_EPC4, which fills CurEPC and epcLength. The library is called only when all three pass.
// The result and tag error code always go to the log, and the status line changes only when
// CmdResult is 0.
void TfrmKorvanedemomain::Action_SetReadProtect_G2Execute(QObject *) {
  if (!takeMask()) return;
  if (!takePassword(Edit_AccessCode4)) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC4, epcLength)) return;
  CmdResult = SetReadProtect_G2(&CurComAdr, CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                                epcLength, &TagErrorCode, CurPortIndex);
  AddCmdLog(QStringLiteral("SetReadProtect_G2"), QStringLiteral("Set Single Tag Read Protection"),
            static_cast<uint8_t>(CmdResult), TagErrorCode);
  if (CmdResult == 0)
    showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection\"Command Response=0x00"
                       "Set Single Tag Read Protection successfully"));
}

// Takes no mask and no target EPC, only the password from the same field as the single-tag
// protect, so the library gets just the reader address, the password and the port.
void TfrmKorvanedemomain::Action_SetMultiReadProtect_G2Execute(QObject *) {
  if (!takePassword(Edit_AccessCode4)) return;
  CmdResult = SetMultiReadProtect_G2(&CurComAdr, CurPassword, &TagErrorCode, CurPortIndex);
  AddCmdLog(QStringLiteral("SetMultiReadProtect_G2"),
            QStringLiteral("Set Single Tag Read Protection without EPC"),
            static_cast<uint8_t>(CmdResult), TagErrorCode);
  if (CmdResult == 0)
    showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection without EPC\"Command Response=0x00"
                       "(Set Single Tag Read Protection without EPC successfully)"));
}

// Like the multi-tag protect, removal needs only the password from Edit_AccessCode4 and names no
// tag.
void TfrmKorvanedemomain::Action_RemoveReadProtect_G2Execute(QObject *) {
  if (!takePassword(Edit_AccessCode4)) return;
  CmdResult = RemoveReadProtect_G2(&CurComAdr, CurPassword, &TagErrorCode, CurPortIndex);
  AddCmdLog(QStringLiteral("RemoveReadProtect_G2"),
            QStringLiteral("Reset Single Tag Read Protection"), static_cast<uint8_t>(CmdResult),
            TagErrorCode);
  if (CmdResult == 0)
    showStatusLine(
        QStringLiteral(" \"Reset Single Tag Read Protection\"Command Response=0x00"
                       "(Reset Single Tag Read Protection successfully)"));
}

// state starts at 0, and it is looked at only when CmdResult is 0. A state other than 0 or 1
// leaves the status line as it was.
void TfrmKorvanedemomain::Action_CheckReadProtected_G2Execute(QObject *) {
  uint8_t state = 0;
  CmdResult = CheckReadProtected_G2(&CurComAdr, &state, &TagErrorCode, CurPortIndex);
  // A tag error here goes to the status line only, never into a box.
  AddCmdLog(QStringLiteral("CheckReadProtected_G2"),
            QStringLiteral("Detect Single Tag Read Protection"), static_cast<uint8_t>(CmdResult),
            -1);
  if (CmdResult != 0) return;
  if (state == 0)
    showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x00"
                       "(Single Tag is unprotected)"));
  else if (state == 1)
    showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x01"
                       "(Single Tag is protected)"));
}

// Uses the same take order as the single-tag read protect, with Edit_AccessCode5 and
// ComboBox_EPC5. The Alarm_G2 check box decides whether 1 (set) or 0 (clear) is sent, and the same
// value picks the success text.
void TfrmKorvanedemomain::Action_SetEASAlarm_G2Execute(QObject *) {
  if (!takeMask()) return;
  if (!takePassword(Edit_AccessCode5)) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC5, epcLength)) return;
  const bool alarm = Alarm_G2->isChecked();
  CmdResult = SetEASAlarm_G2(&CurComAdr, CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                             alarm ? 1 : 0, epcLength, &TagErrorCode, CurPortIndex);
  AddCmdLog(QStringLiteral("SetEASAlarm_G2"), QStringLiteral("Alarm Setting"),
            static_cast<uint8_t>(CmdResult), TagErrorCode);
  if (CmdResult == 0)
    showStatusLine(
        alarm
            ? QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Set EAS Alarm successfully)")
            : QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Clear EAS "
                             "Alarm successfully)"));
}

// Runs after the button has already changed state, so the click is read from isChecked. Checked
// starts the timer, and its ticks do the checking. Unchecked stops the timer, hides the lamp and
// reports the end of the watch.
void TfrmKorvanedemomain::Action_CheckEASAlarm_G2Execute(QObject *) {
  if (SpeedButton_CheckAlarm_G2->isChecked()) {
    Timer_G2_Alarm->start();
    return;
  }
  Timer_G2_Alarm->stop();
  Label_Alarm->hide();
  showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
}

// runLoopTick drops a tick that arrives while an earlier one is still inside, and it clears
// AlarmCheckBusy however this tick ends. The button is checked again before the library call
// because a tick can still arrive after the watch has been switched off.
void TfrmKorvanedemomain::Timer_G2_AlarmTimer(QObject *) {
  runLoopTick(AlarmCheckBusy, [this] {
    if (!SpeedButton_CheckAlarm_G2->isChecked()) return;
    CmdResult = CheckEASAlarm_G2(&CurComAdr, &TagErrorCode, CurPortIndex);
    // A CmdResult of 0 means an alarm was found. The lamp then stays lit until a later tick gets a
    // non-zero result or the watch ends.
    if (CmdResult == 0) {
      showStatusLine(
          QStringLiteral(" \"Check EAS Alarm\"Command Response=0x00(EAS alarm detected)"));
      Label_Alarm->show();
    } else {
      // No alarm (no tag, or no tag with the bit) is not an error worth a
      // box: the watch goes on.
      Label_Alarm->hide();
      // -1 as the error code keeps the failure to the log, as in the read-protection check.
      AddCmdLog(QStringLiteral("CheckEASAlarm_G2"), QStringLiteral("Check EAS Alarm"),
                static_cast<uint8_t>(CmdResult), -1);
    }
    // The operator may have raised the button while the check ran.
    if (!SpeedButton_CheckAlarm_G2->isChecked()) {
      // This tick may have lit the lamp after the stop handler hid it, so it is hidden again here.
      Label_Alarm->hide();
      showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
    }
  });
}
