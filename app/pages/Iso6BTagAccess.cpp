// SPDX-License-Identifier: MIT
#include "Iso6BTagAccess.h"

#include <algorithm>
#include <initializer_list>

#include "CommandLog.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"

namespace {

// The highest byte address the query compares at.
constexpr unsigned kMaxQueryAddress = 223;

// The top `bytes` bits set: one per condition byte taking part.
uint8_t maskOfBytes(int bytes) {
  // This shifts 0xFF00 right and keeps the low byte: 2 gives 0x3FC0, whose low byte 0xC0 has the
  // top two bits set. 0 gives 0x00, and 8 or more gives 0xFF.
  return static_cast<uint8_t>(0xFF00u >> std::clamp(bytes, 0, 8));
}

}  // namespace

Iso6BTagAccess::Iso6BTagAccess(Session &session, CommandLog &log, TagTargets &targets,
                               QObject *parent)
    : QObject(parent), session_(session), log_(log), targets_(targets) {}

bool Iso6BTagAccess::open() const {
  return session_.isOpen();
}

bool Iso6BTagAccess::takeQueryCondition6B(QueryCondition6B &query) {
  // condition_ is set by Iso6BConditionGroup's constructor through useCondition.
  return condition_->take(query);
}

Iso6BConditionGroup::Iso6BConditionGroup(Iso6BTagAccess &access, QWidget *parent)
    : QGroupBox(parent), access_(access) {
  setupUi(this);
  access_.useCondition(this);
  ActionList1 = new Vcl::ActionList(this);
  for (QLineEdit *edit : {Edit_Query_StartAddress_6B, Edit_ConditionContent_6B})
    filterHexKeys(edit);
  labelField(Label28, Edit_Query_StartAddress_6B);
  labelField(Label34, Edit_ConditionContent_6B);
  keepEnabling(ActionList1, this, [this] {
    const bool free = access_.open() && !access_.reading() && !access_.writing();
    // The condition can be edited only with a port open, no read, write or query running, and
    // query by condition chosen.
    const bool conditionOpen = free && !access_.querying() && access_.byCondition();
    for (QWidget *control : std::initializer_list<QWidget *>{
             this, Label34, Label28, Edit_Query_StartAddress_6B, Edit_ConditionContent_6B, Less_6B,
             Different_6B, Same_6B, Greater_6B})
      control->setEnabled(conditionOpen);
  });
  Different_6B->setChecked(true);
}

bool Iso6BConditionGroup::take(QueryCondition6B &query) {
  const QString address = Edit_Query_StartAddress_6B->text();
  const QString content = Edit_ConditionContent_6B->text();
  if (address.isEmpty() || content.isEmpty()) {
    access_.log().showInformation(
        QStringLiteral("Start address or condition is empty!Please input!"));
    return false;
  }
  // The key filter admits A to F, but the address is decimal.
  const std::optional<unsigned> startAddress = decimalValue(address, kMaxQueryAddress);
  // decimalValue caps the address at 223; anything it rejects ends here with the message.
  if (!startAddress) {
    access_.log().showInformation(QStringLiteral(
        "Address of Tag Data must be a decimal number from 0 to 223!Please input again!"));
    return false;
  }
  // The radio buttons map to 0 same, 1 different, 2 greater, 3 less; if none is checked, 0 is
  // sent.
  if (Same_6B->isChecked())
    query.condition = 0;
  else if (Different_6B->isChecked())
    query.condition = 1;
  else if (Greater_6B->isChecked())
    query.condition = 2;
  else if (Less_6B->isChecked())
    query.condition = 3;
  else
    query.condition = 0;
  query.startAddress = static_cast<uint8_t>(*startAddress);
  // Only whole bytes typed take part; the rest of the 8 bytes are zeros.
  query.mask = maskOfBytes(static_cast<int>(content.size() / 2));
  std::fill(std::begin(query.content), std::end(query.content), 0);
  // The content is padded with '0' to 16 characters and cut beyond that: "A1B2" becomes
  // "A1B2000000000000", the 8 content bytes.
  getCharStr(content.leftJustified(16, QLatin1Char('0'), true), query.content);
  return true;
}
