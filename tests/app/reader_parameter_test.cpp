// SPDX-License-Identifier: MIT
// Writing the reader's parameters: the five commands as the reader receives
// them, the status line, the error dialog and the progress window.
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <map>

#include "form_fixture.h"

namespace korvane::apptest {

class ReaderParameterTest : public FormTest {
  Q_OBJECT

  sim::SimulatedPort *port = nullptr;
  // Every value the progress bar takes during a test, in order.
  std::vector<int> progress;
  // Stays true only if, for every nonzero bar value, the form was disabled and the progress window
  // was shown.
  bool windowDisabledDuringWrite = true;

  // Frames and progress from the opening scan are cleared, so checks see only what follows. The
  // progress slot is connected once per call, and each test calls this once.
  void openReader(std::shared_ptr<sim::Reader> reader) {
    port = &simulator->attach(1, std::move(reader));
    openPort(0);
    QCOMPARE(session()->port(), 1);
    port->clearReceivedFrames();
    progress.clear();
    windowDisabledDuringWrite = true;
    connect(progressWindow()->ProgressBar1, &QProgressBar::valueChanged, this, [this](int value) {
      progress.push_back(value);
      if (value > 0)
        windowDisabledDuringWrite =
            windowDisabledDuringWrite && !form->isEnabled() && progressWindow()->isVisible();
    });
  }
  // Wraps a plain simulated reader built from the given configuration.
  void openReader(sim::ReaderConfig config = {}) {
    openReader(std::make_shared<sim::Reader>(config));
  }

  // The last six values must be 20 to 120 in steps of 20: the five writes and the reading. Earlier
  // values, such as a reset to 0, are allowed before them. Afterwards the form is enabled again
  // and the progress window is hidden.
  void checkProgressAndWindowsAfterwards() {
    const std::vector<int> steps{20, 40, 60, 80, 100, 120};
    QVERIFY(progress.size() >= steps.size());
    QCOMPARE(std::vector<int>(progress.end() - 6, progress.end()), steps);
    QVERIFY(windowDisabledDuringWrite);
    QVERIFY(form->isEnabled());
    QVERIFY(!progressWindow()->isVisible());
  }

 private slots:
  void theProgressWindowIsPaintedAtEachStep() {
    openReader();
    sim::Faults slow;
    // A 60 ms delay on each answer leaves event handling time between the steps, so each bar value
    // can be observed.
    slow.delayMs = 60;
    port->setFaults(slow);
    // What the window system holds for the window at each value of the bar,
    // taken whenever events are handled during the run.
    std::map<int, QImage> onScreen;
    int formTimerTicks = 0;  // while the progress window is up
    bool closeRefused = false;
    // The active-mode monitor left running: its reads wait for the end of the run.
    connect(timer("Timer1"), &QTimer::timeout, this, [&] {
      if (progressWindow()->isVisible()) ++formTimerTicks;
    });
    timer("Timer1")->start();
    QTimer watcher;
    // An interval of 0 runs the watcher whenever events are handled, including during the run that
    // the click starts.
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, this, [&] {
      QWindow *window = progressWindow()->windowHandle();
      const int value = progressWindow()->ProgressBar1->value();
      // Each bar value is taken once, and only while the window is visible and the bar has moved
      // past 0.
      if (!progressWindow()->isVisible() || !window || value == 0 || onScreen.count(value)) return;
      const QImage shown = window->screen()
                               ->grabWindow(progressWindow()->winId())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      const QImage drawn = progressWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // The screen grab equals the widget's own rendering only once the window system shows the
      // current bar value.
      if (shown == drawn) onScreen[value] = shown;
      // Closing the form now must wait for the end of the run.
      form->close();
      // The form must still be visible after close() is called mid-run.
      closeRefused = form->isVisible();
    });
    watcher.start();
    click(pushButton("Button5"));
    watcher.stop();
    timer("Timer1")->stop();

    for (int value : {20, 40, 60, 80, 100, 120})
      QVERIFY2(onScreen.count(value), qPrintable(QStringLiteral("bar at %1 not shown").arg(value)));
    // The first and last images differ, so the bar was actually redrawn between them rather than
    // captured in one state.
    QVERIFY(onScreen[20] != onScreen[120]);
    QVERIFY(closeRefused);
    QCOMPARE(formTimerTicks, 0);
    QVERIFY(form->isVisible());
    // Six frames are received: the five writes and the reading that follows them.
    QCOMPARE(port->receivedFrames().size(), size_t(6));
    checkProgressAndWindowsAfterwards();
  }

  void defaultParameterRestoresTheFactoryValues() {
    sim::ReaderConfig config;
    config.address = 0x2A;
    openReader(config);
    click(pushButton("Button1"));

    // The address is reset first, on the old address 0x2A, and every later frame goes to 0x00. The
    // frequency frame carries maximum 0x3E before minimum 0x00.
    QCOMPARE(port->receivedFrames(),
             (std::vector<Bytes>{request(0x2A, 0x24, {0x00}), request(0x00, 0x2F, {30}),
                                 request(0x00, 0x22, {0x3E, 0x00}), request(0x00, 0x28, {5}),
                                 request(0x00, 0x25, {10}), request(0x00, 0x21)}));
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" RestoreAddress Successfully RestorePower Success "
                                              "RestoreFrequency Success RestoreBaud Success "
                                              "RestoreInventoryScanTime Success")),
        qPrintable(panel(0)));
    QVERIFY(messages.empty());
    // After the restore, the session uses address 0 and baud code 5, which the rate list shows as
    // 57600bps.
    QCOMPARE(*session()->address(), 0x00);
    QCOMPARE(session()->baudCode(), 5);
    QCOMPARE(combo("ComboBox_baud")->currentText(), QStringLiteral("57600bps"));
    QVERIFY(radio("RadioButton_band1")->isChecked());
    QCOMPARE(edit("Edit_dminfre")->text(), QStringLiteral("902.6MHz"));
    QCOMPARE(edit("Edit_dmaxfre")->text(), QStringLiteral("927.4MHz"));
    checkProgressAndWindowsAfterwards();
    QCOMPARE(progressWindow()->size(), QSize(303, 43));
    QVERIFY(progressWindow()->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(progressWindow()->ProgressBar1->maximum(), 120);
  }

  void setParameterWritesTheChosenValues_data() {
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("minChannel");
    QTest::addColumn<int>("maxChannel");
    QTest::addColumn<int>("dminfre");
    QTest::addColumn<int>("dmaxfre");
    // Each row's dmaxfre equals its maximum channel (0x28 = 40, 0x1F = 31, 0x3E = 62). dminfre is
    // the byte the reader receives for that band and minimum channel.
    QTest::newRow("US band") << "RadioButton_band3" << 3 << 40 << 0x83 << 0x28;
    QTest::newRow("Korean band") << "RadioButton_band4" << 2 << 31 << 0xC2 << 0x1F;
    QTest::newRow("User band") << "RadioButton_band1" << 0 << 62 << 0x00 << 0x3E;
  }

  void setParameterWritesTheChosenValues() {
    QFETCH(QString, band);
    QFETCH(int, minChannel);
    QFETCH(int, maxChannel);
    QFETCH(int, dminfre);
    QFETCH(int, dmaxfre);
    openReader();
    click(form->findChild<QRadioButton *>(band));
    chooseEntry(combo("ComboBox_dminfre"), minChannel);
    chooseEntry(combo("ComboBox_dmaxfre"), maxChannel);
    // The power list starts at 20, so entry 5 is 25.
    chooseEntry(combo("ComboBox_PowerDbm"), 5);   // 25 dBm
    chooseEntry(combo("ComboBox_baud"), 4);       // 115200bps
    // The scan time list starts at 3, so entry 17 is 20.
    chooseEntry(combo("ComboBox_scantime"), 17);  // 20*100ms
    edit("Edit_NewComAdr")->clear();
    // The typed "2b" reaches the reader as 0x2B, because the field's filter makes letters upper
    // case.
    QTest::keyClicks(edit("Edit_NewComAdr"), QStringLiteral("2b"));
    click(pushButton("Button5"));

    // The address frame goes to the old address 0x00. Every frame after it goes to 0x2B, and the
    // frequency data carries the maximum first. Rate entry 4 is sent as baud code 6.
    QCOMPARE(
        port->receivedFrames(),
        (std::vector<Bytes>{
            request(0x00, 0x24, {0x2B}), request(0x2B, 0x2F, {25}),
            request(0x2B, 0x22, {static_cast<uint8_t>(dmaxfre), static_cast<uint8_t>(dminfre)}),
            request(0x2B, 0x28, {6}), request(0x2B, 0x25, {20}), request(0x2B, 0x21)}));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" WriteAddress Successfully WritePower Success "
                                                   "WriteFrequency Success WriteBaud Success "
                                                   "WriteInventoryScanTime Success")),
             qPrintable(panel(0)));
    QVERIFY(messages.empty());
    // The session keeps baud code 6 after the write.
    QCOMPARE(session()->baudCode(), 6);
    QCOMPARE(port->hostBitRate(), 115200u);  // the library followed the reader
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("2B"));
    QCOMPARE(edit("Edit_powerdBm")->text(), QStringLiteral("25"));
    QCOMPARE(edit("Edit_scantime")->text(), QStringLiteral("20*100ms"));
    QVERIFY(form->findChild<QRadioButton *>(band)->isChecked());
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), minChannel);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), maxChannel);
    checkProgressAndWindowsAfterwards();
  }

  void failuresAreListedAndTheWriteGoesOn() {
    auto reader = std::make_shared<sim::Reader>();
    // Takes the new address but cannot save it.
    reader->setHandler(0x24, [](sim::Reader &r, const sim::Request &request) {
      r.config().address = request.data[0];
      return std::vector<Bytes>{r.frame(0x24, 0x13)};
    });
    reader->setHandler(0x2F, [](sim::Reader &, const sim::Request &) {
      return std::vector<Bytes>{};  // no answer at all
    });
    reader->setHandler(0x22, [](sim::Reader &r, const sim::Request &) {
      return std::vector<Bytes>{r.frame(0x22, 0xEE)};
    });
    openReader(reader);
    edit("Edit_NewComAdr")->setText(QStringLiteral("3D"));
    click(pushButton("Button5"));

    // A write that fails does not stop the run: all five writes and the reading are still sent.
    QCOMPARE(port->receivedFrames().size(), size_t{6});  // every write, then the reading
    // The power frame already goes to 0x3D, although the address write reported failure.
    QCOMPARE(port->receivedFrames()[1], request(0x3D, 0x2F, {30}));
    QCOMPARE(*session()->address(), 0x3D);
    QVERIFY2(
        isStatusLine(panel(0), QStringLiteral(" WriteAddress Fail WritePower Fail WriteFrequency "
                                              "Response Command Error WriteBaud Success "
                                              "WriteInventoryScanTime Success")),
        qPrintable(panel(0)));
    // Only one box appears. It lists the address failure and the power failure, each with its
    // response code, separated by CR LF.
    QCOMPARE(messages.size(), size_t{1});
    QCOMPARE(messages[0].title, QStringLiteral("Information"));
    QCOMPARE(messages[0].icon, QMessageBox::Information);
    QCOMPARE(messages[0].text,
             QStringLiteral(" WriteAddress Fail Command Response=0x13(Parameter Save Fail,Can Use "
                            "Before Power)\r\n WritePower Fail Command Response=0x30"
                            "(Communication error)"));
    checkProgressAndWindowsAfterwards();
  }

  // After a failed reading neither power nor scan time is selected.
  void noSelectionWritesPowerNineteenAndScanTimeTwo() {
    openReader();
    sim::Faults silent;
    silent.silent = true;
    port->setFaults(silent);
    // A silent reading clears the power and scan time selections before the write.
    click(pushButton("Button3"));
    QCOMPARE(combo("ComboBox_PowerDbm")->currentIndex(), -1);
    port->setFaults({});
    port->clearReceivedFrames();
    edit("Edit_NewComAdr")->setText(QStringLiteral("00"));
    click(pushButton("Button5"));
    const std::vector<Bytes> frames = port->receivedFrames();
    QCOMPARE(frames.size(), size_t{6});
    // With no power selected, 19 is sent.
    QCOMPARE(frames[1], request(0x00, 0x2F, {19}));
    // With no scan time selected, 2 is sent, and the reader answers with Parameter Error.
    QCOMPARE(frames[4], request(0x00, 0x25, {2}));
    // The reader refuses a scan time below 3.
    QCOMPARE(messages.size(), size_t{1});
    QCOMPARE(messages[0].text,
             QStringLiteral("\r\n WriteInventoryScanTime Fail Command Response=0xFF"
                            "(Parameter Error)"));
  }

  // An empty new address stops the write before any frame, progress value or window change.
  void emptyAddressIsRefusedBeforeAnythingIsSent() {
    openReader();
    edit("Edit_NewComAdr")->clear();
    click(pushButton("Button5"));
    QCOMPARE(messageTexts(), QStringList({"Address is empty!Please input!"}));
    QCOMPARE(messages[0].title, QStringLiteral("Information"));
    QVERIFY(port->receivedFrames().empty());
    QVERIFY(progress.empty());
    QVERIFY(!progressWindow()->isVisible());
    QVERIFY(form->isEnabled());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::ReaderParameterTest)
#include "reader_parameter_test.moc"
