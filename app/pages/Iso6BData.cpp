// SPDX-License-Identifier: MIT
#include "Iso6BData.h"

#include <QPlainTextEdit>

#include <array>
#include <initializer_list>

#include "CommandLog.h"
#include "Iso6BTagAccess.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"

namespace {

// The read buffer: as much as one read could ask for.
constexpr size_t kReadBufferSize = 255;
// Read lengths and write data, in bytes.
constexpr unsigned kMinDataBytes = 1;
// This is both the longest read the length field accepts and the most write data, so the write
// field may hold at most 64 hex characters.
constexpr unsigned kMaxDataBytes = 32;

}  // namespace

Iso6BDataGroup::Iso6BDataGroup(Iso6BTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  // Each tick runs readWriteTick; the loop starts and stops with the Read and Write buttons, not
  // here.
  Timer_6B_ReadWrite = new LoopTimer(this, "Timer_6B_ReadWrite", 200, [this] { readWriteTick(); });
  ActionList1 = new Vcl::ActionList(this);
  // TagTargets fills this picker with the IDs the query finds, and clearIds6B empties it again.
  access_.targets().setId6BPicker(ComboBox_ID1_6B);
  for (QLineEdit *edit : {Edit_WriteData_6B, Edit_StartAddress_6B, Edit_Len_6B})
    filterHexKeys(edit);
  new Vcl::ToggleGroup({SpeedButton_Read_6B, SpeedButton_Write_6B}, this);
  // The shared flags follow the buttons, so the other groups of the page can disable themselves
  // while a read or write loop runs.
  connect(SpeedButton_Read_6B, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setReading(down); });
  connect(SpeedButton_Write_6B, &QAbstractButton::toggled, this,
          [this](bool down) { access_.setWriting(down); });
  // A read loop adds a line per tick: the box keeps the newest lines only.
  Memo_DataShow_6B->setMaximumBlockCount(CommandLog::kMemoLineCap);

  labelField(Label30, Edit_StartAddress_6B);
  labelField(Label31, Edit_Len_6B);
  labelField(Label29, Edit_WriteData_6B);
  Memo_DataShow_6B->setAccessibleName(QStringLiteral("Data read"));

  Action_LockByte_6B = ActionList1->add(QStringLiteral("Action_LockByte_6B"));
  Action_LockByte_6B->bind(Button14);
  Action_LockByte_6B->OnExecute = [this](QObject *sender) { Action_LockByte_6BExecute(sender); };
  Action_CheckLock_6B = ActionList1->add(QStringLiteral("Action_CheckLock_6B"));
  Action_CheckLock_6B->bind(Button15);
  Action_CheckLock_6B->OnExecute = [this](QObject *sender) { Action_CheckLock_6BExecute(sender); };
  // Action_CheckLock_6BUpdate decides the enabling of the whole group, its toggles and its fields.
  keepEnabling(ActionList1, this, [this] { Action_CheckLock_6BUpdate(Action_CheckLock_6B); });

  // Both toggles share one handler, which looks at both states rather than at which button was
  // clicked.
  for (QPushButton *toggle : {SpeedButton_Read_6B, SpeedButton_Write_6B})
    connect(toggle, &QPushButton::clicked, this,
            [this, toggle] { SpeedButton_ReadWrite_6BClick(toggle); });
  connect(Button22, &QPushButton::clicked, Memo_DataShow_6B, &QPlainTextEdit::clear);
}

void Iso6BDataGroup::stop() {
  Timer_6B_ReadWrite->stop();
  for (QAbstractButton *toggle : {SpeedButton_Read_6B, SpeedButton_Write_6B})
    toggle->setChecked(false);
}

void Iso6BDataGroup::SpeedButton_ReadWrite_6BClick(QObject *Sender) {
  const bool reading = SpeedButton_Read_6B->isChecked();
  const bool writing = SpeedButton_Write_6B->isChecked();
  if (writing) {
    const QString hexText = Edit_WriteData_6B->text();
    // Write data must be whole bytes: "12A" has 3 characters and is refused, and the button pops
    // back up before any loop starts.
    if (hexText.isEmpty() || hexText.size() % 2 != 0) {
      access_.log().showInformation(QStringLiteral(
          "Please input in bytes in hexadecimal form!\r\nfor example: 12\u30011234"));
      SpeedButton_Write_6B->setChecked(false);
      return;
    }
    // For example, 66 characters are 33 bytes, one more than kMaxDataBytes, and are refused.
    if (hexText.size() > static_cast<qsizetype>(2 * kMaxDataBytes)) {
      access_.log().showInformation(
          QStringLiteral("Write Data is longer than %1 bytes!Please input again!")
              .arg(kMaxDataBytes));
      SpeedButton_Write_6B->setChecked(false);
      return;
    }
  }
  if (reading || writing) {
    uint8_t length = 0;
    if (Edit_StartAddress_6B->text().isEmpty() || Edit_Len_6B->text().isEmpty()) {
      access_.log().showInformation(
          QStringLiteral("Start address or length is empty!Please input!"));
    } else if (!reading || takeReadLength6B(length)) {
      Timer_6B_ReadWrite->start();
      return;
    }
    // Any refusal leaves both buttons up, which also clears the reading and writing flags through
    // their toggled connections.
    SpeedButton_Read_6B->setChecked(false);
    SpeedButton_Write_6B->setChecked(false);
    return;
  }
  // This is reached when a button was released: the status line names the loop that ended.
  if (Sender == SpeedButton_Read_6B) access_.log().showStatusLine(QStringLiteral(" \"Read\"over"));
  if (Sender == SpeedButton_Write_6B)
    access_.log().showStatusLine(QStringLiteral(" \"Write\"over"));
  Timer_6B_ReadWrite->stop();
}

void Iso6BDataGroup::readWriteTick() {
  {
    // Fields are fixed while the loop runs, and were checked when it
    // started; input that still cannot be sent ends the loop.
    const auto stop = [this] {
      SpeedButton_Read_6B->setChecked(false);
      SpeedButton_Write_6B->setChecked(false);
      Timer_6B_ReadWrite->stop();
    };
    if (SpeedButton_Read_6B->isChecked()) {
      takeCurID6B();
      uint8_t address = 0;
      uint8_t length = 0;
      // The address and length are checked again on every tick; a bad value ends the loop instead
      // of sending.
      if (!takeByteAddress6B(address) || !takeReadLength6B(length)) {
        stop();
        return;
      }
      // The buffer is larger than any length the field allows; only the first length bytes are
      // shown.
      std::array<unsigned char, kReadBufferSize> readBuffer{};
      CmdResult = LibraryCall::await(ReadCard_6B, access_.session().address(), CurID6B, address,
                                     length, readBuffer.data(), access_.log().tagErrorCode(),
                                     access_.session().port());
      // Each successful read adds one line of hex; every result, success or not, goes to the
      // command log.
      if (CmdResult == 0)
        Memo_DataShow_6B->appendPlainText(getHexStr(getStr(readBuffer.data(), length)));
      access_.log().AddCmdLog(QStringLiteral("ReadCard"), QStringLiteral("Read"),
                              static_cast<uint8_t>(CmdResult), -1);
    }
    if (SpeedButton_Write_6B->isChecked()) {
      takeCurID6B();
      uint8_t address = 0;
      if (!takeByteAddress6B(address)) {
        stop();
        return;
      }
      // The data is cut to 64 characters, and its length is half the characters: "A1B2C3" writes 3
      // bytes at the address.
      const QString text = Edit_WriteData_6B->text().left(2 * kMaxDataBytes);
      std::array<unsigned char, kMaxDataBytes> writeData{};
      getCharStr(text, writeData.data());
      const auto length = static_cast<uint8_t>(text.size() / 2);
      uint8_t written = 0;
      CmdResult = LibraryCall::await(WriteCard_6B, access_.session().address(), CurID6B, address,
                                     writeData.data(), length, &written,
                                     access_.log().tagErrorCode(), access_.session().port());
      access_.log().AddCmdLog(QStringLiteral("WriteCard"), QStringLiteral("Write"),
                              static_cast<uint8_t>(CmdResult), -1);
    }
  }
}

void Iso6BDataGroup::Action_LockByte_6BExecute(QObject *) {
  takeCurID6B();
  uint8_t address = 0;
  if (!takeByteAddress6B(address)) return;
  // Nothing is sent unless the operator confirms with OK; the address was checked before the
  // question is asked.
  if (Vcl::MessageBox(window(), QStringLiteral("permanently Lock the address Confirmed?"),
                      QStringLiteral("Information"), Vcl::Buttons::OkCancel) != QMessageBox::Ok)
    return;
  CmdResult = LibraryCall::await(LockByte_6B, access_.session().address(), CurID6B, address,
                                 access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("LockByte_6B"), QStringLiteral("Lock"),
                          static_cast<uint8_t>(CmdResult), -1);
}

void Iso6BDataGroup::Action_CheckLock_6BExecute(QObject *) {
  takeCurID6B();
  uint8_t address = 0;
  if (!takeByteAddress6B(address)) return;
  uint8_t lockState = 0;
  CmdResult =
      LibraryCall::await(CheckLock_6B, access_.session().address(), CurID6B, address, &lockState,
                         access_.log().tagErrorCode(), access_.session().port());
  access_.log().AddCmdLog(QStringLiteral("CheckLock_6B"), QStringLiteral("Check Lock"),
                          static_cast<uint8_t>(CmdResult), -1);
  // Only a successful check shows its state; lock states other than 0 and 1 show no status line.
  if (CmdResult != 0) return;
  if (lockState == 0)
    access_.log().showStatusLine(
        QStringLiteral(" \"Check Lock\"Command Response=0x00(The Byte is unlocked)"));
  else if (lockState == 1)
    access_.log().showStatusLine(
        QStringLiteral(" \"Check Lock\"Command Response=0x01(The Byte is locked)"));
}

void Iso6BDataGroup::Action_CheckLock_6BUpdate(QObject *) {
  const bool reading = SpeedButton_Read_6B->isChecked();
  const bool writing = SpeedButton_Write_6B->isChecked();
  // The group works only while no query runs, a port is open and an ID is picked.
  const bool group =
      !access_.querying() && access_.open() && !ComboBox_ID1_6B->currentText().isEmpty();
  for (QWidget *control : std::initializer_list<QWidget *>{this, Memo_DataShow_6B, Button22})
    control->setEnabled(group);
  // Read and write exclude each other: each button is disabled while the other is down.
  SpeedButton_Read_6B->setEnabled(group && !writing);
  SpeedButton_Write_6B->setEnabled(group && !reading);
  // While reading or writing, the tag and the fields it uses stay as they are.
  for (QWidget *control : std::initializer_list<QWidget *>{
           Label29, Label30, Label31, ComboBox_ID1_6B, Edit_WriteData_6B, Edit_StartAddress_6B,
           Edit_Len_6B, Button14, Button15})
    control->setEnabled(group && !reading && !writing);
}

// The entries are IDs of 16 digits; nothing longer reaches CurID6B.
void Iso6BDataGroup::takeCurID6B() {
  // At most 16 characters are passed on, two per byte for the 8 bytes of CurID6B.
  getCharStr(ComboBox_ID1_6B->currentText().left(2 * kCurId6BSize), CurID6B);
}

// The key filter admits A to F, but the length is decimal.
bool Iso6BDataGroup::takeReadLength6B(uint8_t &length) {
  // The cap of 32 goes to decimalValue and the floor of 1 is checked here, so "0" is refused and
  // "16" reads 16 bytes.
  const std::optional<unsigned> value = decimalValue(Edit_Len_6B->text(), kMaxDataBytes);
  if (!value || *value < kMinDataBytes) {
    access_.log().showInformation(
        QStringLiteral("Length of Data must be a decimal number from %1 to %2!Please input again!")
            .arg(kMinDataBytes)
            .arg(kMaxDataBytes));
    return false;
  }
  length = static_cast<uint8_t>(*value);
  return true;
}

// An empty address names no byte: a lock must not fall on byte 0 by default.
bool Iso6BDataGroup::takeByteAddress6B(uint8_t &address) {
  // The address is hex with a cap of 0xFF: "1F" gives byte 31. Text that yields no value ends the
  // command with the message.
  const std::optional<unsigned> value = hexValue(Edit_StartAddress_6B->text(), 0xFF);
  if (!value) {
    access_.log().showInformation(QStringLiteral("Start address is empty!Please input!"));
    return false;
  }
  address = static_cast<uint8_t>(*value);
  return true;
}
