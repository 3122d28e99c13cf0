// SPDX-License-Identifier: MIT
// The EPC page's query: the list of EPCs with its counts, the pickers, the
// interval, the enabling rules and the target-tag rules.
#include <QAccessible>
#include <QSignalSpy>

#include "PageHelpers.h"
#include "SightingList.h"
#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

// Both EPCs are 24 hex digits, or 12 bytes, and differ only in their last byte. The list's length
// column therefore reads "0C" for each of them.
const QString kEpc1 = QStringLiteral("E20000000000000000000001");
const QString kEpc2 = QStringLiteral("E20000000000000000000002");

// Builds a simulated Gen2 tag from the EPC's hex text. Latin-1 is enough because the text holds
// only hex digits.
sim::G2Tag tagOf(const QString &epc) {
  return sim::G2Tag::make(bytesOf(epc.toLatin1().constData()));
}

}  // namespace

// Drives the EPC page through the shared tag-page fixture. Each slot opens the reader with its own
// simulated tags, acts on named widgets, and checks the list, the status panel and the frames the
// simulated port received.
class EpcInventoryTest : public TagPageTest {
  Q_OBJECT

  QList<QComboBox *> pickers() const {
    // These are the six pickers the page fills from the EPC list. The tests expect all of them to
    // hold the same entries and to select the same first entry.
    return {combo("ComboBox_EPC1"), combo("ComboBox_EPC2"), combo("ComboBox_EPC3"),
            combo("ComboBox_EPC4"), combo("ComboBox_EPC5"), combo("ComboBox_EPC6")};
  }

  // Inventory cycles run by hand, one after the other, with no timer.
  void runCycles(int cycles) {
    // Calls tick on the inventory loop directly. Each cycle therefore finishes before the next one
    // starts, and the result does not depend on the timer's interval or on event-loop timing.
    for (int i = 0; i < cycles; ++i) loop("Timer_Test_")->tick();
  }
  // One cycle as the running query has it, whose outcomes it reports.
  void runQueryCycle() {
    // Starting the timer makes the page treat the cycle as part of a running query, so it reports
    // the outcome. Stopping it right after the manual tick, before control returns to the event
    // loop, keeps the timer from firing a cycle of its own.
    timer("Timer_Test_")->start();
    runCycles(1);
    timer("Timer_Test_")->stop();
  }

  // Every control whose enabling the page governs, the mask fields aside.
  static QStringList governed() {
    // enabledOf is compared with ordered(...) by list equality. Changing the order here changes
    // the order every expectation is built in.
    return {"SpeedButton_Query",
            "ComboBox_IntervalTime",
            "GroupBox23",
            "Edit_AccessCode3",
            "Button_WriteEPC_G2",
            "Edit_WriteEPC",
            "GroupBox20",
            "Edit_AccessCode4",
            "Button_SetMultiReadProtect_G2",
            "Button_RemoveReadProtect_G2",
            "Button_CheckReadProtected_G2",
            "GroupBox5",
            "ComboBox_EPC1",
            "Button_SetProtectState",
            "GroupBox9",
            "Button_DestroyCard",
            "ComboBox_EPC2",
            "Edit_WriteData",
            "CheckBox1",
            "Button_DataWrite",
            "ComboBox_EPC4",
            "Button_SetReadProtect_G2",
            "Button_SetEASAlarm_G2",
            "GroupBox22",
            "Button_LockUserBlock_G2",
            "DestroyCode",
            "NoProect2",
            "GroupBox10",
            "SpeedButton_Read_G2",
            "Memo_DataShow",
            "GroupBox21",
            "SpeedButton_CheckAlarm_G2"};
  }
  // These controls become enabled only once the list holds a tag, as the "listed" state in
  // enablingFollowsThePageState shows.
  static QStringList tagOperations() {
    return {"GroupBox5",
            "ComboBox_EPC1",
            "Button_SetProtectState",
            "GroupBox9",
            "Button_DestroyCard",
            "ComboBox_EPC2",
            "Edit_WriteData",
            "CheckBox1",
            "Button_DataWrite",
            "ComboBox_EPC4",
            "Button_SetReadProtect_G2",
            "Button_SetEASAlarm_G2",
            "GroupBox22",
            "Button_LockUserBlock_G2"};
  }
  // These controls are enabled on an open port even while the list is empty. Write EPC is among
  // them because it needs no listed tag.
  static QStringList withoutTag() {
    return {"ComboBox_IntervalTime",
            "GroupBox23",
            "Edit_AccessCode3",
            "Button_WriteEPC_G2",
            "Edit_WriteEPC",
            "GroupBox20",
            "Edit_AccessCode4",
            "Button_SetMultiReadProtect_G2",
            "Button_RemoveReadProtect_G2",
            "Button_CheckReadProtected_G2"};
  }
  // In the order of governed().
  static QStringList ordered(const QStringList &names) {
    // Keeps governed()'s order and drops any name governed() lacks. Each name appears at most
    // once, however often the input repeats it.
    QStringList out;
    for (const QString &name : governed())
      if (names.contains(name)) out << name;
    return out;
  }

 private slots:
  // Two distinct tags are listed once each. The Number column counts rows in order of first
  // sighting, and each picker selects kEpc1.
  void queryListsEveryTagOnceAndEveryPickerSelectsTheFirst() {
    openReaderWith({tagOf(kEpc1), tagOf(kEpc2)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(2);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpc1, kEpc2}));
    QCOMPARE(column(table("ListView_EPC"), 0), QStringList({"1", "2"}));
    QCOMPARE(column(table("ListView_EPC"), 2), QStringList({"0C", "0C"}));
    for (QComboBox *picker : pickers()) {
      QCOMPARE(entries(picker), QStringList({kEpc1, kEpc2}));
      QCOMPARE(picker->currentText(), kEpc1);
    }
    // The fixture's queryUntilListed leaves the query stopped. The status line therefore shows the
    // successful Exit Query.
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CExit Query\u201D : successfully")),
             qPrintable(panel(0)));
    // The list stays after the query; the next start empties it.
    const int rows = table("ListView_EPC")->model()->rowCount();
    QVERIFY(rows >= 2);
    // With the field cleared, the start that follows finds no tag. The empty list and empty picker
    // prove that starting a query clears them, not that the tags are gone.
    field->clear();
    click(pushButton("SpeedButton_Query"));
    QCOMPARE(table("ListView_EPC")->model()->rowCount(), 0);
    QCOMPARE(combo("ComboBox_EPC2")->count(), 0);
    // The second click stops the query started just above, so the test leaves no timer running.
    click(pushButton("SpeedButton_Query"));
  }

  // A tag counts once per answer that reports it; two tags with one EPC
  // count twice per answer.
  void sightingsAreCountedPerRecord() {
    // Two simulated tags carry kEpc2, so every cycle reports kEpc2 twice and kEpc1 once.
    openReaderWith({tagOf(kEpc1), tagOf(kEpc2), tagOf(kEpc2)}, widget("TabSheet_EPCC1G2"));
    runCycles(3);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpc1, kEpc2}));
    // Over 3 cycles, kEpc1 is counted 1 × 3 = 3 times and kEpc2 is counted 2 × 3 = 6 times.
    QCOMPARE(column(table("ListView_EPC"), 3), QStringList({"3", "6"}));
    // Success is not reported in the status line.
    QCOMPARE(panel(0), QString());
  }

  void countAfter99999IsOneAndOnlyTheCountCellChanges() {
    // The Times column sits at index 3 because this column list puts it fourth.
    SightingTableModel model({SightingTableModel::Column::Number, SightingTableModel::Column::Id,
                              SightingTableModel::Column::Length,
                              SightingTableModel::Column::Times});
    // see returns true when it adds a row and false when it only raises the count of an existing
    // row.
    QVERIFY(model.see(kEpc1, 12));
    QVERIFY(!model.see(kEpc1, 12));
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("2"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The third sighting of a listed EPC may only repaint the count cell (0,3): exactly one
    // dataChanged spanning that cell, and no insertion.
    model.see(kEpc1, 12);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 3));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(0, 3));
    QCOMPARE(inserted.size(), 0);
    // The counter started at 1 and this loop runs for times 4 up to kMaxTimes, so it ends at
    // kMaxTimes, which the next line reads as 99999.
    for (int times = 4; times <= SightingList::kMaxTimes; ++times) model.see(kEpc1, 12);
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("99999"));
    // One sighting past 99999 wraps the count back to 1 while keeping the single row.
    model.see(kEpc1, 12);
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("1"));
    QCOMPARE(model.rowCount(), 1);
  }

  // Each record is a length byte followed by that many EPC bytes. "02AABB01CC" is length 2 with
  // AABB, then length 1 with CC. Only totalLength bytes may be read, and at most tagCount records
  // are reported.
  void recordWalkStopsAtTheEndOfTheData_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("totalLength");
    QTest::addColumn<int>("tagCount");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("two records") << QByteArray::fromHex("02AABB01CC") << 5 << 2
                                 << QStringList{"AABB", "CC"};
    QTest::newRow("more tags announced than present")
        << QByteArray::fromHex("02AABB01CC") << 5 << 9 << QStringList{"AABB", "CC"};
    QTest::newRow("fewer tags announced than present")
        << QByteArray::fromHex("02AABB01CC") << 5 << 1 << QStringList{"AABB"};
    // The second record claims 04 bytes, but only CCDD remain within the 6 bytes. It is dropped
    // rather than read past the data.
    QTest::newRow("last record reaches past the data")
        << QByteArray::fromHex("02AABB04CCDD") << 6 << 2 << QStringList{"AABB"};
    // A totalLength of 3 covers only 02AABB, so CC is never reached although the buffer holds it.
    QTest::newRow("total length cuts the buffer")
        << QByteArray::fromHex("02AABB01CC") << 3 << 2 << QStringList{"AABB"};
    // A zero length byte yields an empty EPC, and the walk still goes on to 01DD.
    QTest::newRow("empty record") << QByteArray::fromHex("0001DD") << 3 << 2
                                  << QStringList{"", "DD"};
    // No bytes means no records, whatever tagCount announces.
    QTest::newRow("no data") << QByteArray() << 0 << 3 << QStringList{};
  }

  void recordWalkStopsAtTheEndOfTheData() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, totalLength);
    QFETCH(int, tagCount);
    QFETCH(QStringList, records);
    QStringList seen;
    // getStr and getHexStr turn each record's bytes into the hex text compared below.
    forEachEpcRecord(
        reinterpret_cast<const uint8_t *>(buffer.constData()), totalLength, tagCount,
        [&](const EpcRecord &record) { seen << getHexStr(getStr(record.epc, record.length)); });
    QCOMPARE(seen, records);
  }

  void noTagLeavesTheListAndShowsTheOutcome() {
    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // With the field empty, every later cycle finds no tag.
    field->clear();
    // A cycle outside the running query reports nothing.
    runCycles(1);
    QCOMPARE(panel(0).contains(QStringLiteral("0xFB")), false);
    // Within a running query, the no-tag answer 0xFB reaches the status line. The list keeps the
    // EPC it already holds.
    runQueryCycle();
    QVERIFY2(isStatusLine(
                 panel(0),
                 QStringLiteral(" \u201CQuery Tag\u201D Command Response=0xFB(No Tag Operable)")),
             qPrintable(panel(0)));
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpc1}));
  }

  void communicationFailureKeepsTheList() {
    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // With the simulator unplugged, the query cycle fails with 0x30. The Times column staying at 1
    // shows that the failed cycle counted nothing.
    simulator->unplug(1);
    runQueryCycle();
    QVERIFY2(isStatusLine(panel(0),
                          QStringLiteral(
                              " \u201CQuery Tag\u201D Command Response=0x30(Communication error)")),
             qPrintable(panel(0)));
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpc1}));
    QCOMPARE(column(table("ListView_EPC"), 3), QStringList({"1"}));
  }

  // The 27 entries run from 40 ms to 300 ms in 10 ms steps, so entry n names 40 + 10n ms: entry 7
  // is 110 and entry 26 is 300. Any choice below 100 ms, such as entry 5 at 90, sets 100.
  void intervalFollowsTheChosenEntry_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("interval");
    QTest::newRow("40 ms") << 0 << 100;
    QTest::newRow("90 ms") << 5 << 100;
    QTest::newRow("100 ms") << 6 << 100;
    QTest::newRow("110 ms") << 7 << 110;
    QTest::newRow("300 ms") << 26 << 300;
  }

  void intervalFollowsTheChosenEntry() {
    QFETCH(int, entry);
    QFETCH(int, interval);
    QCOMPARE(combo("ComboBox_IntervalTime")->count(), 27);
    // The timer's interval is 50 before the page is opened and any entry is chosen.
    QCOMPARE(timer("Timer_Test_")->interval(), 50);
    openReaderWith({}, widget("TabSheet_EPCC1G2"));
    chooseEntry(combo("ComboBox_IntervalTime"), entry);
    QCOMPARE(timer("Timer_Test_")->interval(), interval);
  }

  void typedIntervalThatNamesNoEntryGives100ms() {
    openReaderWith({}, widget("TabSheet_EPCC1G2"));
    // Entry 20 names 40 + 10 × 20 = 240 ms.
    chooseEntry(combo("ComboBox_IntervalTime"), 20);
    QCOMPARE(timer("Timer_Test_")->interval(), 240);
    QLineEdit *edit = combo("ComboBox_IntervalTime")->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("250"));
    // The interval is re-read as the text changes. Text that names no entry, like "250" alone,
    // falls back to 100.
    QCOMPARE(timer("Timer_Test_")->interval(), 100);
    QTest::keyClicks(edit, QStringLiteral("ms"));
    // Once the text reads "250ms", it names an entry again and the interval follows it.
    QCOMPARE(timer("Timer_Test_")->interval(), 250);
  }

  void startingTheQuerySwitchesTheMaskOff() {
    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // CheckBox1 switches the mask on and enables its address and length fields, Edit2 and Edit3.
    click(checkBox("CheckBox1"));
    QVERIFY(checkBox("CheckBox1")->isChecked());
    QVERIFY(edit("Edit2")->isEnabled() && edit("Edit3")->isEnabled());
    // Starting the query switches the mask off and disables its fields. The next click stops the
    // query again.
    click(pushButton("SpeedButton_Query"));
    QVERIFY(!checkBox("CheckBox1")->isChecked());
    QVERIFY(!edit("Edit2")->isEnabled() && !edit("Edit3")->isEnabled());
    click(pushButton("SpeedButton_Query"));
  }

  void enablingFollowsThePageState() {
    // idle lets the page apply its enabling before reading it. The state text only labels the call
    // site.
    const auto expectEnabled = [&](const QStringList &names, const char *state) {
      idle();
      QCOMPARE(enabledOf(governed()), ordered(names));
      Q_UNUSED(state);
    };
    // No port: nothing.
    choosePage(widget("TabSheet_EPCC1G2"));
    expectEnabled({}, "no port");

    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    expectEnabled(
        QStringList{"SpeedButton_Query", "GroupBox21", "SpeedButton_CheckAlarm_G2"} << withoutTag(),
        "open, empty list");

    click(pushButton("SpeedButton_Query"));
    QVERIFY(waitFor([&] { return table("ListView_EPC")->model()->rowCount() == 1; }));
    expectEnabled({"SpeedButton_Query"}, "querying");
    click(pushButton("SpeedButton_Query"));

    const QStringList listed =
        QStringList{"SpeedButton_Query", "GroupBox21",          "SpeedButton_CheckAlarm_G2",
                    "GroupBox10",        "SpeedButton_Read_G2", "Memo_DataShow",
                    "NoProect2"}
        << withoutTag() << tagOperations();
    expectEnabled(listed, "listed");

    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(timer("Timer_G2_Read")->isActive());
    expectEnabled({"GroupBox10", "SpeedButton_Read_G2", "Memo_DataShow"}, "reading");
    click(pushButton("SpeedButton_Read_G2"));

    // The watch state is set through the checked state alone, without a click, and the page still
    // follows it.
    pushButton("SpeedButton_CheckAlarm_G2")->setChecked(true);
    expectEnabled({"GroupBox21", "SpeedButton_CheckAlarm_G2"}, "watching");
    pushButton("SpeedButton_CheckAlarm_G2")->setChecked(false);
    idle();

    // The lock choices follow the protected area.
    click(radio("P_Reserve"));
    idle();
    QVERIFY(radio("P_Reserve")->isChecked());
    QVERIFY(radio("DestroyCode")->isEnabled() && !radio("NoProect2")->isEnabled());
  }

  // A mask switched off is not read: with its address cleared on the way,
  // every operation that names a tag still goes out, without the mask.
  void aMaskSwitchedOffIsNotRead() {
    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    click(checkBox("CheckBox1"));
    // The mask address is cleared while the mask is on, and only then is the mask switched off. A
    // switched-off mask must not be checked for empty fields.
    edit("Edit2")->clear();
    click(checkBox("CheckBox1"));
    QVERIFY(!checkBox("CheckBox1")->isChecked());
    click(radio("C_User"));
    edit("Edit_WriteData")->setText(QStringLiteral("1234"));

    // Each button is paired with the command byte its first frame must carry; frame byte 2 is the
    // command, as the tests read it.
    const std::pair<QAbstractButton *, uint8_t> operations[] = {
        {pushButton("Button_DataWrite"), 0x03},
        {pushButton("Button_writeblock"), 0x10},
        {pushButton("Button_BlockErase"), 0x07},
        {pushButton("Button_SetProtectState"), 0x06},
        {pushButton("Button_SetReadProtect_G2"), 0x08},
        {pushButton("Button_SetEASAlarm_G2"), 0x0C},
        {pushButton("Button_LockUserBlock_G2"), 0x0E},
        {pushButton("SpeedButton_Read_G2"), 0x02},
        {pushButton("Button_DestroyCard"), 0x05}};
    for (const auto &[button, command] : operations) {
      port->clearReceivedFrames();
      click(button);
      // Read starts a repeating loop. The test waits for its first frame, then clicks again to
      // stop it before reading the frames.
      if (button == pushButton("SpeedButton_Read_G2")) {
        QVERIFY(waitFor([&] { return !port->receivedFrames().empty(); }));
        click(button);
      }
      const std::vector<Bytes> frames = port->receivedFrames();
      QVERIFY2(!frames.empty(), qPrintable(button->objectName()));
      QCOMPARE(frames.front()[2], command);
    }
    QVERIFY(!messageTexts().contains(QStringLiteral("Maskadr or MaskLen is empty!Please input!")));

    // Switched on, a cleared field is refused in words.
    click(checkBox("CheckBox1"));
    edit("Edit3")->clear();
    port->clearReceivedFrames();
    messages.clear();
    click(pushButton("Button_SetReadProtect_G2"));
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
    QCOMPARE(messageTexts(),
             QStringList{QStringLiteral("Maskadr or MaskLen is empty!Please input!")});
  }

  // Two long EPCs that differ in their last byte must look different
  // wherever the operator picks a tag to kill or lock: cut in the middle,
  // both ends show; the drop-down list and the description show them whole.
  void longEpcsStayDistinguishable() {
    // Each EPC has 2 + 72 + 2 = 76 hex digits, or 38 bytes, and the two differ only in their final
    // byte.
    const QString first =
        QStringLiteral("E2") + QString(72, QLatin1Char('0')) + QStringLiteral("01");
    const QString second =
        QStringLiteral("E2") + QString(72, QLatin1Char('0')) + QStringLiteral("02");
    openReaderWith({tagOf(first), tagOf(second)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(2);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({first, second}));

    QTableView *list = table("ListView_EPC");
    list->clearSelection();
    list->setCurrentIndex({});
    idle();
    // The grab is taken with no selection or current row, so the two cells can differ only by the
    // text drawn in them.
    const QImage rows = list->viewport()->grab().toImage();
    const QRect cellA = list->visualRect(list->model()->index(0, 1));
    const QRect cellB = list->visualRect(list->model()->index(1, 1));
    QVERIFY(list->fontMetrics().horizontalAdvance(first) > cellA.width());  // it must be cut
    QVERIFY(rows.copy(cellA) != rows.copy(cellB));

    // For each picker, the closed box must look different for the two entries, its accessible
    // description must give the whole EPC, and its popup entry must be wider than the full text.
    for (QComboBox *picker : pickers()) {
      QVERIFY(picker->isEnabled());
      picker->setCurrentIndex(0);
      idle();
      const QImage shownA = picker->grab().toImage();
      QCOMPARE(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Description),
               first);
      picker->setCurrentIndex(1);
      idle();
      QVERIFY2(picker->grab().toImage() != shownA, qPrintable(picker->objectName()));
      QCOMPARE(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Description),
               second);

      picker->showPopup();
      idle();
      QAbstractItemView *view = picker->view();
      QVERIFY(view->isVisible());
      const QRect entry = view->visualRect(view->model()->index(1, 0));
      QVERIFY2(entry.width() > view->fontMetrics().horizontalAdvance(second),
               qPrintable(QStringLiteral("%1: %2").arg(picker->objectName()).arg(entry.width())));
      picker->hidePopup();
      idle();
    }
  }

  // Switching to the 6B page stops the running query. The button is unchecked and no Exit Query
  // status is written.
  void leavingThePageStopsTheQueryQuietly() {
    openReaderWith({tagOf(kEpc1)}, widget("TabSheet_EPCC1G2"));
    click(pushButton("SpeedButton_Query"));
    QVERIFY(timer("Timer_Test_")->isActive());
    choosePage(widget("TabSheet_6B"));
    QVERIFY(!timer("Timer_Test_")->isActive());
    QVERIFY(!pushButton("SpeedButton_Query")->isChecked());
    QVERIFY(!panel(0).contains(QStringLiteral("Exit Query")));
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN builds the test program's main, which runs every private slot in turn together with
// its _data table.
QTEST_MAIN(korvane::apptest::EpcInventoryTest)
#include "epc_inventory_test.moc"
