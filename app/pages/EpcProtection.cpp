// SPDX-License-Identifier: MIT
#include "EpcProtection.h"

#include <initializer_list>

#include "CommandLog.h"
#include "EpcTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"

namespace {

void enableAll(std::initializer_list<QWidget *> controls, bool enabled) {
  // Used by the enabling callbacks to give one state to a set of controls.
  for (QWidget *control : controls) control->setEnabled(enabled);
}

// Creates a named action, binds it to the button and forwards its execution to the group's member
// handler with the sender.
template <typename Group>
void bindAction(Vcl::ActionList *actions, Group *group, const char *name, QAbstractButton *button,
                void (Group::*handler)(QObject *)) {
  Vcl::Action *action = actions->add(QLatin1String(name));
  action->bind(button);
  action->OnExecute = [group, handler](QObject *sender) { (group->*handler)(sender); };
}

}  // namespace

EpcReadProtectGroup::EpcReadProtectGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  ActionList1 = new Vcl::ActionList(this);
  access_.targets().addEpcPicker(ComboBox_EPC4);
  filterHexKeys(Edit_AccessCode4);
  labelField(Label32, Edit_AccessCode4);
  bindAction(ActionList1, this, "Action_SetReadProtect_G2", Button_SetReadProtect_G2,
             &EpcReadProtectGroup::Action_SetReadProtect_G2Execute);
  bindAction(ActionList1, this, "Action_SetMultiReadProtect_G2", Button_SetMultiReadProtect_G2,
             &EpcReadProtectGroup::Action_SetMultiReadProtect_G2Execute);
  bindAction(ActionList1, this, "Action_RemoveReadProtect_G2", Button_RemoveReadProtect_G2,
             &EpcReadProtectGroup::Action_RemoveReadProtect_G2Execute);
  bindAction(ActionList1, this, "Action_CheckReadProtected_G2", Button_CheckReadProtected_G2,
             &EpcReadProtectGroup::Action_CheckReadProtected_G2Execute);
  // The buttons that need no EPC only need an idle reader. The single-tag command and its picker
  // also need a ready tag.
  keepEnabling(ActionList1, this, [this] {
    // The commands without EPC need no listed tag.
    enableAll({this, Label32, Edit_AccessCode4, Button_SetMultiReadProtect_G2,
               Button_RemoveReadProtect_G2, Button_CheckReadProtected_G2},
              access_.idle());
    enableAll({ComboBox_EPC4, Button_SetReadProtect_G2}, access_.tagReady());
  });
}

EpcAlarmGroup::EpcAlarmGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  // Each period calls alarmTick. Only a click that presses SpeedButton_CheckAlarm_G2 starts it.
  Timer_G2_Alarm = new LoopTimer(this, "Timer_G2_Alarm", 200, [this] { alarmTick(); });
  ActionList1 = new Vcl::ActionList(this);
  access_.targets().addEpcPicker(ComboBox_EPC5);
  filterHexKeys(Edit_AccessCode5);
  labelField(Label35, Edit_AccessCode5);
  // The alarm lamp: a 30-pixel circle in the window's own face.
  QFont lampFont = font();
  lampFont.setPixelSize(30);
  Label_Alarm->setFont(lampFont);
  Vcl::makeToggle(SpeedButton_CheckAlarm_G2);
  // Mirrors the watch into the shared state. EpcMemoryGroup holds back its read loop while it is
  // set, just as this group's watch button waits while reading.
  connect(SpeedButton_CheckAlarm_G2, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setWatching(down); });
  Action_SetEASAlarm_G2 = ActionList1->add(QStringLiteral("Action_SetEASAlarm_G2"));
  Action_SetEASAlarm_G2->bind(Button_SetEASAlarm_G2);
  Action_SetEASAlarm_G2->OnExecute = [this](QObject *sender) {
    Action_SetEASAlarm_G2Execute(sender);
  };
  // Only the operator's clicks arrive here, so stop(), which lowers the button from code, prints
  // no "over" line.
  connect(SpeedButton_CheckAlarm_G2, &QPushButton::clicked, this,
          [this] { Action_CheckEASAlarm_G2Execute(SpeedButton_CheckAlarm_G2); });
  keepEnabling(ActionList1, this, [this] {
    // Setting the alarm bit targets a listed tag, so these controls need a ready tag. The watch
    // button itself is only held back by a query or a running read, so a running watch can be
    // stopped.
    enableAll({Label35, Button_SetEASAlarm_G2, ComboBox_EPC5, Edit_AccessCode5, GroupBox24,
               Alarm_G2, NoAlarm_G2},
              access_.tagReady());
    // The running watch can still be stopped.
    enableAll({this, SpeedButton_CheckAlarm_G2},
              access_.open() && !access_.querying() && !access_.reading());
  });
  // Until Alarm_G2 is chosen, a set command clears the alarm bit.
  NoAlarm_G2->setChecked(true);
  // The lamp stays hidden until a tick finds an alarm.
  Label_Alarm->hide();
}

void EpcAlarmGroup::stop() {
  Timer_G2_Alarm->stop();
  SpeedButton_CheckAlarm_G2->setChecked(false);
  // The lamp shows what a running watch saw last, and none runs now.
  Label_Alarm->hide();
}

void EpcReadProtectGroup::Action_SetReadProtect_G2Execute(QObject *) {
  // Checks stop at the first failure: mask, password, then the target tag, which also fills
  // epcLength.
  if (!access_.takeMask()) return;
  if (!access_.takePassword(Edit_AccessCode4)) return;
  uint8_t epcLength = 0;
  if (!access_.takeTargetTag(ComboBox_EPC4, epcLength)) return;
  CmdResult = LibraryCall::await(SetReadProtect_G2, access_.session().address(), access_.epc(),
                                 access_.password(), access_.maskAdr(), access_.maskLen(),
                                 access_.maskFlag(), epcLength, access_.log().tagErrorCode(),
                                 access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("SetReadProtect_G2"),
                          QStringLiteral("Set Single Tag Read Protection"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection\"Command Response=0x00"
                       "Set Single Tag Read Protection successfully"));
}

void EpcReadProtectGroup::Action_SetMultiReadProtect_G2Execute(QObject *) {
  // Takes no mask and no EPC, only the password; the command goes to whichever tag answers.
  if (!access_.takePassword(Edit_AccessCode4)) return;
  CmdResult =
      LibraryCall::await(SetMultiReadProtect_G2, access_.session().address(), access_.password(),
                         access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("SetMultiReadProtect_G2"),
                          QStringLiteral("Set Single Tag Read Protection without EPC"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Set Single Tag Read Protection without EPC\"Command Response=0x00"
                       "(Set Single Tag Read Protection without EPC successfully)"));
}

// Like the multi-tag set, this takes only the password.
void EpcReadProtectGroup::Action_RemoveReadProtect_G2Execute(QObject *) {
  if (!access_.takePassword(Edit_AccessCode4)) return;
  CmdResult =
      LibraryCall::await(RemoveReadProtect_G2, access_.session().address(), access_.password(),
                         access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("RemoveReadProtect_G2"),
                          QStringLiteral("Reset Single Tag Read Protection"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Reset Single Tag Read Protection\"Command Response=0x00"
                       "(Reset Single Tag Read Protection successfully)"));
}

void EpcReadProtectGroup::Action_CheckReadProtected_G2Execute(QObject *) {
  uint8_t state = 0;
  // Needs neither password nor tag. The library fills state with the answer.
  CmdResult = LibraryCall::await(CheckReadProtected_G2, access_.session().address(), &state,
                                 access_.log().tagErrorCode(), access_.session().port());
  // A tag error here goes to the status line only, never into a box.
  access_.log().AddCmdLog(QStringLiteral("CheckReadProtected_G2"),
                          QStringLiteral("Detect Single Tag Read Protection"),
                          static_cast<uint8_t>(CmdResult), -1);
  // On failure only the log entry remains. A state other than 0 or 1 shows no line.
  if (CmdResult != 0) return;
  if (state == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x00"
                       "(Single Tag is unprotected)"));
  else if (state == 1)
    access_.log().showStatusLine(
        QStringLiteral(" \"Detect Single Tag Read Protection\"Command Response=0x01"
                       "(Single Tag is protected)"));
}

void EpcAlarmGroup::Action_SetEASAlarm_G2Execute(QObject *) {
  if (!access_.takeMask()) return;
  if (!access_.takePassword(Edit_AccessCode5)) return;
  uint8_t epcLength = 0;
  if (!access_.takeTargetTag(ComboBox_EPC5, epcLength)) return;
  // The radio choice becomes the flag sent: 1 sets the alarm bit, 0 clears it.
  const bool alarm = Alarm_G2->isChecked();
  CmdResult = LibraryCall::await(SetEASAlarm_G2, access_.session().address(), access_.epc(),
                                 access_.password(), access_.maskAdr(), access_.maskLen(),
                                 access_.maskFlag(), alarm ? 1 : 0, epcLength,
                                 access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("SetEASAlarm_G2"), QStringLiteral("Alarm Setting"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        alarm
            ? QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Set EAS Alarm successfully)")
            : QStringLiteral(" \"Alarm Setting\"Command Response=0x00(Clear EAS "
                             "Alarm successfully)"));
}

void EpcAlarmGroup::Action_CheckEASAlarm_G2Execute(QObject *) {
  // Runs after the click flipped the button, so a pressed button starts the watch and a raised one
  // ends it.
  if (SpeedButton_CheckAlarm_G2->isChecked()) {
    Timer_G2_Alarm->start();
    return;
  }
  Timer_G2_Alarm->stop();
  // A stopped watch shows no lamp, whatever the last tick saw.
  Label_Alarm->hide();
  access_.log().showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
}

void EpcAlarmGroup::alarmTick() {
  {
    // A tick after the button was raised does nothing.
    if (!SpeedButton_CheckAlarm_G2->isChecked()) return;
    CmdResult = LibraryCall::await(CheckEASAlarm_G2, access_.session().address(),
                                   access_.log().tagErrorCode(), access_.session().port());
    // A result of 0 means an alarm was seen and lights the lamp. Any other result puts it out and
    // is only logged, with -1 in place of a tag error code.
    if (CmdResult == 0) {
      access_.log().showStatusLine(
          QStringLiteral(" \"Check EAS Alarm\"Command Response=0x00(EAS alarm detected)"));
      Label_Alarm->show();
    } else {
      // No alarm (no tag, or no tag with the bit) is not an error worth a
      // box: the watch goes on.
      Label_Alarm->hide();
      access_.log().AddCmdLog(QStringLiteral("CheckEASAlarm_G2"), QStringLiteral("Check EAS Alarm"),
                              static_cast<uint8_t>(CmdResult), -1);
    }
    // The operator may have raised the button while the check ran.
    if (!SpeedButton_CheckAlarm_G2->isChecked()) {
      // The click handler already hid the lamp and printed "over", but this tick may have shown it
      // again or written its own line, so both are restored.
      Label_Alarm->hide();
      access_.log().showStatusLine(QStringLiteral(" \"Check EAS Alarm\"over"));
    }
  }
}
