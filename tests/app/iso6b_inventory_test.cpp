// SPDX-License-Identifier: MIT
// The 18000-6B page's query: the condition as the reader receives it, the ID
// list with its counts and the ID picker, the outcomes in the status bar,
// the interval, the start checks and the page change.
#include <mutex>

#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

// The page sends kInventory6B for the query by one and kInventory26B for the query by condition.
// readerAnswers installs replies under these bytes, and received frames are checked against them.
constexpr uint8_t kInventory6B = 0x50;
constexpr uint8_t kInventory26B = 0x51;

// kId1 sorts below kId2. With both tags in the field, the query by one answers kId1, and
// idIsListedOnceAndCountedPerRun relies on that.
const QString kId1 = QStringLiteral("E004000000000001");
const QString kId2 = QStringLiteral("E004000000000002");

// Built from the same text that idBytes turns into bytes, so a simulated tag and an expected
// answer carry the same ID.
sim::Iso6BTag tagOf(const QString &id) {
  return sim::Iso6BTag::make(bytesOf(id.toLatin1().constData()));
}

Bytes idBytes(const QString &id) {
  return bytesOf(id.toLatin1().constData());
}

}  // namespace

// Drives the 18000-6B page of the form through the fixture's simulated reader and port. Every
// check reads the widgets the page fills: the ID table, the ID picker combo, the status panel, the
// query timer and the message boxes.
class Iso6BInventoryTest : public TagPageTest {
  Q_OBJECT

  // Query runs by hand, one after the other, with no timer.
  void runQueries(int runs) {
    // Each tick runs the query body once, synchronously. The test therefore controls exactly how
    // many runs happen and never waits on the timer's interval.
    for (int i = 0; i < runs; ++i) loop("Timer_Test_6B")->tick();
  }
  // One run as the running query has it, whose outcomes it reports.
  void runQueryWhileOn() {
    // The timer must be active for the page to treat the run as part of a running query, which is
    // the only case in which it reports outcomes. Stopping it right after keeps real timer ticks
    // from adding runs.
    timer("Timer_Test_6B")->start();
    runQueries(1);
    timer("Timer_Test_6B")->stop();
  }

  void chooseCondition(QRadioButton *relation, const QString &address, const QString &content) {
    // The relation radios are clicked only after "by condition" is checked. Each click is
    // verified, so a row never runs with a different relation than it names.
    click(radio("Bycondition_6B"));
    QVERIFY(radio("Bycondition_6B")->isChecked());
    click(relation);
    QVERIFY(relation->isChecked());
    edit("Edit_Query_StartAddress_6B")->setText(address);
    edit("Edit_ConditionContent_6B")->setText(content);
  }

  // The reader answers `command` with this status and data, whatever it asks,
  // in `frames` frames back to back.
  void readerAnswers(uint8_t command, uint8_t status, const Bytes &data, size_t frames = 1) {
    sim::Reader &reader = port->reader();
    // The handler is swapped under the reader's own mutex, so a request served at the same moment
    // never sees it half set.
    std::lock_guard lock(reader.mutex());
    // The lambda captures by value so command, status, data and frames outlive this call. It
    // returns `frames` copies of one frame. With 2, a "more data" answer leaves a second frame for
    // the following run to consume without a new request.
    reader.setHandler(command, [=](sim::Reader &r, const sim::Request &) {
      return std::vector<Bytes>(frames, r.frame(command, status, data));
    });
  }

  static Bytes idAnswer(const QStringList &ids) {
    // One count byte, then every ID's bytes in order. For {kId1, kId2} that is 2 followed by both
    // IDs.
    Bytes data{static_cast<uint8_t>(ids.size())};
    for (const QString &id : ids) {
      const Bytes bytes = idBytes(id);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
  }

  // Column 1 of the ID table holds the ID; column 0 is the row number and column 2 the per-ID
  // count.
  QStringList idColumn() const { return column(table("ListView_ID_6B"), 1); }

 private slots:
  // Each `sent` row follows the same rules. Same, Different, Greater and Less send 00, 01, 02 and
  // 03. The decimal address becomes one byte: 12 is 0C, 100 is 64, 223 is DF. A single digit fills
  // no whole byte, so the mask is 00. Each full byte sets one mask bit from the top: one byte
  // gives 80, two C0, seven FE, eight FF. Content is left-aligned and zero-padded to 8 bytes, so
  // "ABC" becomes AB C0.
  void conditionReachesTheReaderAsTyped_data() {
    QTest::addColumn<QString>("relation");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("sent");  // condition, address, mask, 8 bytes
    QTest::newRow("single digit: no byte takes part")
        << "Different_6B"
        << "0"
        << "5" << QByteArray::fromHex("01 00 00 5000000000000000");
    QTest::newRow("three digits: one byte, the odd digit padded")
        << "Same_6B"
        << "12"
        << "ABC" << QByteArray::fromHex("00 0C 80 ABC0000000000000");
    QTest::newRow("two bytes, less than")
        << "Less_6B"
        << "8"
        << "AABB" << QByteArray::fromHex("03 08 C0 AABB000000000000");
    QTest::newRow("seven bytes, greater than")
        << "Greater_6B"
        << "100"
        << "11223344556677" << QByteArray::fromHex("02 64 FE 1122334455667700");
    QTest::newRow("sixteen digits at the last address")
        << "Greater_6B"
        << "223"
        << "0123456789ABCDEF" << QByteArray::fromHex("02 DF FF 0123456789ABCDEF");
  }

  void conditionReachesTheReaderAsTyped() {
    QFETCH(QString, relation);
    QFETCH(QString, address);
    QFETCH(QString, content);
    QFETCH(QByteArray, sent);
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    chooseCondition(form->findChild<QRadioButton *>(relation), address, content);
    runQueries(1);
    // Exactly one frame must arrive: the request to the session's reader address with
    // kInventory26B and the expected payload. An extra or missing request fails the row.
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{
                 request(*session()->address(), kInventory26B, Bytes(sent.begin(), sent.end()))});
  }

  void idIsListedOnceAndCountedPerRun() {
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId2), tagOf(kId1)});
    // By one: the reader answers with the lowest ID.
    runQueries(3);
    QCOMPARE(idColumn(), QStringList({kId1}));
    QCOMPARE(column(table("ListView_ID_6B"), 2), QStringList({"3"}));
    QCOMPARE(entries(combo("ComboBox_ID1_6B")), QStringList({kId1}));
    // By condition, with a mask of 0, every tag answers.
    chooseCondition(radio("Same_6B"), "0", "0");
    runQueries(2);
    QCOMPARE(idColumn(), QStringList({kId1, kId2}));
    QCOMPARE(column(table("ListView_ID_6B"), 0), QStringList({"1", "2"}));
    // Counts accumulate across modes. kId1 had 3 from the runs by one plus 2 here, giving 5; kId2
    // is new and has 2. New IDs append below, and the combo keeps its current entry kId1.
    QCOMPARE(column(table("ListView_ID_6B"), 2), QStringList({"5", "2"}));
    QCOMPARE(entries(combo("ComboBox_ID1_6B")), QStringList({kId1, kId2}));
    QCOMPARE(combo("ComboBox_ID1_6B")->currentText(), kId1);
    QCOMPARE(table("ListView_ID_6B")->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("ID"));
    QCOMPARE(table("ListView_ID_6B")->model()->columnCount(), 3);
  }

  void stopLogsAndTheNextStartEmptiesTheLists() {
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    // Unlike runQueries, this starts the real timer through the button, so the checks wait for
    // runs instead of forcing them.
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(pushButton("SpeedButton_Query_6B")->isChecked());
    QVERIFY(timer("Timer_Test_6B")->isActive());
    QVERIFY2(waitFor([&] { return table("ListView_ID_6B")->model()->rowCount() == 1; }),
             qPrintable(panel(0)));
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" \"Query Tag\"Command Response=0x00(Find a Tag)")),
        qPrintable(panel(0)));
    // The second click stops the query and logs the exit.
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(!timer("Timer_Test_6B")->isActive());
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CExit query\u201D : successfully")),
             qPrintable(panel(0)));
    // The IDs of the last run stay for the data group.
    QCOMPARE(entries(combo("ComboBox_ID1_6B")), QStringList({kId1}));

    field->clear();
    // Starting again empties both the table and the ID combo before the first run. The last click
    // stops that run so the timer does not outlive the test.
    click(pushButton("SpeedButton_Query_6B"));
    QCOMPARE(table("ListView_ID_6B")->model()->rowCount(), 0);
    QCOMPARE(combo("ComboBox_ID1_6B")->count(), 0);
    QCOMPARE(combo("ComboBox_ID1_6B")->currentText(), QString());
    click(pushButton("SpeedButton_Query_6B"));
  }

  // Only the condition statuses 15, 16, 17, 18 and FB list IDs. Status 00 lists nothing and logs
  // nothing, while other statuses log without listing. The expected texts differ between rows in
  // quote marks, in the case of "tag" and of the hex digits, and each row keeps its own form.
  void outcomesInTheStatusBar_data() {
    QTest::addColumn<bool>("byCondition");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("tail");  // empty: the panel stays empty
    const QString log = QStringLiteral(" \u201CQuery tag\u201D Command Response=0x");
    const Bytes two = idAnswer({kId1, kId2});
    QTest::newRow("condition, done")
        << true << 0x15 << QStringList{kId1, kId2} << log + "15(Return before Inventory finished)";
    QTest::newRow("condition, scan time over")
        << true << 0x16 << QStringList{kId1, kId2} << log + "16(Inventory-Scan-Time overflow)";
    QTest::newRow("condition, more data")
        << true << 0x17 << QStringList{kId1, kId2} << log + "17(More Data)";
    QTest::newRow("condition, memory full")
        << true << 0x18 << QStringList{kId1, kId2} << log + "18(Reader module MCU is full)";
    QTest::newRow("condition, no tag")
        << true << 0xFB << QStringList{kId1, kId2} << log + "FB(No Tag Operable)";
    QTest::newRow("condition, success lists nothing, says nothing")
        << true << 0x00 << QStringList{} << QString();
    QTest::newRow("condition, other status lists nothing")
        << true << 0xFF << QStringList{} << log + "FF(Parameter Error)";
    QTest::newRow("condition, command error")
        << true << 0xEE << QStringList{}
        << QStringLiteral(" \"Query Tag\"Command Response=0xee(Response Command Error)");
    QTest::newRow("by one, found")
        << false << 0x00 << QStringList{kId1}
        << QStringLiteral(" \"Query Tag\"Command Response=0x00(Find a Tag)");
    QTest::newRow("by one, no tag")
        << false << 0xFB << QStringList{}
        << QStringLiteral(" \"Query Tag\"Command Response=0xFB(No Tag Operable)");
    QTest::newRow("by one, command error")
        << false << 0xEE << QStringList{}
        << QStringLiteral(" \"Query Tag\"Command Response=0xee(Response Command Error)");
    QTest::newRow("by one, other status")
        << false << 0x15 << QStringList{}
        << QStringLiteral(
               " \u201CQuery Tag\u201D Command Response=0x15(Return before Inventory "
               "finished)");
  }

  void outcomesInTheStatusBar() {
    QFETCH(bool, byCondition);
    QFETCH(int, status);
    QFETCH(QStringList, listed);
    QFETCH(QString, tail);
    openReaderWith({}, widget("TabSheet_6B"));
    if (byCondition) {
      // Content "00" is one byte, so the mask is 80.
      chooseCondition(radio("Different_6B"), "0", "00");
      // After "more data" the next run takes the answer's next frame.
      readerAnswers(kInventory26B, static_cast<uint8_t>(status), idAnswer({kId1, kId2}),
                    status == 0x17 ? 2 : 1);
    } else {
      readerAnswers(kInventory6B, static_cast<uint8_t>(status), idBytes(kId1));
    }
    // Outside the running query nothing is reported.
    runQueries(1);
    QCOMPARE(panel(0), QString());
    QCOMPARE(idColumn(), listed);
    runQueryWhileOn();
    // The second run lists the same IDs again without new rows.
    QCOMPARE(idColumn(), listed);
    if (tail.isEmpty())
      QCOMPARE(panel(0), QString());
    else
      QVERIFY2(isStatusLine(panel(0), tail), qPrintable(panel(0)));
    // No outcome of the query opens a message box.
    QVERIFY(messages.empty());
  }

  // 31 IDs go in one frame: the runs take the answer's frames one by one.
  void idsOfAnAnswerInSeveralFramesAreAllListed() {
    // The 40 generated tags all match the mask-00 condition set on the next line.
    openReaderWith({}, widget("TabSheet_6B"), sim::generated6BTags(40));
    chooseCondition(radio("Same_6B"), "0", "0");
    runQueryWhileOn();
    // The first frame carries 31 IDs and status 17, more data.
    QCOMPARE(idColumn().size(), 31);
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(
                                        " \u201CQuery tag\u201D Command Response=0x17(More Data)")),
             qPrintable(panel(0)));
    runQueryWhileOn();
    // The second run reads the 9 IDs left in the queued frame without sending a request, so the
    // port still holds one frame.
    QCOMPARE(port->receivedFrames().size(), size_t{1});
    QCOMPARE(idColumn().size(), 40);
    // Every ID was answered once, so each count is 1.
    QCOMPARE(column(table("ListView_ID_6B"), 2), QStringList(40, QStringLiteral("1")));
    QCOMPARE(combo("ComboBox_ID1_6B")->count(), 40);
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" \u201CQuery tag\u201D Command "
                                              "Response=0x15(Return before Inventory finished)")),
        qPrintable(panel(0)));
  }

  void communicationFailureKeepsTheListAndTheQuery() {
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(waitFor([&] { return table("ListView_ID_6B")->model()->rowCount() == 1; }));
    // With the reader unplugged, each run logs status 30. The timer keeps going and the ID list is
    // kept.
    simulator->unplug(1);
    QVERIFY2(
        waitFor([&] {
          return isStatusLine(
              panel(0),
              QStringLiteral(" \u201CQuery Tag\u201D Command Response=0x30(Communication error)"));
        }),
        qPrintable(panel(0)));
    QVERIFY(timer("Timer_Test_6B")->isActive());
    QCOMPARE(idColumn(), QStringList({kId1}));
    // Stops the query so the timer does not outlive the test.
    click(pushButton("SpeedButton_Query_6B"));
  }

  // Empty address or content gets one message. A non-decimal address or one above 223 gets the
  // other.
  void conditionThatCannotBeSentIsRefusedAtStart_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");
    const QString empty = QStringLiteral("Start address or condition is empty!Please input!");
    const QString notAddress = QStringLiteral(
        "Address of Tag Data must be a decimal number from 0 to 223!Please input again!");
    QTest::newRow("empty address") << ""
                                   << "00" << empty;
    QTest::newRow("empty condition") << "0"
                                     << "" << empty;
    QTest::newRow("hexadecimal letters") << "1A"
                                         << "00" << notAddress;
    QTest::newRow("past the last address") << "224"
                                           << "00" << notAddress;
  }

  void conditionThatCannotBeSentIsRefusedAtStart() {
    QFETCH(QString, address);
    QFETCH(QString, content);
    QFETCH(QString, message);
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    chooseCondition(radio("Same_6B"), address, content);
    click(pushButton("SpeedButton_Query_6B"));
    // One information box with a single Ok button is the refusal.
    QCOMPARE(messageTexts(), QStringList({message}));
    QCOMPARE(messages[0].title, QStringLiteral("Information"));
    QCOMPARE(messages[0].icon, QMessageBox::Information);
    QCOMPARE(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The refused start leaves the button unchecked and the timer idle. After 200 ms the port has
    // still received nothing.
    QVERIFY(!pushButton("SpeedButton_Query_6B")->isChecked());
    QVERIFY(!timer("Timer_Test_6B")->isActive());
    idle(200);
    QVERIFY(port->receivedFrames().empty());

    // The query by one does not look at the condition.
    click(radio("Byone_6B"));
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(timer("Timer_Test_6B")->isActive());
    QVERIFY(waitFor([&] { return table("ListView_ID_6B")->model()->rowCount() == 1; }));
    click(pushButton("SpeedButton_Query_6B"));
    // The query by one starts despite the bad condition, and no further message appears.
    QCOMPARE(messages.size(), size_t{1});
  }

  // A condition that was left in the fields and is switched to while the
  // query runs ends the query with the refusal, rather than every run
  // sending an address that was never typed.
  void switchingToAConditionThatCannotBeSentStopsTheQuery() {
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    // "FFF" is not a decimal address. It is typed while the condition mode is chosen and then left
    // behind by switching to "by one".
    chooseCondition(radio("Same_6B"), "FFF", "00");
    click(radio("Byone_6B"));
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(timer("Timer_Test_6B")->isActive());
    click(radio("Bycondition_6B"));
    QVERIFY(waitFor([&] { return !timer("Timer_Test_6B")->isActive(); }));
    QVERIFY(!pushButton("SpeedButton_Query_6B")->isChecked());
    QCOMPARE(messageTexts(),
             QStringList({QStringLiteral("Address of Tag Data must be a decimal number from 0 to "
                                         "223!Please input again!")}));
    // Byte 2 of each received frame is its command. Every frame must be the query by one, so no
    // run sent the bad condition.
    for (const Bytes &frame : port->receivedFrames()) QCOMPARE(frame[2], kInventory6B);
  }

  // Entries step by 10 ms from 40 ms, so entry i stands for 40 + 10·i: entry 26 is 300 ms. Entries
  // below 100 ms still give a 100 ms interval.
  void intervalFollowsTheChosenEntry_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("interval");
    QTest::newRow("40 ms") << 0 << 100;
    QTest::newRow("70 ms") << 3 << 100;
    QTest::newRow("90 ms") << 5 << 100;
    QTest::newRow("100 ms") << 6 << 100;
    QTest::newRow("110 ms") << 7 << 110;
    QTest::newRow("300 ms") << 26 << 300;
  }

  void intervalFollowsTheChosenEntry() {
    QFETCH(int, entry);
    QFETCH(int, interval);
    // Before the page opens, the timer still has its default of 50 ms.
    QCOMPARE(timer("Timer_Test_6B")->interval(), 50);
    openReaderWith({}, widget("TabSheet_6B"));
    chooseEntry(combo("ComboBox_IntervalTime_6B"), entry);
    QCOMPARE(timer("Timer_Test_6B")->interval(), interval);
  }

  void typedIntervalThatNamesNoEntryGives100ms() {
    openReaderWith({}, widget("TabSheet_6B"));
    // Entry 20 stands for 40 + 200 = 240 ms.
    chooseEntry(combo("ComboBox_IntervalTime_6B"), 20);
    QCOMPARE(timer("Timer_Test_6B")->interval(), 240);
    QLineEdit *edit = combo("ComboBox_IntervalTime_6B")->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("250"));
    // "250" alone names no entry, so the interval falls back to 100 ms. Appending "ms" makes the
    // text match an entry, and the interval becomes 250.
    QCOMPARE(timer("Timer_Test_6B")->interval(), 100);
    QTest::keyClicks(edit, QStringLiteral("ms"));
    QCOMPARE(timer("Timer_Test_6B")->interval(), 250);
  }

  // Both rows leave the 6B page for another tab while a query runs.
  void leavingThePageStopsTheQueryQuietly_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("to Reader Parameter") << "TabSheet_CMD";
    QTest::newRow("to EPCC1-G2 Test") << "TabSheet_EPCC1G2";
  }

  void leavingThePageStopsTheQueryQuietly() {
    QFETCH(QString, page);
    openReaderWith({}, widget("TabSheet_6B"), {tagOf(kId1)});
    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(waitFor([&] { return table("ListView_ID_6B")->model()->rowCount() == 1; }));
    // Leaving the page stops the timer and unchecks the button without the "Exit query" line, and
    // the IDs already listed stay.
    choosePage(form->findChild<QWidget *>(page));
    QVERIFY(!timer("Timer_Test_6B")->isActive());
    QVERIFY(!pushButton("SpeedButton_Query_6B")->isChecked());
    QVERIFY(!panel(0).contains(QStringLiteral("Exit query")));
    QCOMPARE(idColumn(), QStringList({kId1}));
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN supplies main and runs every private slot with its _data rows. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(korvane::apptest::Iso6BInventoryTest)
#include "iso6b_inventory_test.moc"
