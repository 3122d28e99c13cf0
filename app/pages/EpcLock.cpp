// SPDX-License-Identifier: MIT
// Groups "Set Protect For Reading Or Writing", "Kill Tag", "Write EPC" and
// "Lock Block for User" of the page "EPCC1-G2 Test": changes that stay on
// the tag, each sent once per click.
#include "EpcPage.h"

#include <QButtonGroup>

#include <array>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"

namespace {

// Write EPC takes 1 to 15 words.
constexpr int kMaxNewEpcDigits = 60;

constexpr uint8_t kPermanentlyOpen = 1;
constexpr uint8_t kNever = 3;

QString lockConfirmation(uint8_t action, bool password) {
  if (action == kPermanentlyOpen)
    return password ? QStringLiteral("Set permanently readable and writeable Confirmed?")
                    : QStringLiteral("Set permanently writeable Confirmed?");
  return password ? QStringLiteral("Set never readable and writeable Confirmed?")
                  : QStringLiteral("Set never writeable Confirmed?");
}

}  // namespace

// ProtectArea of SetCardProtect_G2.
uint8_t EpcPage::lockTargetCode() const {
  if (P_Reserve->isChecked()) return AccessCode->isChecked() ? 1 : 0;
  if (P_TID->isChecked()) return 3;
  if (P_User->isChecked()) return 4;
  return 2;  // EPC bank
}

// ProtectMode of SetCardProtect_G2: the password choices lock a password,
// the bank choices a bank.
uint8_t EpcPage::lockActionCode() const {
  const bool password = P_Reserve->isChecked();
  if ((password ? Always : Always2)->isChecked()) return kPermanentlyOpen;
  if ((password ? Proect : Proect2)->isChecked()) return 2;
  if ((password ? AlwaysNot : AlwaysNot2)->isChecked()) return kNever;
  return 0;
}

void EpcPage::connectEpcLock() {
  labelField(Label24, Edit_AccessCode1);
  labelField(Label33, Edit_DestroyCode);
  labelField(Label39, Edit_WriteEPC);
  labelField(Label38, Edit_AccessCode3);
  labelField(Label36, ComboBox_BlockNum);
  labelField(Label37, Edit_AccessCode6);
  // Qt looks for a radio button's exclusive set among all buttons below its
  // parent, nested boxes included: the password lock choices, which share
  // their box with the box of the two passwords, would not exclude each
  // other.
  auto *passwords = new QButtonGroup(this);
  for (QRadioButton *choice : {DestroyCode, AccessCode}) passwords->addButton(choice);
  auto *passwordLocks = new QButtonGroup(this);
  for (QRadioButton *choice : {NoProect, Proect, Always, AlwaysNot})
    passwordLocks->addButton(choice);
  // Created with the page's enabling rules, which it carries.
  Action_SetProtectState->OnExecute = [this](QObject *sender) {
    Action_SetProtectStateExecute(sender);
  };
  Action_DestroyCard = ActionList1->add(QStringLiteral("Action_DestroyCard"));
  Action_DestroyCard->bind(Button_DestroyCard);
  Action_DestroyCard->OnExecute = [this](QObject *sender) { Action_DestroyCardExecute(sender); };
  Action_WriteEPC_G2 = ActionList1->add(QStringLiteral("Action_WriteEPC_G2"));
  Action_WriteEPC_G2->bind(Button_WriteEPC_G2);
  Action_WriteEPC_G2->OnExecute = [this](QObject *sender) { Action_WriteEPC_G2Execute(sender); };
  Action_LockUserBlock_G2 = ActionList1->add(QStringLiteral("Action_LockUserBlock_G2"));
  Action_LockUserBlock_G2->bind(Button_LockUserBlock_G2);
  Action_LockUserBlock_G2->OnExecute = [this](QObject *sender) {
    Action_LockUserBlock_G2Execute(sender);
  };
}

void EpcPage::Action_SetProtectStateExecute(QObject *) {
  if (!takeMask()) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC1, epcLength)) return;
  const uint8_t target = lockTargetCode();
  const uint8_t action = lockActionCode();
  // A permanent lock cannot be undone: ask before the password is even
  // looked at.
  if (action == kPermanentlyOpen || action == kNever) {
    if (Vcl::MessageBox(window(), lockConfirmation(action, P_Reserve->isChecked()),
                        QStringLiteral("Information"), Vcl::Buttons::OkCancel) != QMessageBox::Ok)
      return;
  }
  if (!takePassword(Edit_AccessCode1)) return;
  CmdResult = SetCardProtect_G2(session_.address(), CurEPC, target, action, CurPassword, MaskAdr,
                                MaskLen, MaskFlag, epcLength, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("SetCardProtect"), QStringLiteral("SetProtect"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
}

void EpcPage::Action_DestroyCardExecute(QObject *) {
  if (!takeMask()) return;
  if (Vcl::MessageBox(window(), QStringLiteral("Kill the Tag  Confirmed?"),
                      QStringLiteral("Information"), Vcl::Buttons::OkCancel) != QMessageBox::Ok)
    return;
  if (!takePassword(Edit_DestroyCode,
                    QStringLiteral("Kill Password Less Than 8 digit!Please input again!")))
    return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC3, epcLength)) return;
  CmdResult = DestroyCard_G2(session_.address(), CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                             epcLength, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("DestroyCard"), QStringLiteral("Kill Tag"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(QStringLiteral(" \"Kill Tag\"Command Response=0x00(Kill successfully)"));
}

void EpcPage::Action_WriteEPC_G2Execute(QObject *) {
  if (!takePassword(Edit_AccessCode3)) return;
  // The field holds at most 60 digits; the buffer is sized by that.
  const QString epc = Edit_WriteEPC->text().left(kMaxNewEpcDigits);
  if (epc.size() % 4 != 0) {
    log_.showInformation(QStringLiteral(
        "Please input Data in words in hexadecimal form!\r\nFor example: 1234\u300112345678"));
    return;
  }
  std::array<unsigned char, kMaxNewEpcDigits / 2> newEpc{};
  getCharStr(epc, newEpc.data());
  CmdResult =
      WriteEPC_G2(session_.address(), CurPassword, newEpc.data(),
                  static_cast<uint8_t>(epc.size() / 2), log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("WriteEPC_G2"), QStringLiteral("Write EPC"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Write EPC\"Command Response=0x00(Write EPC successfully)"));
}

void EpcPage::Action_LockUserBlock_G2Execute(QObject *) {
  if (!takeMask()) return;
  if (!takePassword(Edit_AccessCode6)) return;
  uint8_t epcLength = 0;
  if (!takeTargetTag(ComboBox_EPC6, epcLength)) return;
  // The list can be typed into; only its own entries name a block.
  const int entry = ComboBox_BlockNum->findText(ComboBox_BlockNum->currentText());
  if (entry < 0) {
    log_.showInformation(
        QStringLiteral("Address of Tag Data must be an entry of the list!Please input again!"));
    return;
  }
  // Each entry is a pair of words; the block is named by its first word.
  const auto block = static_cast<uint8_t>(2 * entry);
  CmdResult = LockUserBlock_G2(session_.address(), CurEPC, CurPassword, MaskAdr, MaskLen, MaskFlag,
                               block, epcLength, log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("LockUserBlock_G2"), QStringLiteral("Lock User Block"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Lock User Block\"Command Response=0x00(Lock successfully)"));
}
