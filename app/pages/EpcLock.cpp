// SPDX-License-Identifier: MIT
#include "EpcLock.h"

#include <QButtonGroup>

#include <array>
#include <initializer_list>

#include "CommandLog.h"
#include "EpcTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"

namespace {

// Write EPC takes 1 to 15 words.
constexpr int kMaxNewEpcDigits = 60;

// ProtectMode codes for SetCardProtect_G2. 1 and 3 are the permanent choices that lockConfirmation
// words and that need the operator's OK. lockActionCode returns 2 for Proect/Proect2 and 0
// otherwise.
constexpr uint8_t kPermanentlyOpen = 1;
constexpr uint8_t kNever = 3;

// Called only for codes 1 and 3: 1 gives the "permanently" wording and anything else "never".
// password picks the readable-and-writeable text for a password and the writeable-only text for a
// bank.
QString lockConfirmation(uint8_t action, bool password) {
  if (action == kPermanentlyOpen)
    return password ? QStringLiteral("Set permanently readable and writeable Confirmed?")
                    : QStringLiteral("Set permanently writeable Confirmed?");
  return password ? QStringLiteral("Set never readable and writeable Confirmed?")
                  : QStringLiteral("Set never writeable Confirmed?");
}

}  // namespace

namespace {

// Sets one enabled state on every listed control. The enabling rules below use it to switch whole
// sets of controls at once.
void enableAll(std::initializer_list<QWidget *> controls, bool enabled) {
  for (QWidget *control : controls) control->setEnabled(enabled);
}

}  // namespace

// Registers ComboBox_EPC1 with access_'s targets, so the inventory's EPCs become its entries. The
// password field accepts only hex keys.
EpcProtectGroup::EpcProtectGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  ActionList1 = new Vcl::ActionList(this);
  access_.targets().addEpcPicker(ComboBox_EPC1);
  filterHexKeys(Edit_AccessCode1);
  labelField(Label24, Edit_AccessCode1);
  // Qt looks for a radio button's exclusive set among all buttons below its
  // parent, nested boxes included: the password lock choices, which share
  // their box with the box of the two passwords, would not exclude each
  // other.
  auto *passwords = new QButtonGroup(this);
  for (QRadioButton *choice : {DestroyCode, AccessCode}) passwords->addButton(choice);
  auto *passwordLocks = new QButtonGroup(this);
  for (QRadioButton *choice : {NoProect, Proect, Always, AlwaysNot})
    passwordLocks->addButton(choice);
  Action_SetProtectState = ActionList1->add(QStringLiteral("Action_SetProtectState"));
  Action_SetProtectState->bind(Button_SetProtectState);
  Action_SetProtectState->OnExecute = [this](QObject *sender) {
    Action_SetProtectStateExecute(sender);
  };
  // The group, the tag picker, the password field and the area radios follow tagReady. Of the two
  // sets of lock choices, P_Reserve decides which one is enabled, so at most one set can be used
  // at a time.
  keepEnabling(ActionList1, this, [this] {
    const bool tagReady = access_.tagReady();
    enableAll({this, Label24, ComboBox_EPC1, GroupBox18, Edit_AccessCode1, GroupBox1, P_Reserve,
               P_EPC, P_TID, P_User, Button_SetProtectState},
              tagReady);
    // Password areas and bank areas have their own lock choices.
    enableAll({DestroyCode, AccessCode, NoProect, Proect, Always, AlwaysNot},
              tagReady && P_Reserve->isChecked());
    enableAll({NoProect2, Proect2, Always2, AlwaysNot2}, tagReady && !P_Reserve->isChecked());
  });
  // Default selection: EPC bank, kill password and the first lock choice in both sets. This gives
  // ProtectArea 2 and ProtectMode 0.
  for (QRadioButton *radio : {P_EPC, DestroyCode, NoProect, NoProect2}) radio->setChecked(true);
}

// ProtectArea of SetCardProtect_G2.
uint8_t EpcProtectGroup::lockTargetCode() const {
  // With P_Reserve checked, AccessCode gives 1 and DestroyCode 0. Otherwise TID gives 3, User
  // gives 4, and P_EPC or no choice gives 2.
  if (P_Reserve->isChecked()) return AccessCode->isChecked() ? 1 : 0;
  if (P_TID->isChecked()) return 3;
  if (P_User->isChecked()) return 4;
  return 2;  // EPC bank
}

// ProtectMode of SetCardProtect_G2: the password choices lock a password,
// the bank choices a bank.
uint8_t EpcProtectGroup::lockActionCode() const {
  const bool password = P_Reserve->isChecked();
  // The set read depends on P_Reserve. For example, P_Reserve with Always gives 1, and P_EPC with
  // AlwaysNot2 gives 3. No checked choice, or NoProect/NoProect2, gives 0.
  if ((password ? Always : Always2)->isChecked()) return kPermanentlyOpen;
  if ((password ? Proect : Proect2)->isChecked()) return 2;
  if ((password ? AlwaysNot : AlwaysNot2)->isChecked()) return kNever;
  return 0;
}

// Order: mask, then target tag, then both codes, then confirmation for a permanent action, then
// password. A cancelled confirmation sends nothing, even though mask and target have already been
// taken. Success shows no status line; only the log records the result.
void EpcProtectGroup::Action_SetProtectStateExecute(QObject *) {
  if (!access_.takeMask()) return;
  uint8_t epcLength = 0;
  if (!access_.takeTargetTag(ComboBox_EPC1, epcLength)) return;
  const uint8_t target = lockTargetCode();
  const uint8_t action = lockActionCode();
  // A permanent lock cannot be undone: ask before the password is even
  // looked at.
  if (action == kPermanentlyOpen || action == kNever) {
    if (Vcl::MessageBox(window(), lockConfirmation(action, P_Reserve->isChecked()),
                        QStringLiteral("Information"), Vcl::Buttons::OkCancel) != QMessageBox::Ok)
      return;
  }
  if (!access_.takePassword(Edit_AccessCode1)) return;
  CmdResult = LibraryCall::await(SetCardProtect_G2, access_.session().address(), access_.epc(),
                                 target, action, access_.password(), access_.maskAdr(),
                                 access_.maskLen(), access_.maskFlag(), epcLength,
                                 access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("SetCardProtect"), QStringLiteral("SetProtect"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
}

// Registers ComboBox_EPC3 as an EPC picker. The whole group follows tagReady.
EpcKillGroup::EpcKillGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  ActionList1 = new Vcl::ActionList(this);
  access_.targets().addEpcPicker(ComboBox_EPC3);
  filterHexKeys(Edit_DestroyCode);
  labelField(Label33, Edit_DestroyCode);
  Action_DestroyCard = ActionList1->add(QStringLiteral("Action_DestroyCard"));
  Action_DestroyCard->bind(Button_DestroyCard);
  Action_DestroyCard->OnExecute = [this](QObject *sender) { Action_DestroyCardExecute(sender); };
  keepEnabling(ActionList1, this, [this] {
    enableAll({this, Label33, Edit_DestroyCode, ComboBox_EPC3, Button_DestroyCard},
              access_.tagReady());
  });
}

// The kill confirmation comes right after the mask and before the password and target. The
// too-short text names the kill password instead of the access password.
void EpcKillGroup::Action_DestroyCardExecute(QObject *) {
  if (!access_.takeMask()) return;
  if (Vcl::MessageBox(window(), QStringLiteral("Kill the Tag  Confirmed?"),
                      QStringLiteral("Information"), Vcl::Buttons::OkCancel) != QMessageBox::Ok)
    return;
  if (!access_.takePassword(Edit_DestroyCode,
                            QStringLiteral("Kill Password Less Than 8 digit!Please input again!")))
    return;
  uint8_t epcLength = 0;
  if (!access_.takeTargetTag(ComboBox_EPC3, epcLength)) return;
  CmdResult = LibraryCall::await(DestroyCard_G2, access_.session().address(), access_.epc(),
                                 access_.password(), access_.maskAdr(), access_.maskLen(),
                                 access_.maskFlag(), epcLength, access_.log().tagErrorCode(),
                                 access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("DestroyCard"), QStringLiteral("Kill Tag"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Kill Tag\"Command Response=0x00(Kill successfully)"));
}

EpcWriteEpcGroup::EpcWriteEpcGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  ActionList1 = new Vcl::ActionList(this);
  for (QLineEdit *edit : {Edit_AccessCode3, Edit_WriteEPC}) filterHexKeys(edit);
  labelField(Label39, Edit_WriteEPC);
  labelField(Label38, Edit_AccessCode3);
  Action_WriteEPC_G2 = ActionList1->add(QStringLiteral("Action_WriteEPC_G2"));
  Action_WriteEPC_G2->bind(Button_WriteEPC_G2);
  Action_WriteEPC_G2->OnExecute = [this](QObject *sender) { Action_WriteEPC_G2Execute(sender); };
  // Writing an EPC needs no listed tag.
  keepEnabling(ActionList1, this, [this] {
    enableAll({this, Label38, Label39, Edit_AccessCode3, Button_WriteEPC_G2, Edit_WriteEPC},
              access_.idle());
  });
}

void EpcWriteEpcGroup::Action_WriteEPC_G2Execute(QObject *) {
  // A new EPC needs no mask and no listed tag. The library gets only the address, password, new
  // EPC bytes and their count.
  if (!access_.takePassword(Edit_AccessCode3)) return;
  // The field holds at most 60 digits; the buffer is sized by that.
  const QString epc = Edit_WriteEPC->text().left(kMaxNewEpcDigits);
  // Digits must form whole 4-digit words. For example, "12345678" passes and "123456" is refused.
  // An empty field also passes, with a count of 0.
  if (epc.size() % 4 != 0) {
    access_.log().showInformation(QStringLiteral(
        "Please input Data in words in hexadecimal form!\r\nFor example: 1234\u300112345678"));
    return;
  }
  // The 30-byte buffer holds two hex digits per byte. The count sent is digits/2, so 8 digits send
  // 4 bytes.
  std::array<unsigned char, kMaxNewEpcDigits / 2> newEpc{};
  getCharStr(epc, newEpc.data());
  CmdResult = WriteEPC_G2(access_.session().address(), access_.password(), newEpc.data(),
                          static_cast<uint8_t>(epc.size() / 2), access_.log().tagErrorCode(),
                          access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("WriteEPC_G2"), QStringLiteral("Write EPC"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Write EPC\"Command Response=0x00(Write EPC successfully)"));
}

// Registers ComboBox_EPC6 as an EPC picker and fills the block list. The group follows tagReady.
EpcUserBlockGroup::EpcUserBlockGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  ActionList1 = new Vcl::ActionList(this);
  access_.targets().addEpcPicker(ComboBox_EPC6);
  filterHexKeys(Edit_AccessCode6);
  labelField(Label36, ComboBox_BlockNum);
  labelField(Label37, Edit_AccessCode6);
  Action_LockUserBlock_G2 = ActionList1->add(QStringLiteral("Action_LockUserBlock_G2"));
  Action_LockUserBlock_G2->bind(Button_LockUserBlock_G2);
  Action_LockUserBlock_G2->OnExecute = [this](QObject *sender) {
    Action_LockUserBlock_G2Execute(sender);
  };
  keepEnabling(ActionList1, this, [this] {
    enableAll({this, Label36, Label37, Button_LockUserBlock_G2, ComboBox_BlockNum, ComboBox_EPC6,
               Edit_AccessCode6},
              access_.tagReady());
  });
  // Gives the seven entries "0and1", "2and3", ... "12and13". Each entry's index k stands for words
  // 2k and 2k+1.
  for (int k = 0; k <= 6; ++k)
    ComboBox_BlockNum->addItem(QStringLiteral("%1and%2").arg(2 * k).arg(2 * k + 1));
  ComboBox_BlockNum->setCurrentIndex(0);
}

void EpcUserBlockGroup::Action_LockUserBlock_G2Execute(QObject *) {
  if (!access_.takeMask()) return;
  if (!access_.takePassword(Edit_AccessCode6)) return;
  uint8_t epcLength = 0;
  if (!access_.takeTargetTag(ComboBox_EPC6, epcLength)) return;
  // The list can be typed into; only its own entries name a block.
  const int entry = ComboBox_BlockNum->findText(ComboBox_BlockNum->currentText());
  if (entry < 0) {
    access_.log().showInformation(
        QStringLiteral("Address of Tag Data must be an entry of the list!Please input again!"));
    return;
  }
  // Each entry is a pair of words; the block is named by its first word.
  const auto block = static_cast<uint8_t>(2 * entry);
  CmdResult = LibraryCall::await(LockUserBlock_G2, access_.session().address(), access_.epc(),
                                 access_.password(), access_.maskAdr(), access_.maskLen(),
                                 access_.maskFlag(), block, epcLength, access_.log().tagErrorCode(),
                                 access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("LockUserBlock_G2"), QStringLiteral("Lock User Block"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  // Only a 0 result adds a status line; the log has already recorded the result either way.
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Lock User Block\"Command Response=0x00(Lock successfully)"));
}
