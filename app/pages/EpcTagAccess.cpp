// SPDX-License-Identifier: MIT
#include "EpcTagAccess.h"

#include "CommandLog.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"

EpcTagAccess::EpcTagAccess(Session &session, CommandLog &log, TagTargets &targets, QObject *parent)
    : QObject(parent), session_(session), log_(log), targets_(targets) {}

bool EpcTagAccess::open() const {
  return session_.isOpen();
}

bool EpcTagAccess::listed() const {
  return targets_.epcCount() > 0;
}

bool EpcTagAccess::idle() const {
  // Each of the three flags is set by its loop's toggle button through setQuerying, setReading and
  // setWatching. A tag command is offered only while the port is open and none of those buttons is
  // down.
  return open() && !querying_ && !reading_ && !watching_;
}

bool EpcTagAccess::tagReady() const {
  return idle() && listed();
}

void EpcTagAccess::switchMaskOff() {
  // Does nothing until an EpcMaskGroup has registered itself through useMask; afterwards it
  // unchecks the group's box, so the next takeMask sends no mask.
  if (mask_) mask_->switchOff();
}

bool EpcTagAccess::takeMask() {
  // The group writes straight into MaskFlag, MaskAdr and MaskLen, which maskFlag(), maskAdr() and
  // maskLen() then return for the library call.
  return mask_->take(MaskFlag, MaskAdr, MaskLen);
}

bool EpcTagAccess::takePassword(const QLineEdit *field, const QString &tooShortMessage) {
  // Fewer than 8 characters is refused with the caller's message; otherwise the text fills
  // CurPassword, which password() hands to the library.
  if (field->text().size() < 8) {
    log_.showInformation(tooShortMessage);
    return false;
  }
  getCharStr(field->text(), CurPassword);
  return true;
}

void EpcTagAccess::takePasswordText(const QString &text) {
  getCharStr(text, CurPassword);
}

bool EpcTagAccess::takeTargetTag(const QComboBox *picker, uint8_t &epcLength) {
  const QString epc = picker->currentText();
  // The list shows whatever the reader reports; only an EPC that fits
  // CurEPC can be named in a command.
  if (epc.size() / 2 > kCurEpcSize) {
    log_.showInformation(
        QStringLiteral("The EPC is longer than %1 bytes!This tag cannot be operated!")
            .arg(kCurEpcSize));
    return false;
  }
  getCharStr(epc, CurEPC);
  // Two characters per byte, by integer division: a 24-character EPC gives 12 bytes, and 74
  // characters (37 bytes) were already refused above.
  epcLength = static_cast<uint8_t>(epc.size() / 2);
  return true;
}

EpcMaskGroup::EpcMaskGroup(EpcTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  access_.useMask(this);
  ActionList1 = new Vcl::ActionList(this);
  labelField(Label42, Edit2);
  labelField(Label43, Edit3);
  // The box is usable only on a ready tag, and the address and length fields only while the box is
  // checked.
  keepEnabling(ActionList1, this, [this] {
    CheckBox1->setEnabled(access_.tagReady());
    for (QWidget *field : {Edit2, Edit3}) field->setEnabled(CheckBox1->isChecked());
  });
}

void EpcMaskGroup::switchOff() {
  CheckBox1->setChecked(false);
}

bool EpcMaskGroup::take(uint8_t &flag, uint8_t &address, uint8_t &length) {
  // A mask that is off is not looked at: whatever its fields hold, the
  // command goes without it.
  if (!CheckBox1->isChecked()) {
    flag = 0;
    address = 0;
    length = 0;
    return true;
  }
  if (Edit2->text().isEmpty() || Edit3->text().isEmpty()) {
    access_.log().showInformation(QStringLiteral("Maskadr or MaskLen is empty!Please input!"));
    return false;
  }
  // The mask fields take any text; only numbers reach the reader.
  const std::optional<unsigned> maskAddress = hexValue(Edit2->text());
  const std::optional<unsigned> maskLength = hexValue(Edit3->text());
  if (!maskAddress || !maskLength) {
    access_.log().showInformation(
        QStringLiteral("Maskadr or MaskLen is not a hexadecimal number!Please input again!"));
    return false;
  }
  flag = 1;
  address = static_cast<uint8_t>(*maskAddress);
  length = static_cast<uint8_t>(*maskLength);
  return true;
}
