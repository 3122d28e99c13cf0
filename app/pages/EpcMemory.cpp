// SPDX-License-Identifier: MIT
#include "EpcMemory.h"

#include <QPlainTextEdit>

#include <array>
#include <initializer_list>

#include "CommandLog.h"
#include "EpcTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "Korvane_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"
#include "command_layouts.h"

namespace {

// The read and write data buffers.
constexpr size_t kDataBufferSize = 320;
// The most words one read or block erase may take, as the length's label
// gives; the reader refuses more.
constexpr unsigned kMaxWords = 120;

// The most hexadecimal digits of whole words a write can carry.
int maxWriteDigits(int epcLength, bool masked) {
  // The command's data room comes in bytes and is cut down to whole words of two bytes, each
  // written as four hexadecimal digits: 23 bytes give 11 words, so 44 digits. Block writes are
  // held to the same limit.
  const size_t bytes =
      korvane::layout::dataRoom(korvane::cmd::kWriteCardG2, static_cast<size_t>(epcLength), masked);
  return 4 * static_cast<int>(bytes / 2);
}

// Matches the code checkedBankCode gives for C_EPC. Block erase uses it to refuse word 0 of that
// bank.
constexpr uint8_t kEpcBank = 1;

// Shared by prepareMemoryAccess and the read button, which both refuse an empty start or length.
const QString kStartOrLengthEmpty =
    QStringLiteral("Start address or length is empty!Please input!");

}  // namespace

EpcMemoryGroup::EpcMemoryGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  // Each period calls readTick. Only SpeedButton_Read_G2Click starts the timer; stop,
  // stopReadingG2 and a raised button end it.
  Timer_G2_Read = new LoopTimer(this, "Timer_G2_Read", 200, [this] { readTick(); });
  ActionList1 = new Vcl::ActionList(this);
  // Lets the shared targets fill ComboBox_EPC2 with the listed EPCs, like the pickers of the other
  // groups.
  access_.targets().addEpcPicker(ComboBox_EPC2);
  for (QLineEdit *edit : {Edit_AccessCode2, Edit_WriteData, Edit_WordPtr, Edit_Len})
    filterHexKeys(edit);
  Vcl::makeToggle(SpeedButton_Read_G2);
  // toggled fires on every change of the button, including setChecked from code, so the shared
  // reading state follows stop() and refused starts too. EpcAlarmGroup keeps its watch disabled
  // while this is set.
  connect(SpeedButton_Read_G2, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setReading(down); });
  // A read loop adds a line per tick: the box keeps the newest lines only.
  Memo_DataShow->setMaximumBlockCount(CommandLog::kMemoLineCap);

  labelField(Label19, Edit_WordPtr);
  labelField(Label20, Edit_Len);
  labelField(Label9, Edit_AccessCode2);
  labelField(Label18, Edit_WriteData);
  Memo_DataShow->setAccessibleName(QStringLiteral("Data read"));
  // Both actions run the same handler, which tells write from erase by the sender.
  Action_ShowOrChangeData_write = ActionList1->add(QStringLiteral("Action_ShowOrChangeData_write"));
  Action_ShowOrChangeData_write->bind(Button_DataWrite);
  Action_ShowOrChangeData_BlockErase =
      ActionList1->add(QStringLiteral("Action_ShowOrChangeData_BlockErase"));
  Action_ShowOrChangeData_BlockErase->bind(Button_BlockErase);
  for (Vcl::Action *action : {Action_ShowOrChangeData_write, Action_ShowOrChangeData_BlockErase})
    action->OnExecute = [this](QObject *sender) { Action_ShowOrChangeDataExecute(sender); };

  // clicked fires only on the operator's clicks, not on setChecked, so stop() ends the loop
  // without the "over" line this handler would show.
  connect(SpeedButton_Read_G2, &QPushButton::clicked, this,
          [this] { SpeedButton_Read_G2Click(SpeedButton_Read_G2); });
  // This button sends WriteBlock_G2; Button_DataWrite goes through its action to
  // writeWords(false), which sends WriteCard_G2.
  connect(Button_writeblock, &QPushButton::clicked, this, [this] { writeWords(true); });
  connect(Button16, &QPushButton::clicked, Memo_DataShow, &QPlainTextEdit::clear);

  // The single commands need a ready tag. The read loop's controls ignore the shared reading
  // state, so a running loop can still be stopped. They are only held back while another group
  // queries or watches, and disabling the group itself also disables every child.
  keepEnabling(ActionList1, this, [this] {
    const bool tagReady = access_.tagReady();
    for (QWidget *control : std::initializer_list<QWidget *>{
             Label9, Label18, Label19, Label20, ComboBox_EPC2, Edit_AccessCode2, Edit_WriteData,
             Edit_WordPtr, Edit_Len, GroupBox6, C_Reserve, C_EPC, C_TID, C_User, Button_DataWrite,
             Button_BlockErase, Button_writeblock})
      control->setEnabled(tagReady);
    // The running read loop can still be stopped.
    const bool readable =
        access_.open() && !access_.querying() && access_.listed() && !access_.watching();
    for (QWidget *control :
         std::initializer_list<QWidget *>{this, SpeedButton_Read_G2, Memo_DataShow, Button16})
      control->setEnabled(readable);
  });

  // Makes the EPC bank the starting choice, so checkedBankCode gives 1 until another box is
  // chosen.
  C_EPC->setChecked(true);
}

void EpcMemoryGroup::stop() {
  Timer_G2_Read->stop();
  // Raising the button emits toggled but not clicked, so the shared reading state clears and no
  // status line is shown.
  SpeedButton_Read_G2->setChecked(false);
}

uint8_t EpcMemoryGroup::checkedBankCode() const {
  // The boxes are tested in bank order. With none checked the code is 0, the same as the reserved
  // bank.
  if (C_Reserve->isChecked()) return 0;
  if (C_EPC->isChecked()) return 1;
  if (C_TID->isChecked()) return 2;
  if (C_User->isChecked()) return 3;
  return 0;
}

// Checks run in a fixed order and stop at the first failure: mask, password, start and length
// filled, then the target tag, which also fills epcLength. Writes need the length field filled,
// although they take their length from the data.
bool EpcMemoryGroup::prepareMemoryAccess(MemoryAccess &access) {
  if (!access_.takeMask()) return false;
  if (!access_.takePassword(Edit_AccessCode2)) return false;
  if (Edit_WordPtr->text().isEmpty() || Edit_Len->text().isEmpty()) {
    access_.log().showInformation(kStartOrLengthEmpty);
    return false;
  }
  if (!access_.takeTargetTag(ComboBox_EPC2, access.epcLength)) return false;
  // The field takes at most 2 hexadecimal digits.
  access.wordPtr = static_cast<uint8_t>(hexValue(Edit_WordPtr->text()).value_or(0));
  access.bank = checkedBankCode();
  return true;
}

// The length counts words in decimal, for reading and for block erasing
// alike: its label says so, and an operator who read ten words must not
// erase sixteen.
bool EpcMemoryGroup::takeWordCount(uint8_t &count, unsigned fewest) {
  // Text that does not parse, or a count above kMaxWords, gives no value. With fewest 1, "0" is
  // refused, while an erase, with fewest 0, accepts it.
  const std::optional<unsigned> words = decimalValue(Edit_Len->text(), kMaxWords);
  if (!words || *words < fewest) {
    access_.log().showInformation(
        QStringLiteral(
            "Length of Data must be a decimal number of words from %1 to %2!Please input again!")
            .arg(fewest)
            .arg(kMaxWords));
    return false;
  }
  // The count is at most 120 here, so it fits in a byte.
  count = static_cast<uint8_t>(*words);
  return true;
}

void EpcMemoryGroup::writeWords(bool asBlock) {
  MemoryAccess access;
  if (!prepareMemoryAccess(access)) return;
  const QString hexText = Edit_WriteData->text();
  // Data must be whole words of four digits: "12345678" passes as two words, while "12345" is
  // refused.
  if (hexText.isEmpty() || hexText.size() % 4 != 0) {
    access_.log().showInformation(QStringLiteral(
        "Please input Data in words in hexadecimal form!\r\nFor example: 1234\u300112345678"));
    return;
  }
  // Room depends on whether the mask is in use, as the mask flag 1 shows.
  const int maxDigits = maxWriteDigits(access.epcLength, access_.maskFlag() == 1);
  if (hexText.size() > maxDigits) {
    access_.log().showInformation(
        QStringLiteral(
            "Write Data for this EPC is longer than %1 hexadecimal digits!Please input again!")
            .arg(maxDigits));
    return;
  }
  std::array<unsigned char, kDataBufferSize> writeData{};
  getCharStr(hexText, writeData.data());
  // The length sent is half the digit count: "12345678" gives 4.
  const auto writeLength = static_cast<uint8_t>(hexText.size() / 2);
  // Both library calls take the same arguments, so only the function changes between single and
  // block writes.
  const auto write = asBlock ? WriteBlock_G2 : WriteCard_G2;
  CmdResult =
      LibraryCall::await(write, access_.session().address(), access_.epc(), access.bank,
                         access.wordPtr, writeLength, writeData.data(), access_.password(),
                         access_.maskAdr(), access_.maskLen(), access_.maskFlag(), 0,
                         access.epcLength, access_.log().tagErrorCode(), access_.session().port());
  // Every attempt is logged with the tag's error code. The success line is only shown when the
  // result is 0.
  access_.log().AddCmdLog(QStringLiteral("WriteData"), QStringLiteral("Write"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Write\"Command Response=0x00(completely write Data successfully)"));
}

void EpcMemoryGroup::Action_ShowOrChangeDataExecute(QObject *Sender) {
  // Anything other than the erase action, the write action included, takes the single-word write.
  if (Sender != Action_ShowOrChangeData_BlockErase) {
    writeWords(false);
    return;
  }
  MemoryAccess access;
  if (!prepareMemoryAccess(access)) return;
  uint8_t wordCount = 0;
  if (!takeWordCount(wordCount)) return;
  // In the EPC bank, erasing is refused from word 0, as the message tells the operator.
  if (access.bank == kEpcBank && access.wordPtr == 0) {
    access_.log().showInformation(QStringLiteral(
        "the length of start Address of erasing EPC area is equal or greater than 0x01!"));
    return;
  }
  CmdResult = LibraryCall::await(
      EraseCard_G2, access_.session().address(), access_.epc(), access.bank, access.wordPtr,
      wordCount, access_.password(), access_.maskAdr(), access_.maskLen(), access_.maskFlag(),
      access.epcLength, access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("EraseCard"), QStringLiteral("Erase data"),
                          static_cast<uint8_t>(CmdResult), *access_.log().tagErrorCode());
  if (CmdResult == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Block Erase\"Command Response=0x00(Block Erase successfully)"));
}

// Runs after the click has already flipped the button, so isChecked is the new state. Each refusal
// lowers the button again, which through toggled also clears the shared reading state.
void EpcMemoryGroup::SpeedButton_Read_G2Click(QObject *) {
  if (!SpeedButton_Read_G2->isChecked()) {
    Timer_G2_Read->stop();
    access_.log().showStatusLine(QStringLiteral(" \"Read\" over"));
    return;
  }
  // Only the password's length is checked here; each tick takes the password text as it stands.
  if (Edit_AccessCode2->text().size() < 8) {
    SpeedButton_Read_G2->setChecked(false);
    access_.log().showInformation(
        QStringLiteral("Access Password Less Than 8 digit!Please input again!"));
    return;
  }
  if (Edit_WordPtr->text().isEmpty() || Edit_Len->text().isEmpty()) {
    SpeedButton_Read_G2->setChecked(false);
    access_.log().showInformation(kStartOrLengthEmpty);
    return;
  }
  uint8_t wordCount = 0;
  // Checked once before starting so bad input is refused with a message. Each tick reads the count
  // again, so edits made while running apply at the next tick.
  if (!takeWordCount(wordCount, 1)) {
    SpeedButton_Read_G2->setChecked(false);
    return;
  }
  Timer_G2_Read->start();
}

// Input that cannot be sent ends the loop at once rather than being refused
// again on every tick; the status line says it has ended.
void EpcMemoryGroup::stopReadingG2() {
  // Lowering the button also clears the shared reading state through toggled, before the timer
  // stops.
  SpeedButton_Read_G2->setChecked(false);
  Timer_G2_Read->stop();
  access_.log().showStatusLine(QStringLiteral(" \"Read\" over"));
}

void EpcMemoryGroup::readTick() {
  {
    // A tick arriving after the button was raised does nothing.
    if (!SpeedButton_Read_G2->isChecked()) return;
    uint8_t epcLength = 0;
    uint8_t wordCount = 0;
    // Mask, target tag and word count are taken afresh on every tick. Any failure ends the loop
    // instead of repeating the refusal each period.
    if (!access_.takeMask() || !access_.takeTargetTag(ComboBox_EPC2, epcLength) ||
        !takeWordCount(wordCount, 1)) {
      stopReadingG2();
      return;
    }
    // The password is taken from the text as is, without the checks takePassword makes.
    access_.takePasswordText(Edit_AccessCode2->text());
    const auto wordPtr = static_cast<uint8_t>(hexValue(Edit_WordPtr->text()).value_or(0));

    std::array<unsigned char, kDataBufferSize> readBuffer{};
    CmdResult = LibraryCall::await(
        ReadCard_G2, access_.session().address(), access_.epc(), checkedBankCode(), wordPtr,
        wordCount, access_.password(), access_.maskAdr(), access_.maskLen(), access_.maskFlag(),
        readBuffer.data(), epcLength, access_.log().tagErrorCode(), access_.session().port());
    // Only a successful read is shown, as 2 × wordCount bytes: 4 words give 8 bytes.
    if (CmdResult == 0)
      Memo_DataShow->appendPlainText(getHexStr(getStr(readBuffer.data(), 2 * wordCount)));
    // An error code of -1 means no tag error came back, and the attempt is only logged. Otherwise
    // the code goes to the status line and is put back to -1, the value this test looks for.
    if (*access_.log().tagErrorCode() == -1) {
      access_.log().AddCmdLog(QStringLiteral("ReadData"), QStringLiteral("Read"),
                              static_cast<uint8_t>(CmdResult), -1);
    } else {
      // A failing tag must not stop the loop with a message box.
      access_.log().showStatusLine(
          QStringLiteral(" \"Read\" Response ErrorCode=0x") +
          hexByteText(static_cast<uint32_t>(*access_.log().tagErrorCode())) + QLatin1Char('(') +
          TagErrorText(static_cast<uint8_t>(*access_.log().tagErrorCode() & 0xFF)) +
          QLatin1Char(')'));
      *access_.log().tagErrorCode() = -1;
    }
    // If the button was raised during the call, the click handler's "over" line may have been
    // replaced by this tick's error line, so it is shown again.
    if (!SpeedButton_Read_G2->isChecked())
      access_.log().showStatusLine(QStringLiteral(" \"Read\" over"));
  }
}
