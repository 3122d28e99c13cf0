// SPDX-License-Identifier: MIT
// The EPC page's read protection and EAS alarm: the requests as the reader
// receives them, their status lines, what the tag field keeps, and the
// alarm watch with its lamp.
#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

const char *const kEpcA = "E20000000000000000000001";
const char *const kEpcB = "E20000000000000000000002";
const Bytes kPassword = {0x12, 0x34, 0x56, 0x78};

// Builds a simulated G2 tag from the EPC's hex text and sets its access password from the first
// four bytes of `password`. The caller must pass at least four bytes, because the indexes are not
// checked.
sim::G2Tag tagWithPassword(const char *epc, const Bytes &password) {
  sim::G2Tag tag = sim::G2Tag::make(bytesOf(epc));
  tag.setAccessPassword({password[0], password[1], password[2], password[3]});
  return tag;
}

}  // namespace

// Drives the read protection and EAS alarm groups of the EPCC1-G2 page by clicking, like an
// operator. Each check looks at the frames the simulated reader received, the status line
// panel(0), the recorded message boxes and the flags of the simulated tag.
class EpcProtectionTest : public TagPageTest {
  Q_OBJECT

  void expectSent(uint8_t command, const Bytes &data) {
    // Compares every frame the port received with one expected request. Any extra frame therefore
    // fails the check, for example one sent before the click. The address comes from the session
    // and is dereferenced, so a reader must already be open.
    QCOMPARE(hexOf(port->receivedFrames()), hexOf({request(*session()->address(), command, data)}));
  }

  // Looks up any QAbstractButton, so it finds radio buttons as well as push buttons. A missing
  // name ends the whole run through qFatal, rather than failing only the current row.
  QAbstractButton *button(const QString &name) const {
    auto *found = form->findChild<QAbstractButton *>(name);
    if (!found) qFatal("no button %s", qPrintable(name));
    return found;
  }

  // Returns a copy of the tag as the simulated field holds it now, so each call sees the flags the
  // last request left. If no tag has this EPC, the run ends through qFatal.
  sim::G2Tag tagInField(const char *epc) const {
    for (const sim::G2Tag &tag : field->g2Tags())
      if (tag.epc() == bytesOf(epc)) return tag;
    qFatal("no tag %s", epc);
  }

  // Fills both password fields. Edit_AccessCode4 and Edit_AccessCode5 are listed with different
  // groups in groupControls(), so whichever group an operation reads its password from finds the
  // digits.
  void usePassword(const QString &digits) {
    edit("Edit_AccessCode4")->setText(digits);
    edit("Edit_AccessCode5")->setText(digits);
  }

  // Makes the reader answer `command` with a tag error.
  void answerWithTagError(uint8_t command, uint8_t error) {
    // The handler ignores the request and never touches the field, so the tag's flags stay as they
    // were. It captures by value because it runs after this method returns.
    port->reader().setHandler(command, [command, error](sim::Reader &reader, const sim::Request &) {
      return std::vector<Bytes>{reader.frame(command, 0xFC, {error})};
    });
  }

  bool lampLit() const { return label("Label_Alarm")->isVisible(); }

  // The controls of the two groups whose enabling is checked. The expected lists in
  // enablingWhileLoopsRun are written in this order.
  static QStringList groupControls() {
    return {"GroupBox20",
            "Label32",
            "Edit_AccessCode4",
            "Button_SetMultiReadProtect_G2",
            "Button_RemoveReadProtect_G2",
            "Button_CheckReadProtected_G2",
            "ComboBox_EPC4",
            "Button_SetReadProtect_G2",
            "GroupBox21",
            "SpeedButton_CheckAlarm_G2",
            "Label35",
            "Button_SetEASAlarm_G2",
            "ComboBox_EPC5",
            "Edit_AccessCode5",
            "GroupBox24",
            "Alarm_G2",
            "NoAlarm_G2"};
  }

 private slots:
  // Each row names the button to click and an optional radio button to click before it. It also
  // gives the tag's flags before the click, the command and data the reader must receive, the
  // status line tail, and the flags afterwards.
  void requestsAndSuccessLines_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("choice");  // radio button clicked first, if any
    QTest::addColumn<bool>("protectedBefore");
    QTest::addColumn<bool>("easBefore");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("protectedAfter");
    QTest::addColumn<bool>("easAfter");
    // The EPC field of the requests: the byte 0x06, then the 12 bytes of kEpcA.
    const QByteArray epc = QByteArray::fromHex("06") + QByteArray::fromHex(kEpcA);
    const QByteArray password = QByteArray::fromHex("12345678");
    // Protecting a named tag sends command 0x08 with the EPC field, then the four password bytes.
    QTest::newRow("set read protection")
        << "Button_SetReadProtect_G2"
        << "" << false << false << 0x08 << epc + password
        << " \"Set Single Tag Read Protection\"Command Response=0x00Set Single Tag Read "
           "Protection successfully"
        << true << false;
    // The variant without an EPC sends command 0x09 with only the password, and it still sets the
    // listed tag's flag.
    QTest::newRow("set without EPC")
        << "Button_SetMultiReadProtect_G2"
        << "" << false << false << 0x09 << password
        << " \"Set Single Tag Read Protection without EPC\"Command Response=0x00(Set Single Tag "
           "Read Protection without EPC successfully)"
        << true << false;
    // Reset starts from a protected tag. It sends only the password with command 0x0A and leaves
    // the flag cleared.
    QTest::newRow("reset without EPC")
        << "Button_RemoveReadProtect_G2"
        << "" << true << false << 0x0A << password
        << " \"Reset Single Tag Read Protection\"Command Response=0x00(Reset Single Tag Read "
           "Protection successfully)"
        << false << false;
    // Detection sends command 0x0B with no data. The response byte reports the flag, here 0x00,
    // and detection changes nothing on the tag.
    QTest::newRow("detect, unprotected")
        << "Button_CheckReadProtected_G2"
        << "" << false << false << 0x0B << QByteArray()
        << " \"Detect Single Tag Read Protection\"Command Response=0x00(Single Tag is "
           "unprotected)"
        << false << false;
    // The same request to a protected tag yields response byte 0x01 in the status line.
    QTest::newRow("detect, protected")
        << "Button_CheckReadProtected_G2"
        << "" << true << false << 0x0B << QByteArray()
        << " \"Detect Single Tag Read Protection\"Command Response=0x01(Single Tag is protected)"
        << true << false;
    // Alarm_G2 is clicked first, so the alarm request (0x0C) ends with 0x01 after the EPC field
    // and password.
    QTest::newRow("alarm on") << "Button_SetEASAlarm_G2"
                              << "Alarm_G2" << false << false << 0x0C
                              << epc + password + QByteArray::fromHex("01")
                              << " \"Alarm Setting\"Command Response=0x00(Set EAS Alarm "
                                 "successfully)"
                              << false << true;
    // No radio button is clicked, and the request still ends with 0x00. The page's initial choice
    // is therefore the one that clears the alarm.
    QTest::newRow("alarm off") << "Button_SetEASAlarm_G2"
                               << "" << false << true << 0x0C
                               << epc + password + QByteArray::fromHex("00")
                               << " \"Alarm Setting\"Command Response=0x00(Clear EAS Alarm "
                                  "successfully)"
                               << false << false;
  }

  void requestsAndSuccessLines() {
    QFETCH(QString, operation);
    QFETCH(QString, choice);
    QFETCH(bool, protectedBefore);
    QFETCH(bool, easBefore);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QString, status);
    QFETCH(bool, protectedAfter);
    QFETCH(bool, easAfter);
    // The tag starts with plain flags. A read-protected tag would not be found by the query (see
    // readProtectedTagIsNotFoundUntilReset), so it could not be listed.
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // The flags for the row are set in the field only after the tag is listed. updateG2's result
    // is verified so that the row cannot pass against a tag that was not changed.
    QVERIFY(field->updateG2(bytesOf(kEpcA), [&](sim::G2Tag &tag) {
      tag.readProtected = protectedBefore;
      tag.eas = easBefore;
    }));
    usePassword(QStringLiteral("12345678"));
    // An empty choice means no radio button is clicked, so the page keeps its initial alarm
    // choice.
    if (!choice.isEmpty()) click(button(choice));
    click(button(operation));
    // Converts the row's QByteArray to Bytes so it can be compared frame by frame.
    expectSent(static_cast<uint8_t>(command), Bytes(data.begin(), data.end()));
    // A successful operation opens no message box; it reports only in the status line.
    QCOMPARE(messageTexts(), QStringList());
    QVERIFY2(isStatusLine(panel(0), status), qPrintable(panel(0)));
    // The flags are read back from the field to show that the request reached the simulated tag
    // and changed it as the row expects.
    QCOMPARE(tagInField(kEpcA).readProtected, protectedAfter);
    QCOMPARE(tagInField(kEpcA).eas, easAfter);
  }

  // The four operations that take a password. Detection is absent because it needs none (see
  // detectNeedsNoPasswordNorListedTag).
  void shortPasswordIsRefusedAndNothingSent_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("set read protection") << "Button_SetReadProtect_G2";
    QTest::newRow("set without EPC") << "Button_SetMultiReadProtect_G2";
    QTest::newRow("reset without EPC") << "Button_RemoveReadProtect_G2";
    QTest::newRow("alarm setting") << "Button_SetEASAlarm_G2";
  }

  void shortPasswordIsRefusedAndNothingSent() {
    QFETCH(QString, operation);
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // Seven digits: one short of the eight that four password bytes need.
    usePassword(QStringLiteral("1234567"));
    click(button(operation));
    QCOMPARE(
        messageTexts(),
        QStringList({QStringLiteral("Access Password Less Than 8 digit!Please input again!")}));
    // An empty list: the refusal happens before any frame is sent.
    QCOMPARE(hexOf(port->receivedFrames()), QStringList());
  }

  // With the mask switched on, its address and length close the request.
  void maskClosesTheRequest_data() {
    // In both rows the mask's two bytes follow the tag's EPC field and the row's `middle` bytes.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("middle");  // between the tag and the mask
    QTest::newRow("set read protection")
        << "Button_SetReadProtect_G2" << 0x08 << QByteArray::fromHex("12345678");
    // For the alarm, the middle is the password and then 0x00, the clear value, because no radio
    // button is clicked in this test.
    QTest::newRow("alarm setting")
        << "Button_SetEASAlarm_G2" << 0x0C << QByteArray::fromHex("1234567800");
  }

  void maskClosesTheRequest() {
    QFETCH(QString, operation);
    QFETCH(int, command);
    QFETCH(QByteArray, middle);
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    usePassword(QStringLiteral("12345678"));
    // Switches the mask on. The click helper aims at the mark of the check box.
    click(checkBox("CheckBox1"));
    // The address "03" and the length "09" typed here arrive as the final bytes 0x03, 0x09 of the
    // request.
    edit("Edit2")->setText(QStringLiteral("03"));
    edit("Edit3")->setText(QStringLiteral("09"));
    click(button(operation));
    expectSent(static_cast<uint8_t>(command),
               join({epcField(bytesOf(kEpcA)), Bytes(middle.begin(), middle.end()), {0x03, 0x09}}));
  }

  // Detection reads no field and names no tag: an open port is enough.
  void detectNeedsNoPasswordNorListedTag() {
    // The tag is read-protected from the start, so the query would not list it. The page therefore
    // has no tag to name.
    sim::G2Tag hidden = tagWithPassword(kEpcA, kPassword);
    hidden.readProtected = true;
    openReaderWith({hidden}, widget("TabSheet_EPCC1G2"));
    idle();
    // With a port open and nothing listed, only Button_SetReadProtect_G2 stays disabled. It is the
    // one of the four whose request carries an EPC field.
    QCOMPARE(enabledOf({"Button_SetReadProtect_G2", "Button_SetMultiReadProtect_G2",
                        "Button_RemoveReadProtect_G2", "Button_CheckReadProtected_G2"}),
             QStringList({"Button_SetMultiReadProtect_G2", "Button_RemoveReadProtect_G2",
                          "Button_CheckReadProtected_G2"}));
    // Emptying the password shows that detection does not read it.
    edit("Edit_AccessCode4")->clear();
    click(pushButton("Button_CheckReadProtected_G2"));
    expectSent(0x0B, {});
    QCOMPARE(messageTexts(), QStringList());
    // The reader still answers from the protected tag in the field, with response byte 0x01.
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Detect Single Tag Read Protection\"Command "
                                                   "Response=0x01(Single Tag is protected)")),
             qPrintable(panel(0)));
  }

  // A tag error of the alarm setting opens the error box; that of the
  // detection only shows in the status line.
  void tagErrorsOfTheGroups() {
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    usePassword(QStringLiteral("12345678"));
    // Both the alarm setting and detection now answer with tag error 0x04. The other commands keep
    // the reader's own handlers.
    answerWithTagError(0x0C, 0x04);
    answerWithTagError(0x0B, 0x04);

    click(pushButton("Button_SetEASAlarm_G2"));
    // Error lines use typographic quotes and a space before "Command", unlike the success lines.
    // The alarm's line adds a second line after CRLF that gives the tag's error code.
    const QString alarmError = QStringLiteral(
        " \u201CAlarm Setting\u201D Command Response=0xFC(Tag Return ErrorCode)\r\n"
        "ErrorCode=0x04(Memory Locked and unwritable)");
    QCOMPARE(messageTexts(), QStringList({alarmError}));
    QCOMPARE(messages[0].title, QStringLiteral("Error Information"));
    QVERIFY2(isStatusLine(panel(0), alarmError), qPrintable(panel(0)));
    // Cleared so that the next check sees only the boxes that the detection click opens.
    messages.clear();

    click(pushButton("Button_CheckReadProtected_G2"));
    QCOMPARE(messageTexts(), QStringList());
    // Detection's line ends at "(Tag Return ErrorCode)", with no second line and no box.
    QVERIFY2(isStatusLine(panel(0),
                          QStringLiteral(" \u201CDetect Single Tag Read Protection\u201D Command "
                                         "Response=0xFC(Tag Return ErrorCode)")),
             qPrintable(panel(0)));
    // After the report, the command log's stored tag error code is back at -1.
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);

    // A refusal of the reader is reported without a box.
    usePassword(QStringLiteral("12345679"));
    click(pushButton("Button_SetReadProtect_G2"));
    QCOMPARE(messageTexts(), QStringList());
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSet Single Tag Read Protection\u201D "
                                                   "Command Response=0x05(Access Password Error)")),
             qPrintable(panel(0)));
    QVERIFY(!tagInField(kEpcA).readProtected);
  }

  void readProtectedTagIsNotFoundUntilReset() {
    openReaderWith({tagWithPassword(kEpcA, kPassword), sim::G2Tag::make(bytesOf(kEpcB))},
                   widget("TabSheet_EPCC1G2"));
    queryUntilListed(2);
    QCOMPARE(combo("ComboBox_EPC4")->currentText(), QString::fromLatin1(kEpcA));
    usePassword(QStringLiteral("12345678"));
    click(pushButton("Button_SetReadProtect_G2"));
    QVERIFY(tagInField(kEpcA).readProtected);

    // After protection, the query finds only kEpcB. Column 1 of ListView_EPC holds the EPC.
    queryUntilListed(1);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpcB}));
    // The reset carries no EPC, so it reaches kEpcA although the query no longer lists it.
    click(pushButton("Button_RemoveReadProtect_G2"));
    QVERIFY(!tagInField(kEpcA).readProtected);
    queryUntilListed(2);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpcA, kEpcB}));
  }

  void lampFollowsTheAlarmWhileWatching() {
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    usePassword(QStringLiteral("12345678"));
    // Alarm_G2 makes the request set the alarm. The lamp stays out, since setting the alarm alone
    // does not light it.
    click(radio("Alarm_G2"));
    click(pushButton("Button_SetEASAlarm_G2"));
    QVERIFY(tagInField(kEpcA).eas);
    QVERIFY(!lampLit());

    // Pressing the watch button starts Timer_G2_Alarm, and the lamp lights once a check sees the
    // alarm.
    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QVERIFY(timer("Timer_G2_Alarm")->isActive());
    QVERIFY2(waitFor([&] { return lampLit(); }), qPrintable(panel(0)));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Check EAS Alarm\"Command "
                                                   "Response=0x00(EAS alarm detected)")),
             qPrintable(panel(0)));

    // The alarm goes: the lamp goes out and each check reports its result.
    field->updateG2(bytesOf(kEpcA), [](sim::G2Tag &tag) { tag.eas = false; });
    // With the alarm cleared in the field, the next check answers 0xFB. The lamp goes out, no box
    // opens and the watch keeps running.
    QVERIFY(waitFor([&] { return !lampLit(); }));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CCheck EAS Alarm\u201D Command "
                                                   "Response=0xFB(No Tag Operable)")),
             qPrintable(panel(0)));
    QCOMPARE(messageTexts(), QStringList());
    QVERIFY(timer("Timer_G2_Alarm")->isActive());

    field->updateG2(bytesOf(kEpcA), [](sim::G2Tag &tag) { tag.eas = true; });
    QVERIFY(waitFor([&] { return lampLit(); }));
    // Stopping the watch stops the timer and puts the lamp out at once. The status line ends with
    // "over".
    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QVERIFY(!timer("Timer_G2_Alarm")->isActive());
    QVERIFY(!lampLit());
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Check EAS Alarm\"over")),
             qPrintable(panel(0)));

    // Leaving the page ends the watch without a word, and with it the lamp,
    // which shows only what a running watch saw: back on the page, clearing
    // the alarm leaves it out.
    click(pushButton("SpeedButton_CheckAlarm_G2"));
    // The watch runs again with the lamp lit, before the page is left.
    QVERIFY(waitFor([&] { return lampLit(); }));
    choosePage(widget("TabSheet_CMD"));
    QVERIFY(!timer("Timer_G2_Alarm")->isActive());
    QVERIFY(!pushButton("SpeedButton_CheckAlarm_G2")->isChecked());
    // The label's own hidden flag is checked here, because isVisible() would be false anyway once
    // its page is not shown.
    QVERIFY(label("Label_Alarm")->isHidden());
    // Leaving the page writes no "over" line.
    QVERIFY(!panel(0).endsWith(QStringLiteral("over")));
    choosePage(widget("TabSheet_EPCC1G2"));
    QVERIFY(!lampLit());
    click(radio("NoAlarm_G2"));
    click(pushButton("Button_SetEASAlarm_G2"));
    QVERIFY(!tagInField(kEpcA).eas);
    QVERIFY(!lampLit());
  }

  void alarmCheckSkipsWhileBusyAndClosesOnRequest() {
    // No tags and no query: the ticks below come only from this test.
    openReaderWith({}, widget("TabSheet_EPCC1G2"));
    // Button up: nothing is asked.
    loop("Timer_G2_Alarm")->tick();
    // With the button up, a tick sends no frame.
    QCOMPARE(hexOf(port->receivedFrames()), QStringList());

    // setChecked does not emit clicked, so the timer is not started and only the manual ticks
    // below run checks.
    pushButton("SpeedButton_CheckAlarm_G2")->setChecked(true);
    // While held, a tick sends nothing and the loop reports itself busy.
    loop("Timer_G2_Alarm")->hold(true);
    loop("Timer_G2_Alarm")->tick();
    QCOMPARE(hexOf(port->receivedFrames()), QStringList());
    QVERIFY(loop("Timer_G2_Alarm")->busy());

    loop("Timer_G2_Alarm")->hold(false);
    // Sets the form property kCloseRequested, as after the operator closed the window.
    form->setProperty(kCloseRequested, true);
    loop("Timer_G2_Alarm")->tick();
    // Once released, a tick with a close requested still sends the check (0x0D, no data) once. It
    // then clears busy and hides the form.
    expectSent(0x0D, {});
    QVERIFY(!loop("Timer_G2_Alarm")->busy());
    QVERIFY(!form->isVisible());
  }

  // While the watch runs only its button can be used, to stop it; while
  // the query or the read loop runs, nothing here.
  void enablingWhileLoopsRun() {
    openReaderWith({tagWithPassword(kEpcA, kPassword)}, widget("TabSheet_EPCC1G2"));
    idle();
    // No tag is listed, so the controls that name a tag stay disabled. These are ComboBox_EPC4,
    // Button_SetReadProtect_G2 and the alarm setting group with its radio buttons.
    QCOMPARE(
        enabledOf(groupControls()),
        QStringList({"GroupBox20", "Label32", "Edit_AccessCode4", "Button_SetMultiReadProtect_G2",
                     "Button_RemoveReadProtect_G2", "Button_CheckReadProtected_G2", "GroupBox21",
                     "SpeedButton_CheckAlarm_G2"}));

    click(pushButton("SpeedButton_Query"));
    // The query loop is running once the tag appears in the table.
    QVERIFY(waitFor([&] { return table("ListView_EPC")->model()->rowCount() == 1; }));
    idle();
    // While the query runs, every control of both groups is disabled.
    QCOMPARE(enabledOf(groupControls()), QStringList());
    click(pushButton("SpeedButton_Query"));
    // After the query stops, with a tag now listed, every control is enabled.
    QCOMPARE(enabledOf(groupControls()), groupControls());

    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(timer("Timer_G2_Read")->isActive());
    // The read loop disables both groups in the same way.
    QCOMPARE(enabledOf(groupControls()), QStringList());
    click(pushButton("SpeedButton_Read_G2"));

    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QVERIFY(timer("Timer_G2_Alarm")->isActive());
    // While the watch runs, only its group box and button stay enabled. The query and read buttons
    // of the page are disabled too, so no other loop can start.
    QCOMPARE(enabledOf(groupControls()), QStringList({"GroupBox21", "SpeedButton_CheckAlarm_G2"}));
    QCOMPARE(enabledOf({"SpeedButton_Query", "SpeedButton_Read_G2"}), QStringList());
    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QVERIFY(!timer("Timer_G2_Alarm")->isActive());
    // Stopping the watch restores full enabling, since the tag is still listed.
    QCOMPARE(enabledOf(groupControls()), groupControls());
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN creates the QApplication that the window's widgets need, then runs every private slot
// as a test.
QTEST_MAIN(korvane::apptest::EpcProtectionTest)
#include "epc_protection_test.moc"
