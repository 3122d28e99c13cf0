// SPDX-License-Identifier: MIT
// Groups "Wiegand Parameter" and "Set Work Mode" with the read-back of both,
// and the monitor of the data a reader in active mode sends by itself.
#include <QButtonGroup>

#include <array>

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "ReaderPage.h"
#include "Session.h"
#include "Vcl.h"

namespace {

// Positions in the list "Work Mode:".
constexpr int kAnswerMode = 0;
constexpr int kActiveMode = 1;

// Bits of the mode-state byte.
constexpr uint8_t kIso6BBit = 0x01;
constexpr uint8_t kSerialOutputBit = 0x02;
constexpr uint8_t kBuzzerOffBit = 0x04;

// Bits of the Wiegand format byte.
constexpr uint8_t kWiegand34Bit = 0x01;
constexpr uint8_t kLsbFirstBit = 0x02;

// The answer's whole data area fits, whatever the reader sends.
constexpr size_t kWorkModeAnswerRoom = 256;
// The most that one read of active-mode data hands over.
constexpr int kActiveDataRoom = 1000;

// A list without a selection gives position -1, which goes out as 0xFF (or
// as 0 after adding 1): the reader, not the program, judges the value.
uint8_t positionByte(const QComboBox *list, int offset = 0) {
  return static_cast<uint8_t>(list->currentIndex() + offset);
}

}  // namespace

void ReaderPage::connectWorkMode() {
  labelField(Label21, ComboBox1);
  labelField(Label22, ComboBox2);
  labelField(Label23, ComboBox3);
  labelField(Label26, ComboBox4);
  labelField(Label40, Edit1);
  labelField(Label41, ComboBox5);
  // The monitor's box has no caption.
  Memo1->setAccessibleName(QStringLiteral("Active Mode Data"));
  // Each setting's choices exclude only each other: by parent alone, a
  // group box's choices would also clear those of the boxes nested in it.
  for (std::initializer_list<QAbstractButton *> choices :
       {std::initializer_list<QAbstractButton *>{RadioButton1, RadioButton2},
        {RadioButton3, RadioButton4},
        {RadioButton5, RadioButton6},
        {RadioButton7, RadioButton8},
        {RadioButton9, RadioButton10, RadioButton11, RadioButton12, RadioButton13},
        {RadioButton14, RadioButton15}}) {
    auto *group = new QButtonGroup(this);
    for (QAbstractButton *choice : choices) group->addButton(choice);
  }
  connect(Button6, &QPushButton::clicked, this, &ReaderPage::setWiegandParameter);
  connect(Button7, &QPushButton::clicked, this, &ReaderPage::setWorkMode);
  connect(Button8, &QPushButton::clicked, this, &ReaderPage::getWorkModeParameter);
  connect(ComboBox4, &QComboBox::activated, this, &ReaderPage::workModeChosen);
  Vcl::onRadioClick(RadioButton5, [this] { protocolClicked(); });
  Vcl::onRadioClick(RadioButton6, [this] { protocolClicked(); });
  Vcl::onRadioClick(RadioButton7, [this] { wiegandOutputClicked(); });
  Vcl::onRadioClick(RadioButton8, [this] { serialOutputClicked(); });

  connect(SpeedButton2, &QPushButton::clicked, this, &ReaderPage::monitorToggled);
  connect(Button9, &QPushButton::clicked, Memo1, &QPlainTextEdit::clear);
}

std::vector<QRadioButton *> ReaderPage::memoryAreaButtons() const {
  return {RadioButton9, RadioButton10, RadioButton11, RadioButton12, RadioButton13};
}

bool ReaderPage::activeModeShown() const {
  return ComboBox4->currentIndex() == kActiveMode;
}

void ReaderPage::setMemoryAreaEnabled(bool enabled) {
  for (QRadioButton *radio : memoryAreaButtons()) radio->setEnabled(enabled);
}

// The controls that active mode opens whatever protocol and output it has.
void ReaderPage::setActiveModeControlsEnabled(bool enabled) {
  for (QWidget *control :
       std::initializer_list<QWidget *>{RadioButton5, RadioButton6, RadioButton7, RadioButton8,
                                        RadioButton14, RadioButton15, Edit1})
    control->setEnabled(enabled);
}

void ReaderPage::setMonitorButtonsEnabled(bool enabled) {
  Button9->setEnabled(enabled);
  // A running monitor stays stoppable; it is disabled once it stops.
  SpeedButton2->setEnabled(enabled || SpeedButton2->isChecked());
}

void ReaderPage::setWiegandParameter() {
  const uint8_t wiegandMode = (RadioButton2->isChecked() ? kWiegand34Bit : 0) |
                              (RadioButton3->isChecked() ? kLsbFirstBit : 0);
  CmdResult =
      LibraryCall::await(SetWGParameter, session_.address(), wiegandMode, positionByte(ComboBox1),
                         positionByte(ComboBox2, 1), positionByte(ComboBox3, 1), session_.port());
  log_.AddCmdLog(QStringLiteral("Set Parameter"), QStringLiteral("SetWGParameter"),
                 static_cast<uint8_t>(CmdResult), -1);
}

void ReaderPage::setWorkMode() {
  std::array<uint8_t, 6> block{};
  block[0] = positionByte(ComboBox4);
  block[1] = (RadioButton6->isChecked() ? kIso6BBit : 0) |
             (RadioButton8->isChecked() ? kSerialOutputBit : 0) |
             (RadioButton15->isChecked() ? kBuzzerOffBit : 0);
  const std::vector<QRadioButton *> areas = memoryAreaButtons();
  for (size_t area = 0; area < areas.size(); ++area)
    if (areas[area]->isChecked()) block[2] = static_cast<uint8_t>(area);

  if (Edit1->text().isEmpty()) {
    Vcl::MessageBox(window(), QStringLiteral("Start Address can not be Null\uFF01"),
                    QStringLiteral("Information"));
    return;
  }
  block[3] = static_cast<uint8_t>(Edit1->text().trimmed().toUInt(nullptr, 16));
  block[4] = positionByte(ComboBox5, 1);
  block[5] = 0;
  CmdResult = LibraryCall::await(SetWorkMode, session_.address(), block.data(), session_.port());
  if (CmdResult == 0) {
    if (ComboBox4->currentIndex() == kActiveMode)
      setMonitorButtonsEnabled(true);
    else if (ComboBox4->currentIndex() == kAnswerMode)
      setMonitorButtonsEnabled(false);
  }
  log_.AddCmdLog(QStringLiteral("Set Parameter"), QStringLiteral("Set Parameter"),
                 static_cast<uint8_t>(CmdResult), -1);
}

void ReaderPage::getWorkModeParameter() {
  std::array<uint8_t, kWorkModeAnswerRoom> answer{};
  CmdResult =
      LibraryCall::await(GetWorkModeParameter, session_.address(), answer.data(), session_.port());
  if (CmdResult == 0) {
    const uint8_t wiegand = answer[0];
    if (wiegand <= 3) {
      (wiegand & kWiegand34Bit ? RadioButton2 : RadioButton1)->setChecked(true);
      (wiegand & kLsbFirstBit ? RadioButton3 : RadioButton4)->setChecked(true);
    }
    selectPosition(ComboBox1, answer[1]);
    selectPosition(ComboBox2, answer[2] - 1);
    selectPosition(ComboBox3, answer[3] - 1);
    // A mode the list does not name leaves it empty and the enabling as it
    // was: nothing is known of what such a mode allows.
    selectPosition(ComboBox4, answer[4]);

    if (answer[4] == kActiveMode) {
      setMonitorButtonsEnabled(true);
      setActiveModeControlsEnabled(true);
      if (RadioButton5->isChecked()) setMemoryAreaEnabled(true);
      if (RadioButton8->isChecked()) ComboBox5->setEnabled(true);
    } else if (answer[4] == kAnswerMode) {
      setMonitorButtonsEnabled(false);
      setActiveModeControlsEnabled(false);
      setMemoryAreaEnabled(false);
      ComboBox5->setEnabled(false);
    }

    // Checking runs the click handlers, which fit the enabling to the new
    // protocol and output.
    const uint8_t state = answer[5];
    if (state <= 7) {
      (state & kIso6BBit ? RadioButton6 : RadioButton5)->setChecked(true);
      (state & kSerialOutputBit ? RadioButton8 : RadioButton7)->setChecked(true);
      (state & kBuzzerOffBit ? RadioButton15 : RadioButton14)->setChecked(true);
    }
    const std::vector<QRadioButton *> areas = memoryAreaButtons();
    if (answer[6] < areas.size()) areas[answer[6]]->setChecked(true);

    Edit1->setText(hexByteText(answer[7]));
    selectPosition(ComboBox5, answer[8] - 1);
  }
  log_.AddCmdLog(QStringLiteral("GetWorkModeParameter"), QStringLiteral("GetWorkModeParameter"),
                 static_cast<uint8_t>(CmdResult), -1);
}

void ReaderPage::workModeChosen() {
  if (ComboBox4->currentIndex() == kAnswerMode) {
    setActiveModeControlsEnabled(false);
    setMemoryAreaEnabled(false);
    ComboBox5->setEnabled(false);
  } else if (ComboBox4->currentIndex() == kActiveMode) {
    setActiveModeControlsEnabled(true);
    if (RadioButton5->isChecked()) setMemoryAreaEnabled(true);
    ComboBox5->setEnabled(RadioButton8->isChecked());
  }
}

// Shared by both protocol buttons: the memory area is a choice for EPC C1G2
// only.
void ReaderPage::protocolClicked() {
  if (!RadioButton5->isChecked())
    setMemoryAreaEnabled(false);
  else if (activeModeShown())
    setMemoryAreaEnabled(true);
}

void ReaderPage::wiegandOutputClicked() {
  ComboBox5->setEnabled(false);
}

void ReaderPage::serialOutputClicked() {
  if (activeModeShown()) ComboBox5->setEnabled(true);
}

void ReaderPage::monitorToggled() {
  if (SpeedButton2->isChecked()) {
    Memo1->clear();
    Timer1->start();
    SpeedButton2->setText(QStringLiteral("Stop"));
  } else {
    Timer1->stop();
    SpeedButton2->setText(QStringLiteral("Start"));
    SpeedButton2->setEnabled(Button9->isEnabled());
  }
}

void ReaderPage::readActiveModeData() {
  std::array<unsigned char, kActiveDataRoom> report;
  int length = 0;
  CmdResult = LibraryCall::await(ReadActiveModeData, report.data(), &length, session_.port());
  if (CmdResult == 0) {
    const QString hex = getHexStr(getStr(report.data(), length));
    QString line;
    line.reserve(hex.size() / 2 * 3);
    for (qsizetype at = 0; at + 1 < hex.size(); at += 2) {
      line += QStringView(hex).mid(at, 2);
      line += QLatin1Char(' ');
    }
    Memo1->appendPlainText(line);
  }
}
