// SPDX-License-Identifier: MIT
// Opening ports (numbered, at every rate, and by scanning), the list of open
// ports, switching the current port and closing ports.
#include <atomic>
#include <thread>

#include "form_fixture.h"

namespace korvane::apptest {

class ConnectionTest : public FormTest {
  Q_OBJECT

  // Nobody holds the port any more: anybody may open it.
  static bool portIsFree(int com) {
    if (OpenCom(com, 5) != 0) return false;
    CloseSpecComPort(com);
    return true;
  }

  static sim::ReaderConfig readerAt(uint8_t baudCode, uint8_t address = 0x00, uint8_t type = 0x06) {
    sim::ReaderConfig config;
    config.baudCode = baudCode;
    config.address = address;
    config.readerType = type;
    return config;
  }

 private slots:
  void portListFollowsTheChoiceOfPort() {
    chooseEntry(combo("ComboBox_COM"), 3);
    QCOMPARE(entries(combo("ComboBox_baud2")), QStringList({"Auto"}));
    QCOMPARE(combo("ComboBox_baud2")->currentIndex(), 0);
    chooseEntry(combo("ComboBox_COM"), 0);
    QCOMPARE(entries(combo("ComboBox_baud2")),
             QStringList({"9600bps", "19200bps", "38400bps", "57600bps", "115200bps"}));
    QCOMPARE(combo("ComboBox_baud2")->currentText(), QStringLiteral("57600bps"));
  }

  // The slow case: six rates tried on a port where nobody answers.
  void numberedPortWithoutReaderTriesEveryRateInTurn() {
    attachReader(5, readerAt(6));
    openPort(5);
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM5"}));

    sim::SimulatedPort &silent = simulator->attachSilent(3);
    std::vector<uint32_t> rates;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
      while (watching) {
        const uint32_t rate = silent.hostBitRate();
        if (rates.empty() || rates.back() != rate) rates.push_back(rate);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    openPort(3);
    watching = false;
    watcher.join();

    // Whatever the line had before the first attempt is not part of it.
    while (!rates.empty() && rates.front() != 115200) rates.erase(rates.begin());
    QCOMPARE(rates, (std::vector<uint32_t>{115200, 57600, 56000, 38400, 19200, 9600}));
    QCOMPARE(messageTexts(), QStringList({"Serial Communication Error"}));
    QCOMPARE(messages[0].title, QStringLiteral("Information"));
    QCOMPARE(session()->baudCode(), 0);
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM5"}));
    // The port still selected is current again.
    QCOMPARE(session()->port(), 5);
    QCOMPARE(panel(1), QStringLiteral(" COM5"));
    QVERIFY(portIsFree(3));
    QVERIFY(!QApplication::overrideCursor());
  }

  void numberedPortOpensAtTheReadersRate() {
    attachReader(6, readerAt(4, 0x3C));  // 56000 bit/s
    edit("Edit_CmdComAddr")->clear();
    openPort(6);
    QCOMPARE(edit("Edit_CmdComAddr")->text(), QStringLiteral("FF"));
    QVERIFY(messages.empty());
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM6"}));
    QCOMPARE(session()->baudCode(), 4);
    QCOMPARE(combo("ComboBox_baud")->currentText(), QStringLiteral("38400bps"));
    QCOMPARE(session()->port(), 6);
    QCOMPARE(*session()->address(), 0x3C);
    QVERIFY(session()->isOpen());
    QCOMPARE(panel(1), QStringLiteral(" COM6"));
    QCOMPARE(panel(0), QString());  // the reading's log line is cleared again
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Korvane"));
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("3C"));
    for (QWidget *button : {pushButton("Button6"), pushButton("Button7"), pushButton("Button8"),
                            pushButton("Button3"), pushButton("Button5"), pushButton("Button1")})
      QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(!QApplication::overrideCursor());

    // Opening it again: the first rate tried already finds it open.
    openPort(6);
    QCOMPARE(messageTexts(), QStringList({"COM Opened"}));
    QCOMPARE(session()->baudCode(), 6);
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM6"}));
    QVERIFY(!QApplication::overrideCursor());
  }

  void scanOpensOneNewReaderPerPressThenSwitchesAndCloses() {
    attachReader(2, readerAt(5, 0x11, 3));
    attachReader(4, readerAt(5, 0x22, 9));
    openPort(0);
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM2"}));
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Pelmark"));
    QCOMPARE(combo("ComboBox_baud")->currentText(), QStringLiteral("57600bps"));
    openPort(0);
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM2", "COM4"}));
    QCOMPARE(combo("ComboBox_AlreadyOpenCOM")->currentText(), QStringLiteral("COM4"));
    QCOMPARE(session()->port(), 4);
    QCOMPARE(*session()->address(), 0x22);
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Sundrel"));
    QCOMPARE(panel(1), QStringLiteral(" COM4"));
    QVERIFY(messages.empty());

    // Nothing left to find: the message, and COM4 stays current.
    openPort(0);
    QCOMPARE(messageTexts(), QStringList({"Serial Communication Error"}));
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM2", "COM4"}));
    QCOMPARE(session()->port(), 4);
    messages.clear();

    // Switch: taking COM2 from the list makes it current and shows its reader.
    chooseEntry(combo("ComboBox_AlreadyOpenCOM"), 0);
    QCOMPARE(session()->port(), 2);
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Pelmark"));
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("11"));
    QCOMPARE(panel(1), QStringLiteral(" COM2"));
    QVERIFY(
        isStatusLine(panel(0), QStringLiteral(" \u201CGetReaderInformation\u201D : successfully")));

    // Closing the current port makes the other one current, re-opened.
    simulator->port(4)->clearReceivedFrames();
    click(pushButton("Button4"));
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM4"}));
    QCOMPARE(session()->port(), 4);
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Sundrel"));
    QCOMPARE(*session()->address(), 0x22);
    QVERIFY(session()->isOpen());
    QVERIFY(portIsFree(2));
    // Re-opened: the library's probe to the broadcast address, then the reading.
    QCOMPARE(simulator->port(4)->receivedFrames(),
             (std::vector<Bytes>{request(0xFF, 0x21), request(0x22, 0x21)}));

    // Closing the last one stops the monitor and returns to no port.
    pushButton("SpeedButton2")->setEnabled(true);
    pushButton("SpeedButton2")->setChecked(true);
    pushButton("SpeedButton2")->setText(QStringLiteral("Stop"));
    pushButton("Button9")->setEnabled(true);
    timer("Timer1")->start();
    click(pushButton("Button4"));
    QVERIFY(messages.empty());
    QCOMPARE(combo("ComboBox_AlreadyOpenCOM")->count(), 0);
    QVERIFY(!session()->isOpen());
    QCOMPARE(session()->openedPort(), -1);
    QCOMPARE(panel(1), QStringLiteral("COM Closed"));
    QVERIFY(!pushButton("SpeedButton2")->isChecked());
    QVERIFY(!pushButton("SpeedButton2")->isEnabled());
    QCOMPARE(pushButton("SpeedButton2")->text(), QStringLiteral("Start"));
    QVERIFY(!timer("Timer1")->isActive());
    for (QWidget *button : {pushButton("Button6"), pushButton("Button7"), pushButton("Button8"),
                            pushButton("Button9"), pushButton("Button3"), pushButton("Button5"),
                            pushButton("Button1")})
      QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(portIsFree(4));

    click(pushButton("Button4"));
    QCOMPARE(messageTexts(), QStringList({"Please Choose COM Port to close"}));
  }

  // A switch re-opens the chosen port at the last rate used.  When that
  // fails, the port is let go and none is current: the list, the status
  // bar and the controls say so, and the other port can be taken again.
  void failedSwitchLeavesNoPortCurrent_data() {
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("port at another rate") << false;
    QTest::newRow("port that went away") << true;
  }

  void failedSwitchLeavesNoPortCurrent() {
    QFETCH(bool, unplugged);
    attachReader(2, readerAt(5, 0x11));
    attachReader(4, readerAt(6, 0x22));
    openPort(0);  // COM2 at 57600 bit/s
    openPort(4);  // COM4 at 115200 bit/s, the last rate used
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM2", "COM4"}));
    if (unplugged) simulator->unplug(2);

    chooseEntry(combo("ComboBox_AlreadyOpenCOM"), 0);
    idle();  // the enabling runs when the window is idle again
    QCOMPARE(messageTexts(), QStringList({"Serial Communication Error"}));
    QCOMPARE(entries(combo("ComboBox_AlreadyOpenCOM")), QStringList({"COM4"}));
    QCOMPARE(combo("ComboBox_AlreadyOpenCOM")->currentIndex(), -1);
    QCOMPARE(panel(1), QStringLiteral(" COM-1"));
    QVERIFY(!session()->isOpen());
    QCOMPARE(edit("Edit_Type")->text(), QString());
    for (const char *name : {"Button3", "Button5", "Button1", "Button6", "Button7", "Button8"})
      QVERIFY2(!pushButton(name)->isEnabled(), name);
    if (!unplugged) QVERIFY(portIsFree(2));

    messages.clear();
    chooseEntry(combo("ComboBox_AlreadyOpenCOM"), 0);
    QVERIFY(messages.empty());
    QCOMPARE(session()->port(), 4);
    QVERIFY(session()->isOpen());
    QCOMPARE(panel(1), QStringLiteral(" COM4"));
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("22"));
    QVERIFY(pushButton("Button3")->isEnabled());
  }

  void readerThatStopsAnsweringAfterTheProbeIsClosedAgain() {
    auto reader = std::make_shared<sim::Reader>(readerAt(6));
    auto answered = std::make_shared<int>(0);
    reader->setHandler(0x21, [answered](sim::Reader &r, const sim::Request &) {
      if ((*answered)++ > 0) return std::vector<Bytes>{};
      const sim::ReaderConfig &c = r.config();
      return std::vector<Bytes>{
          r.frame(0x21, 0x00,
                  {c.version[0], c.version[1], c.readerType, c.protocolFlags[0], c.protocolFlags[1],
                   c.dmaxfre, c.dminfre, c.powerDbm, c.scanTime})};
    });
    simulator->attach(3, reader);
    openPort(3);
    QCOMPARE(messageTexts(), QStringList({"Serial Communication Error or Occupied"}));
    QCOMPARE(combo("ComboBox_AlreadyOpenCOM")->count(), 0);
    QCOMPARE(panel(1), QStringLiteral("COM Closed"));
    QVERIFY(portIsFree(3));
    QVERIFY(!QApplication::overrideCursor());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::ConnectionTest)
#include "connection_test.moc"
