// SPDX-License-Identifier: MIT
// The work-mode page: Wiegand and work-mode settings as the reader receives
// them, reading them back into the controls with the enabling that follows,
// and the monitor of the data a reader in active mode sends by itself.
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

#include <QSignalSpy>

#include "TagField.h"
#include "WorkMode.h"
#include "form_fixture.h"

namespace korvane::apptest {

// Each test builds a fresh simulated reader on COM1 and opens it through the form. It then drives
// the work-mode page's controls and checks three things: the frames the reader received, the
// status line in panel 0, and the settings the shared WorkMode object holds afterwards. The tests
// decode the page's bytes as follows. Wiegand byte 0 adds 1 for RadioButton2 and 2 for
// RadioButton3. Work-mode byte 1 adds 1 for RadioButton6, 2 for RadioButton8 and 4 for
// RadioButton15. Byte 2 is the area radio's offset from RadioButton9.
class WorkModeTest : public FormTest {
  Q_OBJECT

  sim::SimulatedPort *port = nullptr;
  // Shared with the simulated reader by installWorkMode, so tests can both inspect what a set
  // command stored and preset what a read-back will answer.
  std::shared_ptr<sim::WorkMode> workMode;
  // Tags the reader reports by itself in active mode; only the active-report test adds one.
  std::shared_ptr<sim::TagField> field;

  // Unlike the tag pages' fixture, the port is opened once with no retry, so a missed open fails
  // at the QCOMPARE below.
  void openReader(sim::WorkModeSettings settings = {}) {
    auto reader = std::make_shared<sim::Reader>();
    workMode = std::make_shared<sim::WorkMode>(settings);
    field = std::make_shared<sim::TagField>();
    sim::installWorkMode(*reader, workMode, field);
    port = &simulator->attach(1, reader);
    openPort(0);
    QCOMPARE(session()->port(), 1);
    // Drops the open's own frames, so every later comparison of received frames starts from the
    // test's first command.
    port->clearReceivedFrames();
  }

  // What the reader will answer to the read-back: the four Wiegand bytes and
  // work-mode bytes 0 to 4.
  void readerHolds(const Bytes &nine) {
    // Starts from the current settings so fields outside the nine bytes, such as reportIntervalMs,
    // are kept. `nine` must hold at least nine bytes, because copy_n reads that many without
    // checking. Example: {3, 30, 10, 15, 1, 2, 3, 0x1A, 4} gives wiegand {3, 30, 10, 15} and
    // workMode {1, 2, 3, 0x1A, 4}.
    sim::WorkModeSettings settings = workMode->settings();
    std::copy_n(nine.begin(), 4, settings.wiegand);
    std::copy_n(nine.begin() + 4, 5, settings.workMode);
    workMode->setSettings(settings);
  }

  // Button8 sends the read-back (command 0x36) and fills the controls. On a mismatch the whole
  // panel text is printed, so a failed answer shows its response code.
  void readBack() {
    click(pushButton("Button8"));
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" \u201CGetWorkModeParameter\u201D : successfully")),
        qPrintable(panel(0)));
  }

  // Active mode with Wiegand output: the monitor's buttons open, and the
  // reader sends nothing by itself, so that only the test's bytes arrive.
  void openMonitor() {
    // Entry 1 of ComboBox4 is active mode; the start-up output radio RadioButton7 is left as it
    // is. Button7 then sends the work mode, and only a successful send opens the monitor's two
    // buttons.
    chooseEntry(combo("ComboBox4"), 1);
    click(pushButton("Button7"));
    QVERIFY(pushButton("SpeedButton2")->isEnabled());
    QVERIFY(pushButton("Button9")->isEnabled());
  }

  // An empty QTextDocument still has one empty block, so without the isEmpty check an empty memo
  // would read as one empty line rather than none.
  QStringList memoLines() const {
    QStringList lines;
    const QTextDocument *document = memo("Memo1")->document();
    if (document->isEmpty()) return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
      lines << block.text();
    return lines;
  }

  // Keeps the order of `names`, so the expected lists in the tests must follow the order that
  // governed() or range() gives.
  QStringList enabledOf(const QStringList &names) const {
    QStringList enabled;
    for (const QString &name : names)
      if (form->findChild<QWidget *>(name)->isEnabled()) enabled << name;
    return enabled;
  }

  // Both ends are included: ("RadioButton", 5, 15) gives the 11 names RadioButton5 to
  // RadioButton15. When first exceeds last the list is empty.
  static QStringList range(const QString &prefix, int first, int last) {
    QStringList names;
    for (int i = first; i <= last; ++i) names << prefix + QString::number(i);
    return names;
  }

  // Every control whose enabling the page governs.
  static QStringList governed() {
    // Fifteen names in a fixed order: the eleven radios, then Edit1, ComboBox5, Button9 and
    // SpeedButton2. The expected enabling lists below are written in this order.
    return range(QStringLiteral("RadioButton"), 5, 15) << "Edit1"
                                                       << "ComboBox5"
                                                       << "Button9"
                                                       << "SpeedButton2";
  }

 private slots:
  // Byte 0 is the sum of the format radios. ComboBox1's byte equals its index, while ComboBox2 and
  // ComboBox3 send index + 1. So positions {0, 254, 0} become bytes 0, 255 and 1.
  void wiegandParametersAreSentFromTheControls_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QList<int>>("positions");  // of ComboBox1 to ComboBox3
    QTest::addColumn<Bytes>("sent");
    // These positions equal the start-up selection, so the loop below chooses no entry and the row
    // checks what the page sends untouched.
    QTest::newRow("Wiegand34 LSB first, the start-up entries")
        << QStringList{"RadioButton2", "RadioButton3"} << QList<int>{30, 9, 14}
        << Bytes{3, 30, 10, 15};
    QTest::newRow("Wiegand26 MSB first, first and last entries")
        << QStringList{} << QList<int>{0, 254, 0} << Bytes{0, 0, 255, 1};
    QTest::newRow("Wiegand34 MSB first, last interval")
        << QStringList{"RadioButton2"} << QList<int>{255, 0, 254} << Bytes{1, 255, 1, 255};
    QTest::newRow("Wiegand26 LSB first")
        << QStringList{"RadioButton3"} << QList<int>{1, 1, 1} << Bytes{2, 1, 2, 2};
  }

  // The Wiegand set command (0x34) must carry exactly the four bytes the controls describe. The
  // reader must answer it successfully and store those bytes.
  void wiegandParametersAreSentFromTheControls() {
    QFETCH(QStringList, clicks);
    QFETCH(QList<int>, positions);
    QFETCH(Bytes, sent);
    openReader();
    for (const QString &name : clicks) click(form->findChild<QRadioButton *>(name));
    const QList<QComboBox *> lists{combo("ComboBox1"), combo("ComboBox2"), combo("ComboBox3")};
    // Entries already current are left alone, so no combo is chosen without a change.
    for (int i = 0; i < lists.size(); ++i)
      if (lists[i]->currentIndex() != positions[i]) chooseEntry(lists[i], positions[i]);
    click(pushButton("Button6"));

    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{request(0x00, 0x34, sent)});
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSetWGParameter\u201D : successfully")),
             qPrintable(panel(0)));
    const sim::WorkModeSettings held = workMode->settings();
    // The simulated reader kept exactly what was sent, so the frame was both well formed and
    // accepted.
    QCOMPARE(Bytes(held.wiegand, held.wiegand + 4), sent);
  }

  // Each setting keeps exactly one choice: picking one leaves the settings
  // boxed inside it, and clicking the chosen one again keeps it.
  void choosingOneSettingKeepsTheOthers() {
    // No reader is opened: this checks only how the form groups its radios. RadioButton1/2 form
    // one pair and RadioButton3/4 another, and setChecked on RadioButton6 must not clear radios of
    // other groups.
    QVERIFY(radio("RadioButton4")->isChecked());
    click(radio("RadioButton2"));
    QVERIFY(radio("RadioButton4")->isChecked());
    click(radio("RadioButton3"));
    QVERIFY(radio("RadioButton2")->isChecked());
    click(radio("RadioButton1"));
    QVERIFY(radio("RadioButton3")->isChecked());
    click(radio("RadioButton1"));
    QVERIFY(radio("RadioButton1")->isChecked());
    radio("RadioButton6")->setChecked(true);
    for (QRadioButton *kept :
         {radio("RadioButton7"), radio("RadioButton10"), radio("RadioButton14")})
      QVERIFY2(kept->isChecked(), qPrintable(kept->objectName()));
    radio("RadioButton5")->setChecked(true);
    QVERIFY(!radio("RadioButton6")->isChecked());
  }

  // At start-up the page sends answer mode, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00}, and leaves every
  // governed control disabled both before and after the send.
  void startUpDefaultsSendAnswerMode() {
    openReader();
    QCOMPARE(enabledOf(governed()), QStringList());
    click(pushButton("Button7"));
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{request(0x00, 0x35, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00})});
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Parameter\u201D : successfully")),
             qPrintable(panel(0)));
    QCOMPARE(enabledOf(governed()), QStringList());
  }

  // The memory area is picked while EPC C1G2 is chosen, before the change to
  // 6B closes it; a disabled choice still goes out.
  void activeModeBlockFollowsEveryChoice() {
    // Choosing active mode opens the protocol, output, area and buzzer radios and Edit1. ComboBox5
    // stays closed while Wiegand output is chosen.
    openReader();
    chooseEntry(combo("ComboBox4"), 1);
    QCOMPARE(enabledOf(governed()), range(QStringLiteral("RadioButton"), 5, 15)
                                        << QStringLiteral("Edit1"));
    // RadioButton12 is chosen while the area radios are still open, so area 3 is sent even after
    // 6B disables it.
    click(radio("RadioButton12"));
    click(radio("RadioButton6"));
    QCOMPARE(enabledOf(range(QStringLiteral("RadioButton"), 9, 13)), QStringList());
    QVERIFY(!combo("ComboBox5")->isEnabled());
    click(radio("RadioButton8"));
    QVERIFY(combo("ComboBox5")->isEnabled());
    chooseEntry(combo("ComboBox5"), 3);
    click(radio("RadioButton15"));
    edit("Edit1")->clear();
    QTest::keyClicks(edit("Edit1"), QStringLiteral("1a"));
    // Edit1 upper-cases what is typed, and its text goes out as byte 3: "1A" becomes 0x1A.
    QCOMPARE(edit("Edit1")->text(), QStringLiteral("1A"));
    click(pushButton("Button7"));

    // Each byte traced from the clicks: mode 1; state 0x07 = 1 (6B) + 2 (serial, RadioButton8) + 4
    // (RadioButton15); area 3 (RadioButton12 is 9 + 3); start 0x1A; count 4 from ComboBox5 index
    // 3, since the count is index + 1; and a trailing 0.
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{request(0x00, 0x35, {0x01, 0x07, 0x03, 0x1A, 0x04, 0x00})});
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Parameter\u201D : successfully")),
             qPrintable(panel(0)));
    QVERIFY(pushButton("SpeedButton2")->isEnabled());
    QVERIFY(pushButton("Button9")->isEnabled());

    // Back to EPC C1G2 and Wiegand output: the area opens, the count closes.
    click(radio("RadioButton5"));
    QCOMPARE(enabledOf(range(QStringLiteral("RadioButton"), 9, 13)),
             range(QStringLiteral("RadioButton"), 9, 13));
    click(radio("RadioButton7"));
    QVERIFY(!combo("ComboBox5")->isEnabled());

    // Answer mode closes every work-mode choice; the monitor buttons stay
    // until answer mode is sent.
    chooseEntry(combo("ComboBox4"), 0);
    // Choosing answer mode alone does not close the monitor buttons; only a successful send of
    // answer mode does.
    QCOMPARE(enabledOf(governed()), QStringList({"Button9", "SpeedButton2"}));
    click(pushButton("Button7"));
    QCOMPARE(enabledOf(governed()), QStringList());
  }

  // The empty start address is caught before any frame is built. An information box with only OK
  // is shown, the status panel stays blank and the monitor stays closed.
  void emptyStartAddressIsRefusedBeforeAnythingIsSent() {
    openReader();
    chooseEntry(combo("ComboBox4"), 1);
    edit("Edit1")->clear();
    click(pushButton("Button7"));
    QCOMPARE(messageTexts(), QStringList({QStringLiteral("Start Address can not be Null\uFF01")}));
    QCOMPARE(messages[0].icon, QMessageBox::Information);
    QCOMPARE(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(port->receivedFrames().empty());
    QCOMPARE(panel(0), QString());
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
  }

  void failedCallsAreLoggedAndChangeNothing() {
    openReader();
    openMonitor();
    // Preset values that differ from the form's, so a read-back that wrongly applied a corrupt
    // answer would show up in the controls.
    readerHolds({3, 0, 1, 1, 0, 7, 4, 0x2D, 9});
    sim::Faults corrupt;
    corrupt.corruptCrc = true;
    port->setFaults(corrupt);

    chooseEntry(combo("ComboBox4"), 0);
    click(pushButton("Button7"));
    // With the CRC corrupted, Set Parameter fails with code 0x31. Answer mode is then not applied,
    // so the monitor buttons stay open.
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Parameter\u201D Command "
                                                   "Response=0x31(CRC checksummat error)")),
             qPrintable(panel(0)));
    QVERIFY(pushButton("SpeedButton2")->isEnabled());
    QVERIFY(pushButton("Button9")->isEnabled());

    edit("Edit1")->setText(QStringLiteral("3C"));
    click(pushButton("Button8"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CGetWorkModeParameter\u201D Command "
                                                   "Response=0x31(CRC checksummat error)")),
             qPrintable(panel(0)));
    // After the failed read-back every control keeps its prior value: the typed 3C, the start-up
    // ComboBox1 index 30 and the default radios. Failures reach only the status line, never a
    // message box.
    QCOMPARE(edit("Edit1")->text(), QStringLiteral("3C"));
    QCOMPARE(combo("ComboBox1")->currentIndex(), 30);
    QCOMPARE(combo("ComboBox5")->currentIndex(), 0);
    QVERIFY(radio("RadioButton1")->isChecked());
    QVERIFY(radio("RadioButton5")->isChecked());
    QVERIFY(radio("RadioButton10")->isChecked());
    QVERIFY(pushButton("SpeedButton2")->isEnabled());
    QVERIFY(messages.empty());
  }

  // Each row gives the nine bytes the reader holds, the radios expected checked among RadioButton1
  // to RadioButton15, the five combo indices, Edit1's text, and which governed controls end up
  // enabled.
  void readBackFillsTheControls_data() {
    QTest::addColumn<Bytes>("held");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QList<int>>("positions");  // of ComboBox1 to ComboBox5
    QTest::addColumn<QString>("startAddress");
    QTest::addColumn<QStringList>("enabled");  // of the governed controls
    const QStringList areas = range(QStringLiteral("RadioButton"), 9, 13);
    const QStringList activeOpen =
        QStringList{"RadioButton5",  "RadioButton6",  "RadioButton7", "RadioButton8",
                    "RadioButton14", "RadioButton15", "Edit1"};
    const QStringList monitor{"Button9", "SpeedButton2"};
    QTest::newRow("active, EPC C1G2, serial output")
        << Bytes{3, 30, 10, 15, 1, 2, 3, 0x1A, 4}
        << QStringList{"RadioButton2", "RadioButton3",  "RadioButton5",
                       "RadioButton8", "RadioButton12", "RadioButton14"}
        << QList<int>{30, 9, 14, 1, 3} << "1A"
        << (range(QStringLiteral("RadioButton"), 5, 15) << "Edit1"
                                                        << "ComboBox5" << monitor);
    // Traced: state 5 = 1 (6B) + 4 (buzzer off), and area 0 selects RadioButton9. Count 32 selects
    // ComboBox5 index 31. ComboBox3 shows 254 for byte 255 (index + 1), while ComboBox1 shows 0
    // for byte 0. Wiegand output keeps ComboBox5 closed.
    QTest::newRow("active, 6B, Wiegand output, buzzer off")
        << Bytes{2, 0, 1, 255, 1, 5, 0, 0x00, 32}
        << QStringList{"RadioButton1", "RadioButton3", "RadioButton6",
                       "RadioButton7", "RadioButton9", "RadioButton15"}
        << QList<int>{0, 0, 254, 1, 31} << "00" << (QStringList(activeOpen) << monitor);
    QTest::newRow("active, 6B, serial output")
        << Bytes{1, 255, 255, 1, 1, 3, 2, 0xFF, 1}
        << QStringList{"RadioButton2", "RadioButton4",  "RadioButton6",
                       "RadioButton8", "RadioButton11", "RadioButton14"}
        << QList<int>{255, 254, 0, 1, 0} << "FF"
        << (QStringList(activeOpen) << "ComboBox5" << monitor);
    // Answer mode still fills every control from the bytes, but it leaves no governed control
    // enabled.
    QTest::newRow("answer mode") << Bytes{0, 5, 6, 7, 0, 7, 4, 0x0C, 2}
                                 << QStringList{"RadioButton1", "RadioButton4",  "RadioButton6",
                                                "RadioButton8", "RadioButton13", "RadioButton15"}
                                 << QList<int>{5, 5, 6, 0, 1} << "0C" << QStringList();
    // Pulses of 0, a read count of 0, a mode, state and area that no control
    // names: the lists lose their selection, the radio buttons and the
    // enabling stay as they were.
    QTest::newRow("outside every list")
        << Bytes{4, 0, 0, 0, 2, 8, 5, 0x07, 0}
        << QStringList{"RadioButton1", "RadioButton4",  "RadioButton5",
                       "RadioButton7", "RadioButton10", "RadioButton14"}
        << QList<int>{0, -1, -1, -1, -1} << "07" << QStringList();
    // A count of 33 falls past ComboBox5's last entry (index 31, count 32), so only that list
    // loses its selection.
    QTest::newRow("read count above 32")
        << Bytes{0, 30, 10, 15, 0, 0, 1, 0x00, 33}
        << QStringList{"RadioButton1", "RadioButton4",  "RadioButton5",
                       "RadioButton7", "RadioButton10", "RadioButton14"}
        << QList<int>{30, 9, 14, 0, -1} << "00" << QStringList();
  }

  void readBackFillsTheControls() {
    QFETCH(Bytes, held);
    QFETCH(QStringList, checked);
    QFETCH(QList<int>, positions);
    QFETCH(QString, startAddress);
    QFETCH(QStringList, enabled);
    openReader();
    readerHolds(held);
    readBack();

    // The read-back request carries no data bytes.
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{request(0x00, 0x36)});
    QStringList nowChecked;
    for (const QString &name : range(QStringLiteral("RadioButton"), 1, 15))
      if (form->findChild<QRadioButton *>(name)->isChecked()) nowChecked << name;
    QCOMPARE(nowChecked, checked);
    const QList<int> nowPositions{
        combo("ComboBox1")->currentIndex(), combo("ComboBox2")->currentIndex(),
        combo("ComboBox3")->currentIndex(), combo("ComboBox4")->currentIndex(),
        combo("ComboBox5")->currentIndex()};
    QCOMPARE(nowPositions, positions);
    QCOMPARE(edit("Edit1")->text(), startAddress);
    QCOMPARE(enabledOf(governed()), enabled);
  }

  // The protocol and output read back govern what stays open, whatever was
  // open before.
  void readBackFollowsTheNewProtocolAndOutput() {
    // Which controls are open follows only the read-back's protocol and output bits together with
    // the mode.
    openReader();
    const QStringList areaAndCount = range(QStringLiteral("RadioButton"), 9, 13) << "ComboBox5";
    // State 2 means EPC C1G2 with serial output, which opens both the area radios and ComboBox5;
    // state 1 means 6B with Wiegand output, which closes both.
    readerHolds({0, 30, 10, 15, 1, 2, 1, 0, 1});
    readBack();
    QCOMPARE(enabledOf(areaAndCount), areaAndCount);

    readerHolds({0, 30, 10, 15, 1, 1, 1, 0, 1});
    readBack();
    QCOMPARE(enabledOf(areaAndCount), QStringList());
    QVERIFY(radio("RadioButton6")->isChecked());
    QVERIFY(radio("RadioButton7")->isChecked());

    // Back to EPC C1G2 with serial output: both open again.
    readerHolds({0, 30, 10, 15, 1, 2, 1, 0, 1});
    readBack();
    QCOMPARE(enabledOf(areaAndCount), areaAndCount);

    // Answer mode closes both; active mode with the same protocol and output
    // opens them again though no radio button changes.
    readerHolds({0, 30, 10, 15, 0, 2, 1, 0, 1});
    readBack();
    QCOMPARE(enabledOf(governed()), QStringList());
    readerHolds({0, 30, 10, 15, 1, 2, 1, 0, 1});
    readBack();
    QCOMPARE(enabledOf(areaAndCount), areaAndCount);

    // A mode the program does not know keeps the active-mode enabling.
    readerHolds({0, 30, 10, 15, 2, 2, 1, 0, 1});
    readBack();
    QCOMPARE(combo("ComboBox4")->currentIndex(), -1);
    QCOMPARE(enabledOf(governed()), range(QStringLiteral("RadioButton"), 5, 15) << "Edit1"
                                                                                << "ComboBox5"
                                                                                << "Button9"
                                                                                << "SpeedButton2");
  }

  // What was read back goes out unchanged when sent at once.
  void readBackThenSendReturnsTheSameBytes() {
    // Round trip: a read-back followed by Button6 and Button7 sends the Wiegand bytes unchanged.
    // The work-mode bytes also go out unchanged, with the trailing 0 added.
    openReader();
    readerHolds({3, 30, 10, 15, 1, 3, 2, 0x1A, 5});
    readBack();
    QCOMPARE(edit("Edit1")->text(), QStringLiteral("1A"));
    click(pushButton("Button6"));
    click(pushButton("Button7"));
    QCOMPARE(port->receivedFrames(),
             (std::vector<Bytes>{request(0x00, 0x36), request(0x00, 0x34, {3, 30, 10, 15}),
                                 request(0x00, 0x35, {1, 3, 2, 0x1A, 5, 0})}));
  }

  // Lists without a selection go out as they are, and the reader judges
  // them: a pulse of 0, and a mode byte of FF for a mode the list lacks.
  void listsWithoutSelectionAreSentAsTheyStand() {
    // After this read-back ComboBox2, ComboBox3, ComboBox4 and ComboBox5 show no selection. The
    // radios keep their defaults: RadioButton1, 4, 5, 7, 10 and 14.
    openReader();
    readerHolds({0, 0, 0, 0, 2, 8, 5, 0x07, 0});
    readBack();
    click(pushButton("Button6"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSetWGParameter\u201D Command "
                                                   "Response=0xFF(Parameter Error)")),
             qPrintable(panel(0)));
    click(pushButton("Button7"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Parameter\u201D Command "
                                                   "Response=0xFF(Parameter Error)")),
             qPrintable(panel(0)));
    // Traced: ComboBox2 and ComboBox3 at index −1 send −1 + 1 = 0, and ComboBox1 at index 0 sends
    // 0. Mode index −1 goes out as the byte 0xFF. The default radios give state 0 and area 1.
    // ComboBox5 at −1 gives count 0.
    QCOMPARE(port->receivedFrames(),
             (std::vector<Bytes>{request(0x00, 0x36), request(0x00, 0x34, {0, 0, 0, 0}),
                                 request(0x00, 0x35, {0xFF, 0, 1, 0x07, 0, 0})}));
    // The refused Set Parameter opens no monitor.
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
  }

  void monitorShowsEachReadOnItsOwnLine() {
    openReader();
    openMonitor();
    const QString statusBefore = panel(0);
    // Pressing Start empties the memo, so the "earlier" text is gone before the first read shows.
    memo("Memo1")->setPlainText(QStringLiteral("earlier"));
    // Waiting before Start: the first read brings it, after the box emptied.
    port->sendRaw({0x00, 0x1F, 0xA0});
    click(pushButton("SpeedButton2"));
    QVERIFY(pushButton("SpeedButton2")->isChecked());
    QCOMPARE(pushButton("SpeedButton2")->text(), QStringLiteral("Stop"));
    QVERIFY(timer("Timer1")->isActive());
    // Each byte is shown as two upper-case hex digits followed by a space, trailing space
    // included, and each read adds one line.
    QTRY_COMPARE(memoLines(), QStringList({"00 1F A0 "}));

    // Reads that find nothing add nothing and report nothing.
    QSignalSpy reads(timer("Timer1"), &QTimer::timeout);
    // At least three reads are let run so that empty reads are really exercised.
    QTRY_VERIFY(reads.count() >= 3);
    idle(100);
    QCOMPARE(memoLines(), QStringList({"00 1F A0 "}));
    QCOMPARE(panel(0), statusBefore);

    port->sendRaw({0xFF, 0x0A, 0x00, 0x5C});
    QTRY_COMPARE(memoLines(), QStringList({"00 1F A0 ", "FF 0A 00 5C "}));
    QCOMPARE(panel(0), statusBefore);

    // Button9 empties the memo whether or not the monitor runs.
    click(pushButton("Button9"));
    QCOMPARE(memoLines(), QStringList());
    click(pushButton("SpeedButton2"));
    QVERIFY(!pushButton("SpeedButton2")->isChecked());
    QCOMPARE(pushButton("SpeedButton2")->text(), QStringLiteral("Start"));
    QVERIFY(!timer("Timer1")->isActive());
    // Once stopped, the timer no longer reads, so these bytes never reach the memo.
    port->sendRaw({0x01});
    idle(100);
    QCOMPARE(memoLines(), QStringList());
  }

  // Setting answer mode disables the monitor's buttons, but a running
  // monitor can still be stopped; stopped, its toggle is disabled.
  void answerModeLeavesARunningMonitorStoppable() {
    openReader();
    openMonitor();
    click(pushButton("SpeedButton2"));
    QVERIFY(timer("Timer1")->isActive());
    chooseEntry(combo("ComboBox4"), 0);
    click(pushButton("Button7"));
    QVERIFY(!pushButton("Button9")->isEnabled());
    QVERIFY(pushButton("SpeedButton2")->isEnabled());
    QVERIFY(pushButton("SpeedButton2")->isChecked());
    click(pushButton("SpeedButton2"));
    QVERIFY(!pushButton("SpeedButton2")->isChecked());
    QVERIFY(!timer("Timer1")->isActive());
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
  }

  void monitorKeepsTheNewestTenThousandLines() {
    openReader();
    openMonitor();
    click(pushButton("SpeedButton2"));
    QStringList earlier;
    for (int i = 1; i <= 10000; ++i) earlier << QStringLiteral("line %1").arg(i);
    memo("Memo1")->setPlainText(earlier.join(QLatin1Char('\n')));
    QCOMPARE(memo("Memo1")->blockCount(), 10000);
    port->sendRaw({0xAB, 0xCD});
    QTRY_COMPARE(memo("Memo1")->document()->lastBlock().text(), QStringLiteral("AB CD "));
    QCOMPARE(memo("Memo1")->blockCount(), 10000);
    QCOMPARE(memo("Memo1")->document()->firstBlock().text(), QStringLiteral("line 2"));
  }

  // A thousand bytes waiting come as one line of a thousand groups.
  void aFullReadIsOneLine() {
    openReader();
    openMonitor();
    click(pushButton("SpeedButton2"));
    // Held reads let all 1000 bytes wait in the port, so a single read takes them together.
    loop("Timer1")->hold(true);  // hold the reads until all bytes are there
    Bytes flood(1000);
    // The cast wraps the values, so the bytes run 0 to 255 and start over at 0 after 255.
    for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i);
    port->sendRaw(flood);
    idle(100);
    QCOMPARE(memoLines(), QStringList());
    loop("Timer1")->hold(false);
    QTRY_COMPARE(memoLines().size(), 1);
    QString expected;
    for (uint8_t byte : flood)
      expected += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(memoLines().front(), expected);
  }

  // Answer mode does not stop a running monitor: it keeps reading until the port closes.
  void answerModeLeavesTheMonitorRunningUntilThePortCloses() {
    openReader();
    openMonitor();
    click(pushButton("SpeedButton2"));
    chooseEntry(combo("ComboBox4"), 0);
    click(pushButton("Button7"));
    QVERIFY(pushButton("SpeedButton2")->isEnabled());  // the running monitor can be stopped
    QVERIFY(!pushButton("Button9")->isEnabled());
    QVERIFY(pushButton("SpeedButton2")->isChecked());
    QVERIFY(timer("Timer1")->isActive());
    port->sendRaw({0x12, 0x34});
    QTRY_COMPARE(memoLines(), QStringList({"12 34 "}));

    // Button4 closes the port. That empties the open-port list, stops the monitor's timer, and
    // resets and disables its toggle. The memo keeps its lines.
    click(pushButton("Button4"));
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList());
    QVERIFY(!timer("Timer1")->isActive());
    QVERIFY(!pushButton("SpeedButton2")->isChecked());
    QCOMPARE(pushButton("SpeedButton2")->text(), QStringLiteral("Start"));
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
    QVERIFY(!pushButton("Button9")->isEnabled());
    QCOMPARE(memoLines(), QStringList({"12 34 "}));
  }

  void closingDuringTheMonitorIsFinishedByTheNextTick() {
    openReader();
    openMonitor();
    click(pushButton("SpeedButton2"));
    // Only the property is set, and no close event is sent: the running monitor's next tick must
    // see it and close the form.
    form->setProperty(kCloseRequested, true);
    QTRY_VERIFY(!form->isVisible());
  }

  // The reader's own reports, from switching it to active mode with serial
  // output to switching it back.
  void activeReaderReportsAppearAsHexLines() {
    sim::WorkModeSettings settings;
    // Reports come every 400 ms, leaving room for the read-back below to run between two of them.
    settings.reportIntervalMs = 400;  // room for a command between two reports
    openReader(settings);
    const Bytes epc{0xE2, 0x00, 0x34, 0x12, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    field->add(sim::G2Tag::make(epc));

    chooseEntry(combo("ComboBox4"), 1);
    click(radio("RadioButton8"));
    click(radio("RadioButton13"));
    click(pushButton("Button7"));
    // Traced: mode 1; state 2 for serial output (RadioButton8); area 4 (RadioButton13 is 9 + 4);
    // start 0 from Edit1's start-up text; count 1; and the trailing 0.
    QCOMPARE(port->receivedFrames(),
             std::vector<Bytes>{request(0x00, 0x35, {0x01, 0x02, 0x04, 0x00, 0x01, 0x00})});
    QVERIFY(workMode->settings().active());
    click(pushButton("SpeedButton2"));

    QString report;
    // The expected line is the reader's 0xEE frame around the EPC, shown the same way the monitor
    // shows bytes.
    for (uint8_t byte : port->reader().frame(0xEE, 0x00, epc))
      report += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    QTRY_VERIFY_WITH_TIMEOUT(!memoLines().isEmpty(), 3000);
    QCOMPARE(memoLines(), QStringList({report}));

    // Right after a report: the next is an interval away.
    port->clearReceivedFrames();
    // A command sent while the reader is active still gets its answer, and it refills the controls
    // with the active settings.
    click(pushButton("Button8"));
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" \u201CGetWorkModeParameter\u201D : successfully")),
        qPrintable(panel(0)));
    QCOMPARE(combo("ComboBox4")->currentText(), QStringLiteral("Active mode"));
    QVERIFY(radio("RadioButton8")->isChecked());
    QVERIFY(radio("RadioButton13")->isChecked());

    QTRY_VERIFY_WITH_TIMEOUT(memoLines().size() >= 2, 3000);
    QCOMPARE(memoLines().back(), report);
    chooseEntry(combo("ComboBox4"), 0);
    click(pushButton("Button7"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Parameter\u201D : successfully")),
             qPrintable(panel(0)));
    QVERIFY(!workMode->settings().active());
    const int lines = static_cast<int>(memoLines().size());
    // Waiting 600 ms, longer than one 400 ms interval, proves that the reader stopped reporting
    // once answer mode was set.
    idle(600);
    QCOMPARE(memoLines().size(), lines);
    click(pushButton("SpeedButton2"));
    // The monitor was opened by active mode; after answer mode, stopping it leaves its toggle
    // disabled.
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
  }
};

}  // namespace korvane::apptest

// Each test file builds its own executable. The .moc include supplies the Q_OBJECT code for a
// class declared in a .cpp file.
QTEST_MAIN(korvane::apptest::WorkModeTest)
#include "workmode_test.moc"
