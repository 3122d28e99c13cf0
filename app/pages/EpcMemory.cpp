// SPDX-License-Identifier: MIT
// Group "Read Data / Write Data / Block Erase" of the page "EPCC1-G2 Test":
// reading words of a bank in a loop, writing, block writing and block
// erasing them on the tag chosen in ComboBox_EPC2.
#include "EpcPage.h"

#include <QPlainTextEdit>

#include <array>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "Korvane_Head.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"

namespace {

// The read and write data buffers.
constexpr size_t kDataBufferSize = 320;
// The most words one read or block erase may take, as the length's label
// gives; the reader refuses more.
constexpr unsigned kMaxWords = 120;

// A request carries at most 251 data bytes (its length byte counts address,
// command, data and checksum).  A write spends 8 of them on the word count,
// the EPC length, bank, pointer and password, besides the EPC and the mask.
constexpr int kMaxRequestData = 251;
constexpr int kWriteFixedBytes = 8;
constexpr int kMaskBytes = 2;

// The most hexadecimal digits of whole words a write can carry.
int maxWriteDigits(int epcLength, bool masked) {
  const int bytes = kMaxRequestData - kWriteFixedBytes - epcLength - (masked ? kMaskBytes : 0);
  return 4 * (bytes / 2);
}

constexpr uint8_t kEpcBank = 1;

const QString kStartOrLengthEmpty =
    QStringLiteral("Start address or length is empty!Please input!");

}  // namespace

void EpcPage::connectEpcMemory() {
  labelField(Label19, Edit_WordPtr);
  labelField(Label20, Edit_Len);
  labelField(Label9, Edit_AccessCode2);
  labelField(Label18, Edit_WriteData);
  Memo_DataShow->setAccessibleName(QStringLiteral("Data read"));
  Action_ShowOrChangeData_write = ActionList1->add(QStringLiteral("Action_ShowOrChangeData_write"));
  Action_ShowOrChangeData_write->bind(Button_DataWrite);
  Action_ShowOrChangeData_BlockErase =
      ActionList1->add(QStringLiteral("Action_ShowOrChangeData_BlockErase"));
  Action_ShowOrChangeData_BlockErase->bind(Button_BlockErase);
  for (Vcl::Action *action : {Action_ShowOrChangeData_write, Action_ShowOrChangeData_BlockErase})
    action->OnExecute = [this](QObject *sender) { Action_ShowOrChangeDataExecute(sender); };

  connect(SpeedButton_Read_G2, &QPushButton::clicked, this,
          [this] { SpeedButton_Read_G2Click(SpeedButton_Read_G2); });
  connect(Button_writeblock, &QPushButton::clicked, this, [this] { writeWords(true); });
  connect(Button16, &QPushButton::clicked, Memo_DataShow, &QPlainTextEdit::clear);
}

uint8_t EpcPage::checkedBankCode() const {
  if (C_Reserve->isChecked()) return 0;
  if (C_EPC->isChecked()) return 1;
  if (C_TID->isChecked()) return 2;
  if (C_User->isChecked()) return 3;
  return 0;
}

bool EpcPage::prepareMemoryAccess(MemoryAccess &access) {
  if (!takeMask()) return false;
  if (!takePassword(Edit_AccessCode2)) return false;
  if (Edit_WordPtr->text().isEmpty() || Edit_Len->text().isEmpty()) {
    log_.showInformation(kStartOrLengthEmpty);
    return false;
  }
  if (!takeTargetTag(ComboBox_EPC2, access.epcLength)) return false;
  // The field takes at most 2 hexadecimal digits.
  access.wordPtr = static_cast<uint8_t>(hexValue(Edit_WordPtr->text()).value_or(0));
  access.bank = checkedBankCode();
  return true;
}

// The length counts words in decimal, for reading and for block erasing
// alike: its label says so, and an operator who read ten words must not
// erase sixteen.
bool EpcPage::takeWordCount(uint8_t &count) {
  const std::optional<unsigned> words = decimalValue(Edit_Len->text(), kMaxWords);
  if (!words) {
    log_.showInformation(
        QStringLiteral(
            "Length of Data must be a decimal number of words from 0 to %1!Please input again!")
            .arg(kMaxWords));
    return false;
  }
  count = static_cast<uint8_t>(*words);
  return true;
}

void EpcPage::writeWords(bool asBlock) {
  MemoryAccess access;
  if (!prepareMemoryAccess(access)) return;
  const QString hexText = Edit_WriteData->text();
  if (hexText.isEmpty() || hexText.size() % 4 != 0) {
    log_.showInformation(QStringLiteral(
        "Please input Data in words in hexadecimal form!\r\nFor example: 1234\u300112345678"));
    return;
  }
  const int maxDigits = maxWriteDigits(access.epcLength, MaskFlag == 1);
  if (hexText.size() > maxDigits) {
    log_.showInformation(
        QStringLiteral(
            "Write Data for this EPC is longer than %1 hexadecimal digits!Please input again!")
            .arg(maxDigits));
    return;
  }
  std::array<unsigned char, kDataBufferSize> writeData{};
  getCharStr(hexText, writeData.data());
  const auto writeLength = static_cast<uint8_t>(hexText.size() / 2);
  const auto write = asBlock ? WriteBlock_G2 : WriteCard_G2;
  CmdResult = write(session_.address(), CurEPC, access.bank, access.wordPtr, writeLength,
                    writeData.data(), CurPassword, MaskAdr, MaskLen, MaskFlag, 0, access.epcLength,
                    log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("WriteData"), QStringLiteral("Write"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Write\"Command Response=0x00(completely write Data successfully)"));
}

void EpcPage::Action_ShowOrChangeDataExecute(QObject *Sender) {
  if (Sender != Action_ShowOrChangeData_BlockErase) {
    writeWords(false);
    return;
  }
  MemoryAccess access;
  if (!prepareMemoryAccess(access)) return;
  uint8_t wordCount = 0;
  if (!takeWordCount(wordCount)) return;
  if (access.bank == kEpcBank && access.wordPtr == 0) {
    log_.showInformation(QStringLiteral(
        "the length of start Address of erasing EPC area is equal or greater than 0x01!"));
    return;
  }
  CmdResult = EraseCard_G2(session_.address(), CurEPC, access.bank, access.wordPtr, wordCount,
                           CurPassword, MaskAdr, MaskLen, MaskFlag, access.epcLength,
                           log_.tagErrorCode(), session_.port());
  log_.AddCmdLog(QStringLiteral("EraseCard"), QStringLiteral("Erase data"),
                 static_cast<uint8_t>(CmdResult), *log_.tagErrorCode());
  if (CmdResult == 0)
    log_.showStatusLine(
        QStringLiteral(" \"Block Erase\"Command Response=0x00(Block Erase successfully)"));
}

void EpcPage::SpeedButton_Read_G2Click(QObject *) {
  if (!SpeedButton_Read_G2->isChecked()) {
    Timer_G2_Read->stop();
    log_.showStatusLine(QStringLiteral(" \"Read\" over"));
    return;
  }
  if (Edit_AccessCode2->text().size() < 8) {
    SpeedButton_Read_G2->setChecked(false);
    log_.showInformation(QStringLiteral("Access Password Less Than 8 digit!Please input again!"));
    return;
  }
  if (Edit_WordPtr->text().isEmpty() || Edit_Len->text().isEmpty()) {
    SpeedButton_Read_G2->setChecked(false);
    log_.showInformation(kStartOrLengthEmpty);
    return;
  }
  Timer_G2_Read->start();
}

// Input that cannot be sent ends the loop at once rather than being refused
// again on every tick; the status line says it has ended.
void EpcPage::stopReadingG2() {
  SpeedButton_Read_G2->setChecked(false);
  Timer_G2_Read->stop();
  log_.showStatusLine(QStringLiteral(" \"Read\" over"));
}

void EpcPage::readTick() {
  {
    if (!SpeedButton_Read_G2->isChecked()) return;
    uint8_t epcLength = 0;
    uint8_t wordCount = 0;
    if (!takeMask() || !takeTargetTag(ComboBox_EPC2, epcLength) || !takeWordCount(wordCount)) {
      stopReadingG2();
      return;
    }
    getCharStr(Edit_AccessCode2->text(), CurPassword);
    const auto wordPtr = static_cast<uint8_t>(hexValue(Edit_WordPtr->text()).value_or(0));

    std::array<unsigned char, kDataBufferSize> readBuffer{};
    CmdResult = ReadCard_G2(session_.address(), CurEPC, checkedBankCode(), wordPtr, wordCount,
                            CurPassword, MaskAdr, MaskLen, MaskFlag, readBuffer.data(), epcLength,
                            log_.tagErrorCode(), session_.port());
    if (CmdResult == 0)
      Memo_DataShow->appendPlainText(getHexStr(getStr(readBuffer.data(), 2 * wordCount)));
    if (*log_.tagErrorCode() == -1) {
      log_.AddCmdLog(QStringLiteral("ReadData"), QStringLiteral("Read"),
                     static_cast<uint8_t>(CmdResult), -1);
    } else {
      // A failing tag must not stop the loop with a message box.
      log_.showStatusLine(
          QStringLiteral(" \"Read\" Response ErrorCode=0x") +
          hexByteText(static_cast<uint32_t>(*log_.tagErrorCode())) + QLatin1Char('(') +
          TagErrorText(static_cast<uint8_t>(*log_.tagErrorCode() & 0xFF)) + QLatin1Char(')'));
      *log_.tagErrorCode() = -1;
    }
    if (!SpeedButton_Read_G2->isChecked()) log_.showStatusLine(QStringLiteral(" \"Read\" over"));
  }
}
