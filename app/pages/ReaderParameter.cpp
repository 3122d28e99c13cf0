// SPDX-License-Identifier: MIT
// Group "Set Reader Parameter": writing address, power, frequency range,
// bit rate and scan time into the reader, chosen or factory values.
#include <QProgressBar>
#include <QTime>

#include <optional>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "Korvane_Head.h"
#include "LibraryCall.h"
#include "PageHelpers.h"
#include "ReaderPage.h"
#include "Session.h"
#include "Vcl.h"
#include "fKvprogress.h"

void ReaderPage::connectReaderParameter() {
  labelField(Label_NewComAdr, Edit_NewComAdr);
  labelField(Label_baud, ComboBox_baud);
  labelField(Label_PowerDbm, ComboBox_PowerDbm);
  labelField(Label_scantime2, ComboBox_scantime);
  labelField(Label_dminfre2, ComboBox_dminfre);
  labelField(Label_dmaxfre2, ComboBox_dmaxfre);
  // Both actions run one handler; it compares the sender to tell chosen values from factory
  // values.
  Action_SetReaderInformation->OnExecute = [this](QObject *sender) {
    Action_SetReaderInformationExecute(sender);
  };
  Action_SetReaderInformation_0->OnExecute = [this](QObject *sender) {
    Action_SetReaderInformationExecute(sender);
  };
}

void ReaderPage::Action_SetReaderInformationExecute(QObject *Sender) {
  // Any sender other than Action_SetReaderInformation, including Action_SetReaderInformation_0,
  // writes the factory values.
  const bool chosenValues = Sender == Action_SetReaderInformation;
  // An empty field has no address to write; refuse before anything is shown or sent.
  if (chosenValues && Edit_NewComAdr->text().isEmpty()) {
    Vcl::MessageBox(window(), QStringLiteral("Address is empty!Please input!"),
                    QStringLiteral("Information"));
    return;
  }

  QProgressBar *bar = progress_->ProgressBar1;
  const int band = checkedBand();
  // The whole window stays disabled until all six steps have run, and it is enabled again before
  // the summary is shown.
  window()->setEnabled(false);
  bar->setValue(0);
  // The writes hold the thread; the window is exposed before the first and
  // painted at each step, while nothing else reaches the window.
  auto shown = std::make_optional<Vcl::ShownDuringRun>(progress_.get(), window());

  uint8_t newComAdr, powerDbm, dminfre, dmaxfre, scanTime;
  QString prefix;
  if (chosenValues) {
    // Parsed as hexadecimal, so "1A" writes address 0x1A.
    newComAdr = static_cast<uint8_t>(Edit_NewComAdr->text().toUInt(nullptr, 16));
    powerDbm = static_cast<uint8_t>(ComboBox_PowerDbm->currentIndex() + 20);
    // The band's bits 0-1 go into the top two bits of dminfre and bits 2-3 into those of dmaxfre,
    // with the low six bits holding the channel positions. For example, band 2 with channels 4 and
    // 10 gives 0x84 and 0x0A.
    dminfre = static_cast<uint8_t>(((band & 3) << 6) | (ComboBox_dminfre->currentIndex() & 0x3F));
    dmaxfre =
        static_cast<uint8_t>((((band >> 2) & 3) << 6) | (ComboBox_dmaxfre->currentIndex() & 0x3F));
    const int baudPosition = ComboBox_baud->currentIndex();
    // Positions 0-2 keep their value and positions 3 and 4 become codes 5 and 6; code 4 is
    // skipped, as in selectBaudOfCode. The stored code is also the rate used when ports are
    // reopened.
    session_.setBaudCode(static_cast<uint8_t>(baudPosition > 2 ? baudPosition + 2 : baudPosition));
    scanTime = static_cast<uint8_t>(ComboBox_scantime->currentIndex() + 3);
    prefix = QStringLiteral(" Write");
  } else {
    // Factory values: address 0, 30 dBm, channels 0 to 0x3E in band 0, baud code 5 shown at
    // position 3, and scan time 10.
    newComAdr = 0x00;
    powerDbm = 30;
    dminfre = 0x00;
    dmaxfre = 0x3E;
    session_.setBaudCode(5);
    ComboBox_baud->setCurrentIndex(3);
    scanTime = 10;
    prefix = QStringLiteral(" Restore");
  }

  QString logText, errorText;
  // Each step adds 20 to the bar and repaints the progress window, since the blocking calls leave
  // no other chance to paint.
  const auto advance = [bar, &shown] {
    bar->setValue(bar->value() + 20);
    shown->paint();
  };
  // CmdResult ends up holding the last step's result. A result of 0xEE goes only into the status
  // text, while any other non-zero result also goes into the error box.
  const auto report = [&](int result, const QString &step, const QString &success) {
    CmdResult = result;
    if (result == 0) {
      logText += prefix + step + success;
    } else if (result == 0xEE) {
      logText += prefix + step + QStringLiteral(" Response Command Error");
    } else {
      logText += prefix + step + QStringLiteral(" Fail");
      // Only the address line, which comes first, starts without a line break.
      if (step != QLatin1String("Address")) errorText += QStringLiteral("\r\n");
      errorText += prefix + step + QStringLiteral(" Fail Command Response=0x") +
                   hexByteText(static_cast<uint8_t>(result)) + QLatin1Char('(') +
                   ResultCodeText(static_cast<uint8_t>(result)) + QLatin1Char(')');
    }
  };

  advance();
  // The address write is sent to the old address. Switching the session to the new one on 0 or
  // 0x13 lets the next four commands reach the reader.
  int result = LibraryCall::await(WriteComAdr, session_.address(), &newComAdr, session_.port());
  // 0x13: the reader answers at the new address but could not save it.
  if (result == 0x13 || result == 0) *session_.address() = newComAdr;
  report(result, QStringLiteral("Address"), QStringLiteral(" Successfully"));

  advance();
  report(LibraryCall::await(SetPowerDbm, session_.address(), powerDbm, session_.port()),
         QStringLiteral("Power"), QStringLiteral(" Success"));

  advance();
  report(LibraryCall::await(Writedfre, session_.address(), &dmaxfre, &dminfre, session_.port()),
         QStringLiteral("Frequency"), QStringLiteral(" Success"));

  advance();
  report(
      LibraryCall::await(Writebaud, session_.address(), session_.baudCodeField(), session_.port()),
      QStringLiteral("Baud"), QStringLiteral(" Success"));

  advance();
  report(LibraryCall::await(WriteScanTime, session_.address(), &scanTime, session_.port()),
         QStringLiteral("InventoryScanTime"), QStringLiteral(" Success"));

  // The final step reads back what the reader now reports, so the fields show the written values,
  // and it also replaces CmdResult.
  advance();
  Action_GetReaderInformationExecute(Sender);

  // The progress window is released before it is hidden and before the window is enabled again.
  shown.reset();
  progress_->hide();
  window()->setEnabled(true);
  log_.showStatusLine(logText);
  if (!errorText.isEmpty()) Vcl::MessageBox(window(), errorText, QStringLiteral("Information"));
}
