// SPDX-License-Identifier: MIT
// A silent reader holds each library call for its whole time-out.  The
// window waits for the call without being held: it takes the loops'
// toggles and closing meanwhile, refuses what would start another command,
// and no tick of a loop runs inside another call.
#include "LibraryCall.h"
#include "tag_page_fixture.h"

namespace korvane::apptest {

class SilentReaderTest : public TagPageTest {
  Q_OBJECT

  // Runs `act` once, at the first moment a library call waits; false if
  // none came within the time.
  static bool whileACallWaits(const std::function<void()> &act, int timeoutMs = 8000) {
    bool done = false;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (done || !LibraryCall::waiting()) return;
      done = true;
      act();
    });
    probe.start();
    waitFor([&] { return done; }, timeoutMs);
    return done;
  }

  void queryOnASilentReader() {
    openReaderWith({}, widget("TabSheet_EPCC1G2"));
    sim::Faults silent;
    silent.silent = true;
    port->setFaults(silent);
    click(pushButton("SpeedButton_Query"));
    QVERIFY(pushButton("SpeedButton_Query")->isChecked());
  }

 private slots:
  void theQueryStopsWhileItsCallWaits() {
    queryOnASilentReader();
    bool stillWaiting = false;
    QVERIFY(whileACallWaits([&] {
      QTest::mouseClick(pushButton("SpeedButton_Query"), Qt::LeftButton);
      stillWaiting = LibraryCall::waiting();
    }));
    QVERIFY(stillWaiting);
    QVERIFY(!pushButton("SpeedButton_Query")->isChecked());
    QVERIFY(!timer("Timer_Test_")->isActive());
    QVERIFY(waitFor([] { return !LibraryCall::waiting(); }));
    // The call that waited ends as a failure of the line; no further call.
    port->clearReceivedFrames();
    idle(300);
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
  }

  void theWindowClosesWhileACallWaits() {
    queryOnASilentReader();
    bool hidden = false;
    QVERIFY(whileACallWaits([&] {
      form->close();
      hidden = !form->isVisible() && LibraryCall::waiting();
    }));
    QVERIFY(hidden);
    QVERIFY(waitFor([] { return !LibraryCall::waiting(); }));
    QVERIFY(!form->isVisible());
  }

  // While one call waits, a button that would send a command does nothing,
  // typing goes nowhere, and another loop's tick does not run.
  void otherCommandsWaitTheirTurn() {
    queryOnASilentReader();
    int framesHeard = -1;
    QString typed = QStringLiteral("unchanged");
    QVERIFY(whileACallWaits([&] {
      // The request of the call that waits, heard, is not counted.
      waitFor([&] { return !port->receivedFrames().empty(); }, 1000);
      port->clearReceivedFrames();
      choosePage(widget("TabSheet_CMD"));  // stops the query, as leaving a page does
      edit("Edit_scantime")->setText(typed);
      QTest::keyClicks(edit("Edit_scantime"), QStringLiteral("12"));
      typed = edit("Edit_scantime")->text();
      QTest::mouseClick(pushButton("Button3"), Qt::LeftButton);  // Get Reader Information
      radio("Byone_6B")->setChecked(true);
      loop("Timer_Test_6B")->tick();  // would send an inventory of the other page
      idle(50);
      framesHeard = static_cast<int>(port->receivedFrames().size());
    }));
    QCOMPARE(typed, QStringLiteral("unchanged"));
    QCOMPARE(framesHeard, 0);
    QVERIFY(!timer("Timer_Test_")->isActive());
  }

  // Opening a port where no reader answers tries every rate: the window
  // repaints and takes input meanwhile, and the open ends as before.
  void anOpenWithoutAReaderKeepsTheWindowLive() {
    simulator->attachSilent(3);
    chooseEntry(combo("ComboBox_COM"), 3);
    int painted = 0;
    struct PaintCounter : QObject {
      int *count;
      explicit PaintCounter(int *c) : count(c) {}
      bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++*count;
        return false;
      }
    } counter(&painted);
    QTimer::singleShot(0, pushButton("Button2"), &QAbstractButton::click);  // "Open COM Port"
    QVERIFY(whileACallWaits([&] {
      edit("Edit_Type")->installEventFilter(&counter);
      edit("Edit_Type")->update();
      idle(50);
    }));
    QVERIFY(painted > 0);
    QVERIFY(waitFor([] { return !LibraryCall::waiting(); }, 20000));
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("Serial Communication Error")});
    QCOMPARE(combo("ComboBox_AlreadyOpenCOM")->count(), 0);
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::SilentReaderTest)
#include "silent_reader_test.moc"
