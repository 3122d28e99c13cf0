// SPDX-License-Identifier: MIT
// What the reader reports, as the group "Reader Information" shows it, with
// the frequency bands and their channel lists.
#include "form_fixture.h"

namespace korvane::apptest {

class ReaderInfoTest : public FormTest {
  Q_OBJECT

  sim::SimulatedPort *port = nullptr;

  // A reader on COM1, opened by the scan (which reads its information).
  void openReader(sim::ReaderConfig config = {}) {
    // The reader answers on COM1. Index 0 of the port list is the automatic scan, which must end
    // on port 1.
    port = &attachReader(1, config);
    openPort(0);
    QCOMPARE(session()->port(), 1);
  }

  // The change runs while the simulated reader's mutex is held. The lock is released when the
  // callback returns.
  void changeReader(const std::function<void(sim::ReaderConfig &)> &change) {
    std::lock_guard lock(port->reader().mutex());
    change(port->reader().config());
  }

  // Returns the first checked band button among the four, or null if none is checked.
  QRadioButton *checkedBand() const {
    for (QRadioButton *band : {radio("RadioButton_band1"), radio("RadioButton_band2"),
                               radio("RadioButton_band3"), radio("RadioButton_band4")})
      if (band->isChecked()) return band;
    return nullptr;
  }

 private slots:
  // The protocols the reader reported stay as it reported them.
  void protocolsCannotBeChangedByTheOperator() {
    openReader();
    for (const char *name : {"ISO180006B", "EPCC1G2"}) {
      QCheckBox *shown = checkBox(name);
      const bool reported = shown->isChecked();
      // Both a mouse click and Space on a focused box must leave the shown state as it was
      // reported.
      click(shown);
      shown->setFocus();
      QTest::keyClick(shown, Qt::Key_Space);
      QCOMPARE(shown->isChecked(), reported);
    }
  }

  void readingShowsTheReader() {
    sim::ReaderConfig config;
    config.address = 0x5A;
    config.version[0] = 3;
    config.version[1] = 12;
    config.powerDbm = 25;
    config.scanTime = 20;
    openReader(config);
    // Each version byte is shown with two digits: bytes 3 and 12 become "03.12".
    QCOMPARE(edit("Edit_Version")->text(), QStringLiteral("03.12"));
    // The address is shown in hexadecimal, in both the current and the new address fields.
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("5A"));
    QCOMPARE(edit("Edit_NewComAdr")->text(), QStringLiteral("5A"));
    QCOMPARE(edit("Edit_powerdBm")->text(), QStringLiteral("25"));
    QCOMPARE(combo("ComboBox_PowerDbm")->currentText(), QStringLiteral("25"));
    // A scan time of 20 is shown as "20*100ms", both in the field and as the chosen list entry.
    QCOMPARE(edit("Edit_scantime")->text(), QStringLiteral("20*100ms"));
    QCOMPARE(combo("ComboBox_scantime")->currentText(), QStringLiteral("20*100ms"));
    QCOMPARE(edit("Edit_Type")->text(), QStringLiteral("Korvane"));
    // The simulated reader's default range: US band, channels 0 to 49.
    QCOMPARE(checkedBand(), radio("RadioButton_band3"));
    // The US band is spaced 0.5 MHz apart: 902.75 + 49 × 0.5 = 927.25, on the last of the 50
    // entries.
    QCOMPARE(combo("ComboBox_dminfre")->count(), 50);
    QCOMPARE(edit("Edit_dminfre")->text(), QStringLiteral("902.75MHz"));
    QCOMPARE(edit("Edit_dmaxfre")->text(), QStringLiteral("927.25MHz"));
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 49);
  }

  void readingShowsBandsModelsAndProtocols_data() {
    QTest::addColumn<int>("dminfre");
    QTest::addColumn<int>("dmaxfre");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("protocols");
    // An empty band means the band that was checked before the reading.
    QTest::addColumn<QString>("band");  // empty: the band of the previous reading
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");
    // Before the reading, the box is ticked; this column says whether it stays ticked afterwards.
    QTest::addColumn<bool>("singleAfter");  // "Single Freq" ticked beforehand
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("bothProtocols");
    // Minimum and maximum both land on position 5, which leaves one channel, so "Single Freq"
    // stays ticked. The second band starts at 920.125 MHz and steps 0.25: 920.125 + 5 × 0.25 =
    // 921.375.
    QTest::newRow("Chinese band2, one channel")
        << 0x45 << 0x05 << 6 << 0x02 << "RadioButton_band2" << 20 << "921.375MHz"
        << "921.375MHz" << 5 << 5 << true << "Korvane" << true;
    // The user band has 63 channels 0.4 MHz apart: 902.6 + 62 × 0.4 = 927.4.
    QTest::newRow("User band, whole range")
        << 0x00 << 0x3E << 3 << 0x01 << "RadioButton_band1" << 63 << "902.6MHz"
        << "927.4MHz" << 0 << 62 << false << "Pelmark" << false;
    // The Korean band steps 0.2 MHz from 917.1, so position 1 gives 917.3 and position 31 gives
    // 923.3.
    QTest::newRow("Korean band") << 0xC1 << 0x1F << 9 << 0x04 << "RadioButton_band4" << 32
                                 << "917.3MHz"
                                 << "923.3MHz" << 1 << 31 << false << "Sundrel" << false;
    // Band code 9: no band of its own; the previous frequencies stay.
    QTest::newRow("unknown band code") << 0x40 << 0x80 << 0x89 << 0x02 << "" << 50 << "902.75MHz"
                                       << "927.25MHz" << 0 << 0 << false << "Sundrel" << true;
    // An unrecognised model type leaves the model field empty, while the band is still read from
    // the coded bytes.
    QTest::newRow("unknown model")
        << 0x80 << 0x31 << 0 << 0x03 << "RadioButton_band3" << 50 << "902.75MHz"
        << "927.25MHz" << 0 << 49 << false << "" << true;
  }

  void readingShowsBandsModelsAndProtocols() {
    QFETCH(int, dminfre);
    QFETCH(int, dmaxfre);
    QFETCH(int, type);
    QFETCH(int, protocols);
    QFETCH(QString, band);
    QFETCH(int, channels);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);
    QFETCH(bool, singleAfter);
    QFETCH(QString, model);
    QFETCH(bool, bothProtocols);
    openReader();  // US band, 902.75 to 927.25 MHz
    QRadioButton *before = checkedBand();
    // The new values take effect only on the next reading, which Button3 requests.
    changeReader([&](sim::ReaderConfig &c) {
      c.dminfre = static_cast<uint8_t>(dminfre);
      c.dmaxfre = static_cast<uint8_t>(dmaxfre);
      c.readerType = static_cast<uint8_t>(type);
      c.protocolFlags[0] = static_cast<uint8_t>(protocols);
    });
    // The box is ticked before the reading, so the reading itself must untick it whenever minimum
    // and maximum differ.
    checkBox("CheckBox_SameFre")->setChecked(true);
    click(pushButton("Button3"));

    // When the band is empty the previous band must still be checked. Otherwise the named band
    // must be the checked one.
    QCOMPARE(checkedBand(), band.isEmpty() ? before : form->findChild<QRadioButton *>(band));
    QCOMPARE(combo("ComboBox_dminfre")->count(), channels);
    QCOMPARE(combo("ComboBox_dmaxfre")->count(), channels);
    QCOMPARE(edit("Edit_dminfre")->text(), minText);
    QCOMPARE(edit("Edit_dmaxfre")->text(), maxText);
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), minPosition);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), maxPosition);
    QCOMPARE(checkBox("CheckBox_SameFre")->isChecked(), singleAfter);
    QCOMPARE(edit("Edit_Type")->text(), model);
    QCOMPARE(checkBox("ISO180006B")->isChecked(), bothProtocols);
    QCOMPARE(checkBox("EPCC1G2")->isChecked(), bothProtocols);
    // A successful reading leaves its caption and "successfully" on the status line.
    QVERIFY(
        isStatusLine(panel(0), QStringLiteral(" \u201CGetReaderInformation\u201D : successfully")));
  }

  void failedReadingShowsZeros() {
    sim::ReaderConfig config;
    config.address = 0x07;
    openReader(config);
    sim::Faults silent;
    // A silent port never answers, so the reading fails with communication error 0x30.
    silent.silent = true;
    port->setFaults(silent);
    click(pushButton("Button3"));
    QVERIFY2(panel(0).contains(QStringLiteral("Command Response=0x30(")), qPrintable(panel(0)));
    QCOMPARE(edit("Edit_Version")->text(), QStringLiteral("00.00"));
    QCOMPARE(edit("Edit_scantime")->text(), QStringLiteral("0*100ms"));
    QCOMPARE(edit("Edit_powerdBm")->text(), QStringLiteral("0"));
    // The zeroed coded bytes select the user band at channel 0, which is 902.6 MHz for both
    // minimum and maximum.
    QCOMPARE(edit("Edit_dminfre")->text(), QStringLiteral("902.6MHz"));
    QCOMPARE(edit("Edit_dmaxfre")->text(), QStringLiteral("902.6MHz"));
    QCOMPARE(checkedBand(), radio("RadioButton_band1"));
    QCOMPARE(edit("Edit_Type")->text(), QString());
    QVERIFY(!checkBox("ISO180006B")->isChecked());
    QVERIFY(!checkBox("EPCC1G2")->isChecked());
    QCOMPARE(edit("Edit_ComAdr")->text(), QStringLiteral("07"));  // the address that was passed
    // The power and scan time lists have nothing selected after a failure.
    QCOMPARE(combo("ComboBox_scantime")->currentIndex(), -1);
    QCOMPARE(combo("ComboBox_PowerDbm")->currentIndex(), -1);
    QVERIFY(isStatusLine(panel(0), QStringLiteral(" \u201CGetReaderInformation\u201D Command "
                                                  "Response=0x30(Communication error)")));
    // The failure shows only on the status line; no message box appears.
    QVERIFY(messages.empty());
  }

  void choosingABandRebuildsItsChannels() {
    // No port is needed: choosing a band rebuilds both channel lists, selects the first minimum
    // and the last maximum.
    click(radio("RadioButton_band4"));
    QCOMPARE(combo("ComboBox_dminfre")->count(), 32);
    QCOMPARE(combo("ComboBox_dminfre")->itemText(0), QStringLiteral("917.1 MHz"));
    // 917.1 + 31 × 0.2 = 923.3 MHz, the 32nd entry.
    QCOMPARE(combo("ComboBox_dmaxfre")->itemText(31), QStringLiteral("923.3 MHz"));
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), 0);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 31);
    chooseEntry(combo("ComboBox_dminfre"), 4);
    // Clicking the band that is already checked must not rebuild the lists. The minimum chosen at
    // position 4 therefore stays.
    click(radio("RadioButton_band4"));  // already checked: nothing happens
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), 4);
    click(radio("RadioButton_band2"));
    // Band 2 has 20 entries: 920.125 + 19 × 0.25 = 924.875 MHz.
    QCOMPARE(combo("ComboBox_dmaxfre")->itemText(19), QStringLiteral("924.875 MHz"));
  }

  void singleFrequencyKeepsBothListsTogether() {
    // Ticking the box moves the maximum to the minimum's position. From then on, a choice in
    // either list is copied to the other.
    click(checkBox("CheckBox_SameFre"));
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 0);  // follows the minimum
    chooseEntry(combo("ComboBox_dmaxfre"), 7);
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), 7);
    chooseEntry(combo("ComboBox_dminfre"), 12);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 12);
    click(checkBox("CheckBox_SameFre"));  // unticking changes nothing
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), 12);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 12);
    QVERIFY(messages.empty());
  }

  void minimumAboveMaximumIsRefused() {
    chooseEntry(combo("ComboBox_dmaxfre"), 20);
    chooseEntry(combo("ComboBox_dminfre"), 10);
    QVERIFY(messages.empty());

    // The minimum 25 is above the maximum 20, so it is put back to the maximum's position 20.
    chooseEntry(combo("ComboBox_dminfre"), 25);
    QCOMPARE(combo("ComboBox_dminfre")->currentIndex(), 20);
    // A maximum of 5 is below the minimum 20, so it is put back to 20. Each refusal shows one
    // error box with the same text.
    chooseEntry(combo("ComboBox_dmaxfre"), 5);
    QCOMPARE(combo("ComboBox_dmaxfre")->currentIndex(), 20);  // back to the minimum
    QCOMPARE(messageTexts(), QStringList({"Min.Frequency is equal or lesser than Max.Frequency",
                                          "Min.Frequency is equal or lesser than Max.Frequency"}));
    QCOMPARE(messages[0].title, QStringLiteral("Error Information"));

    messages.clear();
    // An equal minimum and maximum are accepted without a message.
    chooseEntry(combo("ComboBox_dmaxfre"), 20);  // equal is fine
    QVERIFY(messages.empty());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::ReaderInfoTest)
#include "reader_info_test.moc"
