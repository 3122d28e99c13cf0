// SPDX-License-Identifier: MIT
// Group "Communication": opening ports and finding their readers, the list
// of open ports with the current one, closing ports.
#include "ReaderPage.h"

#include "CommandLog.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"

namespace {

const QString kInformation = QStringLiteral("Information");

// " COM5" names port 5 in the port list, "COM12" port 12 in the list of open
// ports: the number starts at the fifth and the fourth character.
int portOfComListEntry(const QString &entry) {
  return entry.mid(4, 2).trimmed().toInt();
}
int portOfOpenedEntry(const QString &entry) {
  return entry.mid(3, 2).trimmed().toInt();
}

uint8_t baudCodeOfBaud2Position(int position) {
  return static_cast<uint8_t>(position > 2 ? position + 2 : position);
}

// Empty or malformed text leaves the address as it was.
void readHexAddress(const QString &text, uint8_t &address) {
  if (const auto value = hexValue(text, 0xFF)) address = static_cast<uint8_t>(*value);
}

}  // namespace

void ReaderPage::connectConnection() {
  labelField(Label_COM, ComboBox_COM);
  labelField(Label_baud2, ComboBox_baud2);
  labelField(Label_CmdComAddr, Edit_CmdComAddr);
  labelField(Label_AlreadyOpenCOM, ComboBox_AlreadyOpenCOM);
  Action_OpenCOM->OnExecute = [this](QObject *sender) { Action_OpenCOMExecute(sender); };
  Action_CloseCOM->OnExecute = [this](QObject *sender) { Action_CloseCOMExecute(sender); };
  connect(ComboBox_COM, &QComboBox::activated, this, [this] { ComboBox_COMChange(); });
  // With the last port closed, the work-mode commands have no reader and
  // the monitor stops.
  connect(&session_, &Session::closed, this, [this] {
    for (QWidget *button : {Button6, Button7, Button8, Button9}) button->setEnabled(false);
    SpeedButton2->setChecked(false);
    SpeedButton2->setText(QStringLiteral("Start"));
    SpeedButton2->setEnabled(false);
    Timer1->stop();
  });
  connect(ComboBox_AlreadyOpenCOM, &Vcl::ComboBox::closeUp, this,
          [this] { ComboBox_AlreadyOpenCOMCloseUp(); });
}

void ReaderPage::InitComList() {
  ComboBox_COM->clear();
  ComboBox_COM->addItem(QStringLiteral(" AUTO"));
  for (int port = 1; port <= 9; ++port) ComboBox_COM->addItem(QStringLiteral(" COM%1").arg(port));
  ComboBox_COM->setCurrentIndex(0);
  RefreshStatus();
}

void ReaderPage::ComboBox_COMChange() {
  ComboBox_baud2->clear();
  if (ComboBox_COM->currentIndex() > 0) {
    ComboBox_baud2->addItem(QStringLiteral("Auto"));
    ComboBox_baud2->setCurrentIndex(0);
  } else {
    ComboBox_baud2->addItems({QStringLiteral("9600bps"), QStringLiteral("19200bps"),
                              QStringLiteral("38400bps"), QStringLiteral("57600bps"),
                              QStringLiteral("115200bps")});
    ComboBox_baud2->setCurrentIndex(3);
  }
}

// Code 4 (56000 bit/s) has no entry of its own and shows as 38400bps.
void ReaderPage::selectBaudOfCode(uint8_t code) {
  ComboBox_baud->setCurrentIndex(code <= 3 ? code : code - 2);
}

void ReaderPage::Action_OpenCOMExecute(QObject *) {
  Vcl::BusyCursor busy;
  if (Edit_CmdComAddr->text().isEmpty()) Edit_CmdComAddr->setText(QStringLiteral("FF"));
  readHexAddress(Edit_CmdComAddr->text(), *session_.address());

  int result = 0x30;
  // The port opened, but its reader cannot be read: it is closed again.
  const auto unreadableAfterOpen = [this] {
    if (CmdResult != 0x35 && CmdResult != 0x30) return false;
    Vcl::MessageBox(window(), QStringLiteral("Serial Communication Error or Occupied"),
                    kInformation);
    session_.close(session_.port());
    return true;
  };

  if (ComboBox_COM->currentIndex() == 0) {
    result = session_.openAuto(baudCodeOfBaud2Position(ComboBox_baud2->currentIndex()));
    session_.recordOpenedPort();
    if (result == 0) {
      selectBaudOfCode(session_.baudCode());
      Action_GetReaderInformationExecute(Action_OpenCOM);
      for (QWidget *button : {Button6, Button7, Button8}) button->setEnabled(true);
      if (unreadableAfterOpen()) return;
    }
  } else {
    const int port = portOfComListEntry(ComboBox_COM->currentText());
    for (const uint8_t code : std::initializer_list<uint8_t>{6, 5, 4, 2, 1, 0}) {
      result = session_.open(port, code);
      session_.recordOpenedPort();
      if (result == 0x35) {
        Vcl::MessageBox(window(), QStringLiteral("COM Opened"), kInformation);
        return;
      }
      if (result == 0) {
        selectBaudOfCode(code);
        for (QWidget *button : {Button6, Button7, Button8}) button->setEnabled(true);
        Action_GetReaderInformationExecute(Action_OpenCOM);
        if (unreadableAfterOpen()) return;
        break;
      }
    }
  }
  busy.restore();

  if (session_.openedPort() != -1 && result != 0x35 && result != 0x30) {
    ComboBox_AlreadyOpenCOM->addItem(QStringLiteral("COM%1").arg(session_.openedPort()));
    ComboBox_AlreadyOpenCOM->setCurrentIndex(ComboBox_AlreadyOpenCOM->count() - 1);
    session_.setOpen(true);
  }
  if (session_.openedPort() == -1 && result == 0x30)
    Vcl::MessageBox(window(), QStringLiteral("Serial Communication Error"), kInformation);
  // A failed attempt left the session's port at -1: the selected port is current again.
  if (ComboBox_AlreadyOpenCOM->count() > 0) {
    readHexAddress(Edit_ComAdr->text(), *session_.address());
    session_.makeCurrent(portOfOpenedEntry(ComboBox_AlreadyOpenCOM->currentText()));
  }
  RefreshStatus();
}

void ReaderPage::Action_CloseCOMExecute(QObject *) {
  ClearLastInfo();
  if (ComboBox_AlreadyOpenCOM->currentIndex() < 0) {
    Vcl::MessageBox(window(), QStringLiteral("Please Choose COM Port to close"), kInformation);
  } else if (session_.close(portOfOpenedEntry(ComboBox_AlreadyOpenCOM->currentText())) != 0) {
    Vcl::MessageBox(window(), QStringLiteral("Serial Communication Error"), kInformation);
  } else {
    ComboBox_AlreadyOpenCOM->removeItem(ComboBox_AlreadyOpenCOM->currentIndex());
    session_.setOpen(ComboBox_AlreadyOpenCOM->count() > 0);
    if (ComboBox_AlreadyOpenCOM->count() > 0) {
      // The first remaining port becomes current, re-opened at the last rate.
      const int port = portOfOpenedEntry(ComboBox_AlreadyOpenCOM->itemText(0));
      session_.close(port);
      session_.setAddress(0xFF);
      session_.open(port, session_.baudCode());
      session_.recordOpenedPort();
      RefreshStatus();
      Action_GetReaderInformationExecute(Action_CloseCOM);
    }
  }

  if (ComboBox_AlreadyOpenCOM->count() > 0) {
    ComboBox_AlreadyOpenCOM->setCurrentIndex(0);
    return;
  }
  session_.forgetOpenedPort();
  ComboBox_AlreadyOpenCOM->clear();
  ComboBox_AlreadyOpenCOM->update();
  RefreshStatus();
}

void ReaderPage::ComboBox_AlreadyOpenCOMCloseUp() {
  if (ComboBox_AlreadyOpenCOM->count() == 0) return;
  const int port = portOfOpenedEntry(ComboBox_AlreadyOpenCOM->currentText());
  session_.close(port);
  session_.setAddress(0xFF);
  const int result = session_.open(port, session_.baudCode());
  if (result != 0) {
    Vcl::MessageBox(window(), QStringLiteral("Serial Communication Error"), kInformation);
    // The port is let go and no port is current: the list, the status bar
    // and the controls say so rather than show the port of before.
    ComboBox_AlreadyOpenCOM->removeItem(ComboBox_AlreadyOpenCOM->currentIndex());
    ComboBox_AlreadyOpenCOM->setCurrentIndex(-1);
    session_.forgetOpenedPort();
    session_.setOpen(false);
    ClearLastInfo();
    return;
  }
  session_.recordOpenedPort();
  session_.setOpen(true);
  ClearLastInfo();
  RefreshStatus();
  Action_GetReaderInformationExecute(ComboBox_AlreadyOpenCOM);
}

void ReaderPage::RefreshStatus() {
  log_.setStatusText(1, ComboBox_AlreadyOpenCOM->count() == 0
                            ? QStringLiteral("COM Closed")
                            : QStringLiteral(" COM%1").arg(session_.port()));
  log_.setStatusText(0, QString());
  log_.setStatusText(2, QString());
}

void ReaderPage::ClearLastInfo() {
  ComboBox_AlreadyOpenCOM->update();
  RefreshStatus();
  for (QLineEdit *edit : {Edit_Type, Edit_Version}) edit->clear();
  ISO180006B->setChecked(false);
  EPCC1G2->setChecked(false);
  for (QLineEdit *edit : {Edit_ComAdr, Edit_powerdBm, Edit_scantime, Edit_dminfre, Edit_dmaxfre})
    edit->clear();
  showQuietly();
}
