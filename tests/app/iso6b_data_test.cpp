// SPDX-License-Identifier: MIT
// The 18000-6B page's data group: the read and write loops with their
// toggles, start checks and "over" lines, byte lock and lock check, and the
// enabling rules of the whole page.
#include <mutex>

#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

// The 18000-6B command bytes. framesOf picks frames by the byte at index 2, which is Cmd in the
// request layout Len, Adr, Cmd.
constexpr uint8_t kReadCard6B = 0x52;
constexpr uint8_t kWriteCard6B = 0x53;
constexpr uint8_t kCheckLock6B = 0x54;
constexpr uint8_t kLockByte6B = 0x55;

// 16 hex digits, so the tag ID is 8 bytes.
const QString kId = QStringLiteral("E004000000000001");

Bytes idBytes() {
  return bytesOf(kId.toLatin1().constData());
}

// Address, then the ID, then what follows it in the request.
Bytes addressed(uint8_t address, const Bytes &after = {}) {
  // For example, addressed(0x10, {0x04}) is 10 bytes: 0x10, the 8 ID bytes, then 0x04.
  Bytes data{address};
  const Bytes id = idBytes();
  data.insert(data.end(), id.begin(), id.end());
  data.insert(data.end(), after.begin(), after.end());
  return data;
}

}  // namespace

// Tests the data group of the 18000-6B page, with one simulated 6B tag. Each test lists the tag
// first, then checks the frames sent, the status line, the text box and the tag's memory and lock
// flags.
class Iso6BDataTest : public TagPageTest {
  Q_OBJECT

  // A reader with one 6B tag whose bytes from 0x10 on are `bytes`, its ID
  // listed and chosen.
  void openWithListedTag(const Bytes &bytes = {}) {
    // The copy is placed at offset 0x10, so the tests can read known bytes from there.
    sim::Iso6BTag tag = sim::Iso6BTag::make(idBytes());
    std::copy(bytes.begin(), bytes.end(), tag.memory.begin() + 0x10);
    openReaderWith({}, widget("TabSheet_6B"), {tag});
    // Each wait step ticks the query timer by hand until the ID combo shows kId, so the test does
    // not depend on the timer's interval.
    QVERIFY2(waitFor([&] {
               loop("Timer_Test_6B")->tick();
               return combo("ComboBox_ID1_6B")->currentText() == kId;
             }),
             qPrintable(panel(0)));
    // idle() lets the enabling run, so the read toggle is enabled before it is checked.
    idle();
    QVERIFY(pushButton("SpeedButton_Read_6B")->isEnabled());
    // The query frames are dropped so that later checks see only the frames this test causes.
    port->clearReceivedFrames();
  }

  // Sets the text as typed, without checks, so the tests can also feed input that the page must
  // refuse.
  void fill(const QString &address, const QString &length, const QString &data) {
    edit("Edit_StartAddress_6B")->setText(address);
    edit("Edit_Len_6B")->setText(length);
    edit("Edit_WriteData_6B")->setText(data);
  }

  // Keeps only the frames whose Cmd byte is `command`. Every frame is assumed to be at least three
  // bytes long.
  std::vector<Bytes> framesOf(uint8_t command) const {
    std::vector<Bytes> frames;
    for (const Bytes &frame : port->receivedFrames())
      if (frame[2] == command) frames.push_back(frame);
    return frames;
  }

  // The reader answers `command` with this status and data, whatever it asks.
  void readerAnswers(uint8_t command, uint8_t status, const Bytes &data) {
    sim::Reader &reader = port->reader();
    // The handler is swapped while the reader's own mutex is held.
    std::lock_guard lock(reader.mutex());
    reader.setHandler(command, [command, status, data](sim::Reader &r, const sim::Request &) {
      return std::vector<Bytes>{r.frame(command, status, data)};
    });
  }

  // A copy of the first 6B tag's memory as the field holds it now. at(0) throws if the field has
  // no 6B tag.
  Bytes tagMemory() const { return field->iso6BTags().at(0).memory; }

  // Every control whose enabling the page governs.
  static QStringList governed() {
    // The controls whose enabling the tests check, in the order that enabledOf(governed()) is
    // compared in.
    return {"SpeedButton_Query_6B",
            "ComboBox_IntervalTime_6B",
            "Byone_6B",
            "Bycondition_6B",
            "GroupBox14",
            "Edit_Query_StartAddress_6B",
            "Edit_ConditionContent_6B",
            "Same_6B",
            "Less_6B",
            "GroupBox13",
            "ComboBox_ID1_6B",
            "Edit_StartAddress_6B",
            "Edit_Len_6B",
            "Edit_WriteData_6B",
            "Label29",
            "SpeedButton_Read_6B",
            "SpeedButton_Write_6B",
            "Button14",
            "Button15",
            "Button22",
            "Memo_DataShow_6B"};
  }
  // Puts `names` into governed() order and drops names that are not in it. Expectations can then
  // be built by adding lists together in any order, for example modes + group.
  static QStringList ordered(const QStringList &names) {
    QStringList out;
    for (const QString &name : governed())
      if (names.contains(name)) out << name;
    return out;
  }
  static QStringList conditionGroup() {
    return {"GroupBox14", "Edit_Query_StartAddress_6B", "Edit_ConditionContent_6B", "Same_6B",
            "Less_6B"};
  }
  static QStringList fixedWhileLooping() {
    return {"ComboBox_ID1_6B", "Edit_StartAddress_6B",
            "Edit_Len_6B",     "Edit_WriteData_6B",
            "Label29",         "Button14",
            "Button15"};
  }

 private slots:
  void readLoopAddsALinePerRead() {
    // The tag's bytes 0x10 to 0x13 become 12 AB 00 7F, and reading four bytes from 0x10 should
    // give "12AB007F".
    openWithListedTag({0x12, 0xAB, 0x00, 0x7F});
    fill("10", "4", "0000");
    click(pushButton("SpeedButton_Read_6B"));
    QVERIFY(pushButton("SpeedButton_Read_6B")->isChecked());
    QVERIFY(timer("Timer_6B_ReadWrite")->isActive());
    // At least two lines means the loop has read more than once.
    QVERIFY(waitFor([&] { return lines(memo("Memo_DataShow_6B")).size() >= 2; }));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CRead\u201D : successfully")),
             qPrintable(panel(0)));
    click(pushButton("SpeedButton_Read_6B"));
    QVERIFY(!timer("Timer_6B_ReadWrite")->isActive());
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Read\"over")), qPrintable(panel(0)));
    const QStringList read = lines(memo("Memo_DataShow_6B"));
    // Equal counts show that each read request added exactly one line.
    QCOMPARE(read.size(), static_cast<qsizetype>(framesOf(kReadCard6B).size()));
    for (const QString &line : read) QCOMPARE(line, QStringLiteral("12AB007F"));
    // The read request is the address 0x10, the ID, then the length 0x04.
    QCOMPARE(framesOf(kReadCard6B)[0],
             request(*session()->address(), kReadCard6B, addressed(0x10, {0x04})));

    // Button22 empties the text box.
    click(pushButton("Button22"));
    QVERIFY(lines(memo("Memo_DataShow_6B")).isEmpty());
  }

  void failedReadAddsNoLineAndTheLoopGoesOn() {
    openWithListedTag();
    // 0xDF is 223, so two bytes reach byte 224, one past the last of the tag's 224 bytes.
    fill("DF", "2", "0000");  // past the tag's 224 bytes
    click(pushButton("SpeedButton_Read_6B"));
    QVERIFY(waitFor([&] { return framesOf(kReadCard6B).size() >= 2; }));
    QVERIFY2(
        isStatusLine(panel(0),
                     QStringLiteral(" \u201CRead\u201D Command Response=0xFF(Parameter Error)")),
        qPrintable(panel(0)));
    // After the reader's 0xFF answer, the loop keeps running and adds no line.
    QVERIFY(timer("Timer_6B_ReadWrite")->isActive());
    QVERIFY(lines(memo("Memo_DataShow_6B")).isEmpty());
    click(pushButton("SpeedButton_Read_6B"));
  }

  void writeLoopWritesOnEveryTick() {
    openWithListedTag();
    // The length "12" is ignored by a write; the data "CAFE" gives two bytes.
    fill("20", "12", "CAFE");
    click(pushButton("SpeedButton_Write_6B"));
    QVERIFY(pushButton("SpeedButton_Write_6B")->isChecked());
    QVERIFY(waitFor([&] { return framesOf(kWriteCard6B).size() >= 2; }));
    click(pushButton("SpeedButton_Write_6B"));
    QVERIFY(!timer("Timer_6B_ReadWrite")->isActive());
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Write\"over")), qPrintable(panel(0)));
    // Two bytes, then the six bytes that the command leaves unset.
    for (const Bytes &frame : framesOf(kWriteCard6B))
      QCOMPARE(frame, request(*session()->address(), kWriteCard6B,
                              addressed(0x20, {0xCA, 0xFE, 0, 0, 0, 0, 0, 0})));
    const Bytes memory = tagMemory();
    // Only the two given bytes reach the memory at 0x20 and 0x21.
    QCOMPARE(Bytes(memory.begin() + 0x20, memory.begin() + 0x22), Bytes({0xCA, 0xFE}));
    QVERIFY(messages.empty());
  }

  void writeToALockedByteIsLogged() {
    openWithListedTag();
    // Writing eight bytes from 0x06 covers the locked ID bytes. The reader answers 0x10, and the
    // loop keeps going.
    fill("06", "12", "0000");  // the ID's bytes are locked
    click(pushButton("SpeedButton_Write_6B"));
    QVERIFY2(waitFor([&] {
               return isStatusLine(panel(0), QStringLiteral(" \u201CWrite\u201D Command "
                                                            "Response=0x10(There is some locked "
                                                            "bytes,write fail)"));
             }),
             qPrintable(panel(0)));
    QVERIFY(timer("Timer_6B_ReadWrite")->isActive());
    click(pushButton("SpeedButton_Write_6B"));
  }

  void inputThatCannotBeSentIsRefusedAtStart_data() {
    // A row's message is the one box that the start click must open. An empty message means the
    // loop starts.
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("message");  // empty: the loop starts
    const QString inBytes =
        QStringLiteral("Please input in bytes in hexadecimal form!\r\nfor example: 12\u30011234");
    const QString empty = QStringLiteral("Start address or length is empty!Please input!");
    const QString badLength =
        QStringLiteral("Length of Data must be a decimal number from 1 to 32!Please input again!");
    // A write needs an even number of hex digits. Both "123" and an empty field are refused.
    QTest::newRow("write, odd digits") << true << "00"
                                       << "12"
                                       << "123" << inBytes;
    QTest::newRow("write, no data") << true << "00"
                                    << "12"
                                    << "" << inBytes;
    // An empty address or length is refused even for a write, although a write ignores the
    // length's value.
    QTest::newRow("write, no length") << true << "00"
                                      << ""
                                      << "0000" << empty;
    QTest::newRow("write, no address") << true << ""
                                       << "12"
                                       << "0000" << empty;
    // 66 digits give 33 bytes, one more than the 32 allowed. The next row's 64 digits (32 bytes)
    // start the loop.
    QTest::newRow("write, 33 bytes")
        << true << "20"
        << "12" << QString(66, QLatin1Char('A'))
        << QStringLiteral("Write Data is longer than 32 bytes!Please input again!");
    QTest::newRow("write, 32 bytes") << true << "20"
                                     << "12" << QString(64, QLatin1Char('A')) << QString();
    // A write does not use the length.
    QTest::newRow("write, length not decimal") << true << "20"
                                               << "AB"
                                               << "0000" << QString();
    QTest::newRow("read, no address") << false << ""
                                      << "4"
                                      << "0000" << empty;
    QTest::newRow("read, no length") << false << "00"
                                     << ""
                                     << "0000" << empty;
    // A read length must be a decimal number from 1 to 32: "0", "33" and "1A" are all refused.
    QTest::newRow("read, length 0") << false << "00"
                                    << "0"
                                    << "0000" << badLength;
    QTest::newRow("read, length 33") << false << "00"
                                     << "33"
                                     << "0000" << badLength;
    QTest::newRow("read, length not decimal") << false << "00"
                                              << "1A"
                                              << "0000" << badLength;
    // A read ignores the data field, so the odd digits in "123" do not stop it.
    QTest::newRow("read, length 32") << false << "00"
                                     << "32"
                                     << "123" << QString();
  }

  void inputThatCannotBeSentIsRefusedAtStart() {
    QFETCH(bool, write);
    QFETCH(QString, address);
    QFETCH(QString, length);
    QFETCH(QString, data);
    QFETCH(QString, message);
    openWithListedTag();
    fill(address, length, data);
    QPushButton *toggle =
        write ? pushButton("SpeedButton_Write_6B") : pushButton("SpeedButton_Read_6B");
    click(toggle);
    // On acceptance, the test waits for a first frame and then clicks again to stop the loop.
    if (message.isEmpty()) {
      QVERIFY(messages.empty());
      QVERIFY(toggle->isChecked());
      QVERIFY(waitFor([&] { return !port->receivedFrames().empty(); }));
      click(toggle);
      return;
    }
    QCOMPARE(messageTexts(), QStringList({message}));
    QCOMPARE(messages[0].title, QStringLiteral("Information"));
    QCOMPARE(messages[0].icon, QMessageBox::Information);
    // A refusal leaves both toggles unchecked and the timer stopped.
    QVERIFY(!pushButton("SpeedButton_Read_6B")->isChecked());
    QVERIFY(!pushButton("SpeedButton_Write_6B")->isChecked());
    QVERIFY(!timer("Timer_6B_ReadWrite")->isActive());
    // 300 ms would give a wrongly started loop time to send, so an empty port shows nothing ran.
    // No "over" line appears, since no loop ended.
    idle(300);
    QVERIFY(port->receivedFrames().empty());
    QVERIFY(!panel(0).contains(QStringLiteral("over")));
  }

  void lockAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("tail");
    // "30" is an unlocked byte. "03" lies among the tag's locked ID bytes, so the reader answers
    // 0x12.
    QTest::newRow("OK") << int(QMessageBox::Ok) << "30" << true
                        << QStringLiteral(" \u201CLock\u201D : successfully");
    QTest::newRow("OK, locked already")
        << int(QMessageBox::Ok) << "03" << true
        << QStringLiteral(
               " \u201CLock\u201D Command Response=0x12(is locked,cannot lock it again)");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "30" << false << QString();
  }

  void lockAsksFirst() {
    QFETCH(int, answer);
    QFETCH(QString, address);
    QFETCH(bool, sent);
    QFETCH(QString, tail);
    openWithListedTag();
    fill(address, "12", "0000");
    // The fixture's box handler pops this answer for the confirmation box.
    answers.push_back(static_cast<QMessageBox::StandardButton>(answer));
    click(pushButton("Button14"));
    QCOMPARE(messageTexts(),
             QStringList({QStringLiteral("permanently Lock the address Confirmed?")}));
    QCOMPARE(messages[0].icon, QMessageBox::Information);
    QCOMPARE(messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // The hex address is also the index into the tag's lock flags.
    const uint8_t byte = static_cast<uint8_t>(address.toUInt(nullptr, 16));
    // Cancel sends nothing, leaves the status line empty and leaves the byte unlocked.
    if (!sent) {
      QVERIFY(port->receivedFrames().empty());
      QCOMPARE(panel(0), QString());
      QVERIFY(!field->iso6BTags().at(0).locked[byte]);
      return;
    }
    // Exactly one frame: the lock command carries only the address and the ID.
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{request(*session()->address(), kLockByte6B, addressed(byte))});
    QVERIFY2(isStatusLine(panel(0), tail), qPrintable(panel(0)));
    QVERIFY(field->iso6BTags().at(0).locked[byte]);
  }

  void lockAndCheckWithoutAnAddressSendNothing() {
    openWithListedTag();
    fill("", "12", "0000");
    // Both lock (Button14) and lock check (Button15) refuse an empty address. The length and data
    // fields do not matter to them.
    for (QPushButton *button : {pushButton("Button14"), pushButton("Button15")}) {
      // Cleared on each pass, so that each click must show its own single box.
      messages.clear();
      click(button);
      QCOMPARE(messageTexts(),
               QStringList({QStringLiteral("Start address is empty!Please input!")}));
    }
    QVERIFY(port->receivedFrames().empty());
    QCOMPARE(panel(0), QString());
  }

  void checkLockShowsTheState_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("answeredState");  // -1: the tag's own
    QTest::addColumn<QString>("tail");
    // With -1, the reader answers from the tag: 0x30 is unlocked, 0x07 is an ID byte and locked,
    // and 0xF0 is past the memory.
    QTest::newRow("open byte") << "30" << -1
                               << QStringLiteral(
                                      " \"Check Lock\"Command Response=0x00(The Byte is unlocked)");
    QTest::newRow("ID byte") << "07" << -1
                             << QStringLiteral(
                                    " \"Check Lock\"Command Response=0x01(The Byte is locked)");
    QTest::newRow("past the memory")
        << "F0" << -1
        << QStringLiteral(" \u201CCheck Lock\u201D Command Response=0xFF(Parameter Error)");
    // A forced state of 2 is reported only as a plain success.
    QTest::newRow("a state other than 0 and 1")
        << "30" << 2 << QStringLiteral(" \u201CCheck Lock\u201D : successfully");
  }

  void checkLockShowsTheState() {
    QFETCH(QString, address);
    QFETCH(int, answeredState);
    QFETCH(QString, tail);
    openWithListedTag();
    // uint8_t() is needed because brace initialisation does not narrow an int.
    if (answeredState >= 0) readerAnswers(kCheckLock6B, 0x00, {uint8_t(answeredState)});
    fill(address, "12", "0000");
    click(pushButton("Button15"));
    const uint8_t byte = static_cast<uint8_t>(address.toUInt(nullptr, 16));
    // One frame: the check carries only the address and the ID.
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{request(*session()->address(), kCheckLock6B, addressed(byte))});
    QVERIFY2(isStatusLine(panel(0), tail), qPrintable(panel(0)));
    QVERIFY(messages.empty());
  }

  // The tag's error code reaches no message box and is reset.
  void tagErrorIsNotShown() {
    openWithListedTag();
    // The check-lock command is answered with status 0xFC and tag error 0x0B.
    readerAnswers(kCheckLock6B, 0xFC, {0x0B});
    click(pushButton("Button15"));
    QVERIFY(messages.empty());
    QVERIFY2(
        isStatusLine(
            panel(0),
            QStringLiteral(" \u201CCheck Lock\u201D Command Response=0xFC(Tag Return ErrorCode)")),
        qPrintable(panel(0)));
    // After the status line is written, the stored tag error code is -1 again.
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
  }

  void enablingFollowsThePageState() {
    // idle() runs before each comparison so that the page's enabling updates have run.
    const auto expectEnabled = [&](const QStringList &names) {
      idle();
      QCOMPARE(enabledOf(governed()), ordered(names));
    };
    const QStringList modes{"Byone_6B", "Bycondition_6B"};
    // No port: only the modes.
    choosePage(widget("TabSheet_6B"));
    // Without a port, only the two query mode radio buttons are enabled.
    expectEnabled(modes);
    QCOMPARE(pushButton("SpeedButton_Query_6B")->text(), QStringLiteral("Query by one"));

    openReaderWith({}, widget("TabSheet_6B"), {sim::Iso6BTag::make(idBytes())});
    expectEnabled(modes + QStringList{"SpeedButton_Query_6B", "ComboBox_IntervalTime_6B"});
    // Choosing Bycondition_6B renames the query button and enables the condition group.
    click(radio("Bycondition_6B"));
    QCOMPARE(pushButton("SpeedButton_Query_6B")->text(), QStringLiteral("Query by Condition"));
    expectEnabled(modes + QStringList{"SpeedButton_Query_6B", "ComboBox_IntervalTime_6B"} +
                  conditionGroup());

    click(pushButton("SpeedButton_Query_6B"));
    QVERIFY(waitFor([&] { return combo("ComboBox_ID1_6B")->count() == 1; }));
    // While the query runs, the mode radios and the query button stay enabled, while the interval
    // and the condition group are disabled.
    expectEnabled(modes + QStringList{"SpeedButton_Query_6B"});
    click(pushButton("SpeedButton_Query_6B"));

    const QStringList group{"GroupBox13", "Button22", "Memo_DataShow_6B"};
    const QStringList listed = modes +
                               QStringList{"SpeedButton_Query_6B", "ComboBox_IntervalTime_6B",
                                           "SpeedButton_Read_6B", "SpeedButton_Write_6B"} +
                               group + fixedWhileLooping();
    // With the tag listed and by-condition still chosen, the data group joins the query controls.
    expectEnabled(listed + conditionGroup());
    click(radio("Byone_6B"));
    QCOMPARE(pushButton("SpeedButton_Query_6B")->text(), QStringLiteral("Query by one"));
    expectEnabled(listed);

    click(pushButton("SpeedButton_Read_6B"));
    QVERIFY(timer("Timer_6B_ReadWrite")->isActive());
    // While reading, only the mode radios, the shown data group with its clear button, and the
    // read toggle stay enabled.
    expectEnabled(modes + group + QStringList{"SpeedButton_Read_6B"});
    click(pushButton("SpeedButton_Read_6B"));

    click(pushButton("SpeedButton_Write_6B"));
    QVERIFY(timer("Timer_6B_ReadWrite")->isActive());
    expectEnabled(modes + group + QStringList{"SpeedButton_Write_6B"});
    click(pushButton("SpeedButton_Write_6B"));
    // Stopping the write loop restores the same set as before it started.
    expectEnabled(listed);
  }

  // A tick that comes while the last one of its loop still runs sends
  // nothing; a tick after the operator closed the window closes it.
  void loopTicksHonourTheBusyFlagAndClosing_data() {
    QTest::addColumn<QString>("loop");
    QTest::newRow("query") << "query";
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
  }

  void loopTicksHonourTheBusyFlagAndClosing() {
    QFETCH(QString, loop);
    openWithListedTag();
    fill("20", "4", "0000");
    // The QFETCH'd QString named `loop` hides the fixture method loop(), so the method is called
    // through `this`. Query ticks go to Timer_Test_6B, and read and write ticks go to
    // Timer_6B_ReadWrite.
    LoopTimer *timer = this->loop(loop == "query" ? "Timer_Test_6B" : "Timer_6B_ReadWrite");
    const auto tick = [timer] { timer->tick(); };
    // setChecked emits no clicked signal, so the timer is not started and only the manual ticks
    // below send.
    if (loop == "read") pushButton("SpeedButton_Read_6B")->setChecked(true);
    if (loop == "write") pushButton("SpeedButton_Write_6B")->setChecked(true);

    timer->hold(true);
    tick();
    QVERIFY(port->receivedFrames().empty());
    QVERIFY(timer->busy());
    timer->hold(false);
    tick();
    // After release, one tick sends exactly one frame and clears busy.
    QCOMPARE(port->receivedFrames().size(), size_t{1});
    QVERIFY(!timer->busy());
    QVERIFY(form->isVisible());
    // With a close requested, the tick still sends its frame, and afterwards the form is hidden.
    form->setProperty(kCloseRequested, true);
    tick();
    QCOMPARE(port->receivedFrames().size(), size_t{2});
    QVERIFY(!form->isVisible());
  }

  // Leaving the page, for any other, stops the loop: unseen, it would go on
  // changing the tag and write its successes over the status line of the
  // page shown.
  void leavingThePageStopsTheLoop_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("page");
    QTest::newRow("read, to Reader Parameter") << false << "TabSheet_CMD";
    QTest::newRow("write, to Reader Parameter") << true << "TabSheet_CMD";
    QTest::newRow("read, to EPCC1-G2 Test") << false << "TabSheet_EPCC1G2";
    QTest::newRow("write, to EPCC1-G2 Test") << true << "TabSheet_EPCC1G2";
  }

  void leavingThePageStopsTheLoop() {
    QFETCH(bool, write);
    QFETCH(QString, page);
    openWithListedTag();
    fill("20", "4", "0000");
    QPushButton *toggle =
        write ? pushButton("SpeedButton_Write_6B") : pushButton("SpeedButton_Read_6B");
    click(toggle);
    // The test waits until the loop has sent at least once before it switches pages.
    QVERIFY(waitFor([&] { return !framesOf(write ? kWriteCard6B : kReadCard6B).empty(); }));
    choosePage(form->findChild<QWidget *>(page));
    QVERIFY(!timer("Timer_6B_ReadWrite")->isActive());
    QVERIFY(!toggle->isChecked());
    // The loop ends without an "over" line.
    QVERIFY(!panel(0).contains(QStringLiteral("over")));
    // What the other page shows stays there.
    const QString shown = QStringLiteral(
        "12:00:00 \u201CRead\u201D Command Response=0xFB(No Tag "
        "Operable)");
    // A line is written straight into panel 0, as if the other page had shown it. Any later tick
    // of the stopped loop would overwrite it or send a frame.
    cmdLog()->panel(0)->setText(shown);
    port->clearReceivedFrames();
    idle(600);
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
    QCOMPARE(panel(0), shown);
  }

  // The read loop adds a line per read: the text box keeps the newest only.
  void readLinesAreCapped() {
    openWithListedTag({0x12, 0xAB});
    fill("10", "2", "0000");
    QStringList earlier;
    // 10000 lines joined by '\n' give 10000 blocks in the text box.
    for (int i = 1; i <= 10000; ++i) earlier << QStringLiteral("line %1").arg(i);
    memo("Memo_DataShow_6B")->setPlainText(earlier.join(QLatin1Char('\n')));
    click(pushButton("SpeedButton_Read_6B"));
    // The test waits until a read has been added at the end.
    QVERIFY(waitFor([&] {
      return memo("Memo_DataShow_6B")->document()->lastBlock().text() == QStringLiteral("12AB");
    }));
    click(pushButton("SpeedButton_Read_6B"));
    // After at least one read, the count is still 10000 and the first line is gone, so the oldest
    // lines are dropped.
    QCOMPARE(memo("Memo_DataShow_6B")->blockCount(), 10000);
    QVERIFY(memo("Memo_DataShow_6B")->document()->firstBlock().text() != QStringLiteral("line 1"));
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN creates the QApplication and runs every private slot of the class as a test.
QTEST_MAIN(korvane::apptest::Iso6BDataTest)
#include "iso6b_data_test.moc"
