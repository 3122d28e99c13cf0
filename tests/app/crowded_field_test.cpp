// SPDX-License-Identifier: MIT
// Crowded fields on the tag pages: the reader answers each inventory with
// several frames, and the query lists every tag within one round of ticks.
#include <set>

#include "tag_page_fixture.h"

namespace korvane::apptest {

class CrowdedFieldTest : public TagPageTest {
  Q_OBJECT

  // Requests the reader has heard for `command`.
  size_t requests(uint8_t command) const {
    size_t n = 0;
    for (const Bytes &frame : port->receivedFrames()) n += frame[2] == command;
    return n;
  }

  void pace(uint32_t bitRate) {
    sim::Faults faults;
    faults.paceBitRate = bitRate;
    port->setFaults(faults);
  }

  static QString hexOf(const Bytes &bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex()
                                   .toUpper());
  }

 private slots:
  void epcQueryListsTwoHundredTagsInOneRound() {
    const std::vector<sim::G2Tag> tags = sim::generatedG2Tags(200);
    openReaderWith(tags, widget("TabSheet_EPCC1G2"));
    pace(57600);  // eleven frames, 450 ms on the wire
    click(pushButton("SpeedButton_Query"));
    QVERIFY(waitFor([&] { return table("ListView_EPC")->model()->rowCount() >= 200; }));
    // One request brought them all, tick by tick; the next round may have
    // begun by now.
    QVERIFY2(requests(0x01) <= 2, qPrintable(QString::number(requests(0x01))));
    click(pushButton("SpeedButton_Query"));

    QStringList expected;
    for (const sim::G2Tag &tag : tags) expected << hexOf(tag.epc());
    QCOMPARE(column(table("ListView_EPC"), 1), expected);
    QVERIFY2(!panel(0).contains(QStringLiteral("0x30")), qPrintable(panel(0)));
  }

  void conditionQueryListsAHundredTagsInOneRound() {
    const std::vector<sim::Iso6BTag> tags = sim::generated6BTags(100);
    openReaderWith({}, widget("TabSheet_6B"), tags);
    pace(57600);  // four frames
    click(radio("Bycondition_6B"));
    click(radio("Same_6B"));
    edit("Edit_Query_StartAddress_6B")->setText(QStringLiteral("0"));
    edit("Edit_ConditionContent_6B")->setText(QStringLiteral("0"));  // mask 0: every tag
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(pushButton("SpeedButton_Query_6B")->isChecked());
    QVERIFY(waitFor([&] { return table("ListView_ID_6B")->model()->rowCount() >= 100; }));
    QVERIFY2(requests(0x51) <= 2, qPrintable(QString::number(requests(0x51))));
    click(pushButton("SpeedButton_Query_6B"));

    QStringList listed = column(table("ListView_ID_6B"), 1), expected;
    for (const sim::Iso6BTag &tag : tags) expected << hexOf(tag.id());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, expected);
    QVERIFY2(!panel(0).contains(QStringLiteral("0x30")), qPrintable(panel(0)));
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::CrowdedFieldTest)
#include "crowded_field_test.moc"
