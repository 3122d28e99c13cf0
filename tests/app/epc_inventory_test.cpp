// The EPC page's query: the list of EPCs with its counts, the pickers, the
// interval, the enabling rules and the target-tag rules.
#include "tag_page_fixture.h"

namespace korvane::apptest {

class EpcInventoryTest : public TagPageTest {
  Q_OBJECT

 private slots:
  void queryListsEveryTagOnce() {
    openReaderWith({sim::G2Tag::make(bytesOf("E20000000000000000000001")),
                    sim::G2Tag::make(bytesOf("E20000000000000000000002"))},
                   form->TabSheet_EPCC1G2);
    queryUntilListed(2);
    QCOMPARE(column(form->ListView_EPC, 1),
             QStringList({"E20000000000000000000001", "E20000000000000000000002"}));
    QCOMPARE(column(form->ListView_EPC, 0), QStringList({"1", "2"}));
    QCOMPARE(column(form->ListView_EPC, 2), QStringList({"0C", "0C"}));
    QCOMPARE(form->ComboBox_EPC3->currentText(), QStringLiteral("E20000000000000000000001"));
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::EpcInventoryTest)
#include "epc_inventory_test.moc"
