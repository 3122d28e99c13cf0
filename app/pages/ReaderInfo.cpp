// SPDX-License-Identifier: MIT
// Group "Reader Information": reading and showing what the reader reports,
// the frequency bands with their channel lists, and the page's fixed lists.
#include <QCheckBox>
#include <QLocale>

#include "ReaderPage.h"

#include "CommandLog.h"
#include "KorvaneM_DLL_Head.h"
#include "LibraryCall.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"
#include "korvane_domain.h"

namespace {

// Uses up to 15 significant digits and no group separator, so a channel such as 920.125 shows as
// "920.125" rather than rounded or padded.
QString frequencyText(double mhz) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(mhz, 'g', 15);
}

// Adds every value from "from" to "to" inclusive, so position i holds from + i*step; for example,
// the scan-time list starts at 3, so position 7 means 10*100ms.
void fillNumbered(QComboBox *list, int from, int to, int step, const QString &unit) {
  for (int n = from; n <= to; n += step) list->addItem(QString::number(n) + unit);
}

}  // namespace

void ReaderPage::connectReaderInfo() {
  // The protocols show what the reader reported; the operator cannot change them.
  for (QCheckBox *shown : {ISO180006B, EPCC1G2}) {
    // The box still draws its checked state, but the mouse passes through it and it takes no
    // focus, so neither mouse nor keyboard can toggle it.
    shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    shown->setFocusPolicy(Qt::NoFocus);
  }
  labelField(Label_Type, Edit_Type);
  labelField(Label_Version, Edit_Version);
  labelField(Label_ComAdr, Edit_ComAdr);
  labelField(Label_powerdBm, Edit_powerdBm);
  labelField(Label_scantime, Edit_scantime);
  labelField(Label_dminfre, Edit_dminfre);
  labelField(Label_dmaxfre, Edit_dmaxfre);
  Action_GetReaderInformation->OnExecute = [this](QObject *sender) {
    Action_GetReaderInformationExecute(sender);
  };
  Action_GetReaderInformation->OnUpdate = [this](QObject *sender) {
    Action_GetReaderInformationUpdate(sender);
  };
  // Each lambda captures its own value of band, so band1 to band4 carry codes 0 to 3, the same
  // mapping that checkedBand reads back.
  int band = 0;
  for (QRadioButton *radio :
       {RadioButton_band1, RadioButton_band2, RadioButton_band3, RadioButton_band4})
    Vcl::onRadioClick(radio, [this, code = band++] { fillBandLists(code); });
  // Both lists share one handler; it tells the maximum list from the minimum one by the "Tag"
  // property of the list passed in.
  for (QComboBox *list : {ComboBox_dminfre, ComboBox_dmaxfre})
    connect(list, &QComboBox::activated, this, [this, list] { ComboBox_dfreSelect(list); });
  connect(CheckBox_SameFre, &QCheckBox::clicked, this, [this] { CheckBox_SameFreClick(); });
}

// Every field is cleared before the call, and all outputs start at zero. CmdResult keeps the
// call's result for the caller, as the open-port check in the connection code reads it right
// after.
void ReaderPage::Action_GetReaderInformationExecute(QObject *) {
  for (QLineEdit *edit : {Edit_Version, Edit_ComAdr, Edit_scantime, Edit_Type}) edit->clear();
  ISO180006B->setChecked(false);
  EPCC1G2->setChecked(false);
  for (QLineEdit *edit : {Edit_powerdBm, Edit_dminfre, Edit_dmaxfre}) edit->clear();

  unsigned char version[2] = {0, 0}, readerType = 0, protocolFlags[2] = {0, 0}, dmaxfre = 0,
                dminfre = 0, powerDbm = 0, scanTime = 0;
  CmdResult =
      LibraryCall::await(GetReaderInformation, session_.address(), version, &readerType,
                         protocolFlags, &dmaxfre, &dminfre, &powerDbm, &scanTime, session_.port());

  // Shown whatever the result: after a failure, the zeros.
  Edit_Version->setText(ZeroPadIntStr(version[0], 2) + QLatin1Char('.') +
                        ZeroPadIntStr(version[1], 2));
  // Copying the address into the new-address field means a later parameter write keeps the address
  // unless the operator edits it.
  const QString address = hexByteText(*session_.address());
  Edit_ComAdr->setText(address);
  Edit_NewComAdr->setText(address);
  Edit_scantime->setText(QString::number(scanTime) + QStringLiteral("*100ms"));
  // List positions are offsets from each list's first value: scan time 10 goes to position 7, and
  // 30 dBm goes to position 10 (30 - 20). The parameter write adds the same 3 and 20 back.
  selectPosition(ComboBox_scantime, scanTime - 3);
  Edit_powerdBm->setText(QString::number(powerDbm));
  selectPosition(ComboBox_PowerDbm, powerDbm - 20);

  // If bandPlan knows no band for this code, no radio changes and CurMinFre and CurMaxFre keep
  // their earlier values, so the edits show the last frequencies that were known.
  const unsigned bandCode = korvane::domain::bandCodeOf(dmaxfre, dminfre);
  if (const korvane::domain::BandPlan *band = korvane::domain::bandPlan(bandCode)) {
    QRadioButton *bands[] = {RadioButton_band1, RadioButton_band2, RadioButton_band3,
                             RadioButton_band4};
    bands[bandCode]->setChecked(true);
    CurMinFre = band->megahertz(korvane::domain::channelOf(dminfre));
    CurMaxFre = band->megahertz(korvane::domain::channelOf(dmaxfre));
  }
  Edit_dminfre->setText(frequencyText(CurMinFre) + QStringLiteral("MHz"));
  Edit_dmaxfre->setText(frequencyText(CurMaxFre) + QStringLiteral("MHz"));
  // Only differing frequencies uncheck the box; equal ones leave it as it was.
  if (CurMaxFre != CurMinFre) CheckBox_SameFre->setChecked(false);
  // The low six bits of each frequency byte are the channel position in the lists that
  // fillBandLists fills.
  selectPosition(ComboBox_dminfre, dminfre & 0x3F);
  selectPosition(ComboBox_dmaxfre, dmaxfre & 0x3F);

  Edit_Type->setText(QString::fromLatin1(korvane::domain::readerModelName(readerType)));
  // A single flag test drives both protocol boxes.
  const bool bothProtocols = korvane::domain::supportsEpcAndIso6B(protocolFlags[0]);
  ISO180006B->setChecked(bothProtocols);
  EPCC1G2->setChecked(bothProtocols);

  log_.AddCmdLog(QStringLiteral("GetReaderInformation"), QStringLiteral("GetReaderInformation"),
                 static_cast<uint8_t>(CmdResult), -1);
}

// The read and both write buttons are usable only while the session has a port open.
void ReaderPage::Action_GetReaderInformationUpdate(QObject *) {
  for (QWidget *button : {Button3, Button5, Button1}) button->setEnabled(session_.isOpen());
}

// Default positions, traced through the fill offsets: scan time 10*100ms, 30*10ms, 10*10us,
// 15*100us, the first list entry (1), and power 30 dBm.
void ReaderPage::InitReaderList() {
  fillBandLists(0);
  fillNumbered(ComboBox_scantime, 3, 255, 1, QStringLiteral("*100ms"));
  ComboBox_scantime->setCurrentIndex(7);
  fillNumbered(ComboBox1, 0, 255, 1, QStringLiteral("*10ms"));
  ComboBox1->setCurrentIndex(30);
  fillNumbered(ComboBox2, 1, 255, 1, QStringLiteral("*10us"));
  ComboBox2->setCurrentIndex(9);
  fillNumbered(ComboBox3, 1, 255, 1, QStringLiteral("*100us"));
  ComboBox3->setCurrentIndex(14);
  fillNumbered(ComboBox5, 1, 32, 1, QString());
  ComboBox5->setCurrentIndex(0);
  ComboBox4->setCurrentIndex(0);
  ComboBox_PowerDbm->setCurrentIndex(10);
  ComboBox_baud2->setCurrentIndex(3);
}

void ReaderPage::fillBandLists(int bandCode) {
  const korvane::domain::BandPlan *band =
      korvane::domain::bandPlan(static_cast<unsigned>(bandCode));
  // An unknown band code returns before clearing, so the lists keep the previous band's channels.
  if (!band) return;
  ComboBox_dminfre->clear();
  ComboBox_dmaxfre->clear();
  for (unsigned channel = 0; channel < band->channels; ++channel) {
    const QString entry = frequencyText(band->megahertz(channel)) + QStringLiteral(" MHz");
    ComboBox_dminfre->addItem(entry);
    ComboBox_dmaxfre->addItem(entry);
  }
  // A fresh band starts out spanning its whole range, from the first channel to the last.
  ComboBox_dminfre->setCurrentIndex(0);
  ComboBox_dmaxfre->setCurrentIndex(ComboBox_dmaxfre->count() - 1);
}

// With band1 checked, or with no band checked, the result is 0.
int ReaderPage::checkedBand() const {
  if (RadioButton_band2->isChecked()) return 1;
  if (RadioButton_band3->isChecked()) return 2;
  if (RadioButton_band4->isChecked()) return 3;
  return 0;
}

// When same-frequency is off and the minimum position passes the maximum, the list just changed
// snaps back to equal the other one. For example, with the minimum at 5, choosing maximum 3 sets
// the maximum back to 5 and shows the message.
void ReaderPage::ComboBox_dfreSelect(QObject *Sender) {
  const bool maximumChanged = Sender->property("Tag").toInt() == 1;
  if (CheckBox_SameFre->isChecked()) {
    if (maximumChanged)
      ComboBox_dminfre->setCurrentIndex(ComboBox_dmaxfre->currentIndex());
    else
      ComboBox_dmaxfre->setCurrentIndex(ComboBox_dminfre->currentIndex());
  } else if (ComboBox_dminfre->currentIndex() > ComboBox_dmaxfre->currentIndex()) {
    if (maximumChanged)
      ComboBox_dmaxfre->setCurrentIndex(ComboBox_dminfre->currentIndex());
    else
      ComboBox_dminfre->setCurrentIndex(ComboBox_dmaxfre->currentIndex());
    Vcl::MessageBox(window(), QStringLiteral("Min.Frequency is equal or lesser than Max.Frequency"),
                    QStringLiteral("Error Information"));
  }
}

// Checking the box makes the maximum follow the minimum; unchecking it leaves both lists as they
// are.
void ReaderPage::CheckBox_SameFreClick() {
  if (CheckBox_SameFre->isChecked())
    ComboBox_dmaxfre->setCurrentIndex(ComboBox_dminfre->currentIndex());
}
