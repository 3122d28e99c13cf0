// SPDX-License-Identifier: MIT
// The EPC page's lasting changes: locking passwords and banks with their
// confirmations, killing a tag, writing a new EPC and locking user blocks,
// as the reader receives them and as the tag field keeps them.
#include <QLineEdit>

#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

// Both EPCs are 12 bytes long and differ only in their last byte. kEpcB is the tag that survives
// the kill test.
const char *const kEpcA = "E20000000000000000000001";
const char *const kEpcB = "E20000000000000000000002";
// These four zero bytes close each expected 0x06 request after the area and mode codes. They match
// the bytes between the mode and the mask in maskClosesTheRequest.
const Bytes kZero = {0, 0, 0, 0};

// A tag with every lock open, its TID included.
sim::G2Tag openTag(const char *epc) {
  sim::G2Tag tag = sim::G2Tag::make(bytesOf(epc));
  // Every lock entry starts at 0, the mode code the table below gives "open".
  // cancelledConfirmationSendsNothing compares against these same locks.
  tag.locks = {};
  return tag;
}

// The texts must match the page's dialogs character for character, including the double space in
// the kill confirmation.
const QString kAccessTooShort =
    QStringLiteral("Access Password Less Than 8 digit!Please input again!");
const QString kKillConfirmation = QStringLiteral("Kill the Tag  Confirmed?");

}  // namespace

// Covers the EPC page's lasting operations. Each slot compares the exact frames the port received,
// the message boxes shown and answered through the fixture, and the simulated tag's state
// afterwards.
class EpcLockTest : public TagPageTest {
  Q_OBJECT

  // The one request sent since the last clear, against the one expected.
  void expectSent(uint8_t command, const Bytes &data) {
    // Compares all frames received, not just the first, with a single request built for the
    // session's reader address. Any extra or missing frame fails, and the hex lists make the
    // difference readable.
    QCOMPARE(hexOf(port->receivedFrames()), hexOf({request(*session()->address(), command, data)}));
  }
  void expectNothingSent() { QCOMPARE(hexOf(port->receivedFrames()), QStringList()); }

  // Finds radio and push buttons alike by object name. It aborts at once on a missing name instead
  // of returning null.
  QAbstractButton *button(const QString &name) const {
    auto *found = form->findChild<QAbstractButton *>(name);
    if (!found) qFatal("no button %s", qPrintable(name));
    return found;
  }

  // Looks up the simulated tag by its current EPC, so a tag whose EPC was rewritten is found only
  // under the new one. qFatal ends the test when no tag matches.
  sim::G2Tag tagInField(const char *epc) const {
    for (const sim::G2Tag &tag : field->g2Tags())
      if (tag.epc() == bytesOf(epc)) return tag;
    qFatal("no tag %s", epc);
  }

  // Memory page: writes one word at `wordPtr` of `bank` of the listed tag.
  void writeWord(QRadioButton *bank, const QString &wordPtr) {
    click(bank);
    edit("Edit_WordPtr")->setText(wordPtr);
    edit("Edit_WriteData")->setText(QStringLiteral("1234"));
    click(pushButton("Button_DataWrite"));
  }

  // The groups of this file, the lock choices aside (they follow the area).
  static QStringList groupControls() {
    // The order matters because enabledOf results are compared with this list as a whole.
    return {"GroupBox5",
            "Label24",
            "ComboBox_EPC1",
            "GroupBox18",
            "Edit_AccessCode1",
            "GroupBox1",
            "P_Reserve",
            "P_EPC",
            "P_TID",
            "P_User",
            "Button_SetProtectState",
            "GroupBox9",
            "Label33",
            "Edit_DestroyCode",
            "ComboBox_EPC3",
            "Button_DestroyCard",
            "GroupBox23",
            "Label38",
            "Label39",
            "Edit_AccessCode3",
            "Button_WriteEPC_G2",
            "Edit_WriteEPC",
            "GroupBox22",
            "Label36",
            "Label37",
            "Button_LockUserBlock_G2",
            "ComboBox_BlockNum",
            "ComboBox_EPC6",
            "Edit_AccessCode6"};
  }

 private slots:
  // The area codes are kill password 0, access password 1, EPC 2, TID 3 and user 4. The mode codes
  // are open 0, permanently 1, secured 2 and never 3. For example, P_Reserve with AccessCode and
  // Proect sends area 1, mode 2. Only modes 1 and 3 ask for confirmation.
  void setProtectSendsAreaAndMode_data() {
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("password");  // the password to lock, with the area "Password"
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("areaCode");
    QTest::addColumn<int>("modeCode");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("kill password, open") << "P_Reserve"
                                         << "DestroyCode"
                                         << "NoProect" << 0 << 0 << QString();
    QTest::newRow("access password, secured") << "P_Reserve"
                                              << "AccessCode"
                                              << "Proect" << 1 << 2 << QString();
    QTest::newRow("kill password, permanently")
        << "P_Reserve"
        << "DestroyCode"
        << "Always" << 0 << 1 << "Set permanently readable and writeable Confirmed?";
    QTest::newRow("access password, never")
        << "P_Reserve"
        << "AccessCode"
        << "AlwaysNot" << 1 << 3 << "Set never readable and writeable Confirmed?";
    QTest::newRow("EPC, open") << "P_EPC"
                               << ""
                               << "NoProect2" << 2 << 0 << QString();
    QTest::newRow("TID, permanently")
        << "P_TID"
        << ""
        << "Always2" << 3 << 1 << "Set permanently writeable Confirmed?";
    QTest::newRow("user, secured") << "P_User"
                                   << ""
                                   << "Proect2" << 4 << 2 << QString();
    QTest::newRow("EPC, never") << "P_EPC"
                                << ""
                                << "AlwaysNot2" << 2 << 3 << "Set never writeable Confirmed?";
  }

  void setProtectSendsAreaAndMode() {
    QFETCH(QString, area);
    QFETCH(QString, password);
    QFETCH(QString, mode);
    QFETCH(int, areaCode);
    QFETCH(int, modeCode);
    QFETCH(QString, confirmation);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // The start-up choices, one in each set.
    QVERIFY(radio("P_EPC")->isChecked() && radio("DestroyCode")->isChecked() &&
            radio("NoProect")->isChecked() && radio("NoProect2")->isChecked());
    click(button(area));
    if (!password.isEmpty()) click(button(password));
    click(button(mode));
    // Each set of choices holds one selection of its own.
    for (const QStringList &choices :
         {QStringList{"P_Reserve", "P_EPC", "P_TID", "P_User"},
          QStringList{"DestroyCode", "AccessCode"},
          QStringList{"NoProect", "Proect", "Always", "AlwaysNot"},
          QStringList{"NoProect2", "Proect2", "Always2", "AlwaysNot2"}}) {
      QStringList checked;
      for (const QString &name : choices)
        if (button(name)->isChecked()) checked << name;
      QCOMPARE(checked.size(), 1);
      if (choices.contains(mode)) QCOMPARE(checked, QStringList({mode}));
      if (choices.contains(password)) QCOMPARE(checked, QStringList({password}));
    }
    click(pushButton("Button_SetProtectState"));

    // A lock request carries the listed tag's EPC field, the area and mode codes, then four zero
    // bytes.
    expectSent(0x06, join({epcField(bytesOf(kEpcA)),
                           {static_cast<uint8_t>(areaCode), static_cast<uint8_t>(modeCode)},
                           kZero}));
    // Only confirmed modes show a box, with Ok and Cancel and the information icon. The fixture's
    // default answer lets the request go out.
    if (confirmation.isEmpty()) {
      QCOMPARE(messageTexts(), QStringList());
    } else {
      QCOMPARE(messageTexts(), QStringList({confirmation}));
      QCOMPARE(messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
      QCOMPARE(messages[0].icon, QMessageBox::Information);
    }
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CSetProtect\u201D : successfully")),
             qPrintable(panel(0)));
    // The simulated tag stores the new mode at the index of the area code, so the table's codes
    // are checked on the tag as well as in the frame.
    QCOMPARE(static_cast<int>(tagInField(kEpcA).locks[static_cast<size_t>(areaCode)]), modeCode);
  }

  // Enter takes the default button, Cancel: what these confirm cannot be
  // undone.
  void cancelledConfirmationSendsNothing_data() {
    // Every row is run once answered with Cancel and once with Enter. Both answers must stop the
    // operation.
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("mode");  // empty: kill the tag
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("answer");
    for (const auto &[how, answer] :
         {std::pair{"Cancel", QMessageBox::Cancel}, std::pair{"Enter", kPressEnter}}) {
      QTest::addRow("TID permanently writeable, %s", how)
          << "P_TID"
          << "Always2"
          << "Set permanently writeable Confirmed?" << int(answer);
      QTest::addRow("password never readable, %s", how)
          << "P_Reserve"
          << "AlwaysNot"
          << "Set never readable and writeable Confirmed?" << int(answer);
      // An empty area and mode select the kill button instead of a lock.
      QTest::addRow("kill, %s", how) << ""
                                     << "" << QString(kKillConfirmation) << int(answer);
    }
  }

  void cancelledConfirmationSendsNothing() {
    QFETCH(QString, area);
    QFETCH(QString, mode);
    QFETCH(QString, confirmation);
    QFETCH(int, answer);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // An eight-digit kill password ensures that the confirmation, and not a length check, is what
    // stops the kill.
    edit("Edit_DestroyCode")->setText(QStringLiteral("CAFEBABE"));
    const QString before = panel(0);
    // The queued answer is the one given to the next message box the page shows.
    answers.push_back(static_cast<QMessageBox::StandardButton>(answer));
    if (mode.isEmpty()) {
      click(pushButton("Button_DestroyCard"));
    } else {
      click(button(area));
      click(button(mode));
      click(pushButton("Button_SetProtectState"));
    }
    QCOMPARE(messageTexts(), QStringList({confirmation}));
    // Neither the port, the status line nor the tag's locks may show any trace of the cancelled
    // operation.
    expectNothingSent();
    QCOMPARE(panel(0), before);
    QCOMPARE(tagInField(kEpcA).locks, openTag(kEpcA).locks);
  }

  // The confirmation comes first, the password's length is looked at
  // after it.
  void shortPasswordIsRefusedAndNothingSent_data() {
    // The lock and kill rows show their confirmation first, then the length refusal. Write EPC and
    // lock user block ask no confirmation and show only the refusal.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("lock, never") << "Button_SetProtectState"
                                 << QStringList{"Set never writeable Confirmed?", kAccessTooShort};
    QTest::newRow("kill") << "Button_DestroyCard"
                          << QStringList{kKillConfirmation,
                                         "Kill Password Less Than 8 digit!Please input again!"};
    QTest::newRow("write EPC") << "Button_WriteEPC_G2" << QStringList{kAccessTooShort};
    QTest::newRow("lock user block") << "Button_LockUserBlock_G2" << QStringList{kAccessTooShort};
  }

  void shortPasswordIsRefusedAndNothingSent() {
    QFETCH(QString, operation);
    QFETCH(QStringList, shown);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // All four password fields receive 7 digits, one short of the 8 required, so every operation
    // meets a short password.
    for (QLineEdit *edit : {edit("Edit_AccessCode1"), edit("Edit_DestroyCode"),
                            edit("Edit_AccessCode3"), edit("Edit_AccessCode6")})
      edit->setText(QStringLiteral("1234567"));
    // With the EPC area chosen at start-up, AlwaysNot2 makes the lock need a confirmation.
    click(radio("AlwaysNot2"));
    click(button(operation));
    QCOMPARE(messageTexts(), shown);
    expectNothingSent();
  }

  // With the mask switched on, its address and length close every request
  // that names a tag.
  void maskClosesTheRequest_data() {
    // The middle bytes differ per command. The lock sends area 02 and mode 00 followed by four
    // zero bytes. The kill sends the kill password. The lock user block sends four zero bytes in
    // the access-code place, then block 0.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("middle");  // between the tag and the mask
    QTest::newRow("lock") << "Button_SetProtectState" << 0x06
                          << QByteArray::fromHex("020000000000");
    QTest::newRow("kill") << "Button_DestroyCard" << 0x05 << QByteArray::fromHex("CAFEBABE");
    QTest::newRow("lock user block")
        << "Button_LockUserBlock_G2" << 0x0E << QByteArray::fromHex("0000000000");
  }

  void maskClosesTheRequest() {
    QFETCH(QString, operation);
    QFETCH(int, command);
    QFETCH(QByteArray, middle);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    click(checkBox("CheckBox1"));
    // Mask address 02 and length 0x1FF, which is cut to 0xFF, close the request as 02 FF.
    edit("Edit2")->setText(QStringLiteral("02"));
    edit("Edit3")->setText(QStringLiteral("1FF"));  // kept to its low byte
    edit("Edit_DestroyCode")->setText(QStringLiteral("CAFEBABE"));
    click(button(operation));
    expectSent(static_cast<uint8_t>(command),
               join({epcField(bytesOf(kEpcA)), Bytes(middle.begin(), middle.end()), {0x02, 0xFF}}));
  }

  // Never writeable is for good: a write into the bank fails with the
  // tag's error, and so does an attempt to open it again.
  void epcBankLockedNeverWriteableRefusesWrites() {
    // Locking the EPC bank with AlwaysNot2 records mode Never on the tag. Later writes and unlocks
    // are refused by the tag, not by the page.
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    click(radio("AlwaysNot2"));
    click(pushButton("Button_SetProtectState"));
    QCOMPARE(tagInField(kEpcA).locks[static_cast<size_t>(sim::LockArea::Epc)],
             sim::LockMode::Never);
    messages.clear();

    // The write to EPC word 02 fails with tag error 0x04, and the tag's EPC stays as it was.
    writeWord(radio("C_EPC"), QStringLiteral("02"));
    const QString writeError = QStringLiteral(
        " \u201CWrite\u201D Command Response=0xFC(Tag Return ErrorCode)\r\n"
        "ErrorCode=0x04(Memory Locked and unwritable)");
    QCOMPARE(messageTexts(), QStringList({writeError}));
    QCOMPARE(messages[0].title, QStringLiteral("Error Information"));
    QCOMPARE(tagInField(kEpcA).epc(), bytesOf(kEpcA));
    messages.clear();

    // Reopening the bank with NoProect2 fails the same way, and the error appears in both the box
    // and the status line.
    click(radio("NoProect2"));
    click(pushButton("Button_SetProtectState"));
    const QString lockError = QStringLiteral(
        " \u201CSetProtect\u201D Command Response=0xFC(Tag Return ErrorCode)\r\n"
        "ErrorCode=0x04(Memory Locked and unwritable)");
    QCOMPARE(messageTexts(), QStringList({lockError}));
    QCOMPARE(messages[0].title, QStringLiteral("Error Information"));
    QVERIFY2(isStatusLine(panel(0), lockError), qPrintable(panel(0)));
    // After the tag's error has been shown, the command log's tag error code reads -1.
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
  }

  void killedTagIsGoneFromTheNextQuery() {
    sim::G2Tag victim = openTag(kEpcA);
    // The victim's kill password is CA FE BA BE. The first attempt below differs only in its last
    // digit.
    victim.setKillPassword({0xCA, 0xFE, 0xBA, 0xBE});
    openReaderWith({victim, openTag(kEpcB)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(2);
    // The kill picker, ComboBox_EPC3, starts on the first listed EPC, so the kill targets kEpcA.
    QCOMPARE(combo("ComboBox_EPC3")->currentText(), QString::fromLatin1(kEpcA));

    // A wrong kill password is the reader's status: no box, the tag lives.
    edit("Edit_DestroyCode")->setText(QStringLiteral("CAFEBABF"));
    click(pushButton("Button_DestroyCard"));
    QCOMPARE(messageTexts(), QStringList({kKillConfirmation}));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \u201CKill Tag\u201D Command "
                                                   "Response=0x09(Destroy Password Error)")),
             qPrintable(panel(0)));
    QVERIFY(!tagInField(kEpcA).killed);
    messages.clear();
    port->clearReceivedFrames();

    edit("Edit_DestroyCode")->setText(QStringLiteral("CAFEBABE"));
    click(pushButton("Button_DestroyCard"));
    QCOMPARE(messageTexts(), QStringList({kKillConfirmation}));
    QCOMPARE(messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // A kill request is the EPC field followed by the four kill-password bytes.
    expectSent(0x05, join({epcField(bytesOf(kEpcA)), {0xCA, 0xFE, 0xBA, 0xBE}}));
    // This status line uses plain quotes and no space before "Command", and it must match exactly.
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Kill Tag\"Command Response=0x00(Kill "
                                                   "successfully)")),
             qPrintable(panel(0)));
    QVERIFY(tagInField(kEpcA).killed);
    // The list keeps the tag until the next query.
    QCOMPARE(table("ListView_EPC")->model()->rowCount(), 2);
    // Only a new query drops the killed tag, leaving kEpcB alone in the list.
    queryUntilListed(1);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({kEpcB}));
  }

  // The word count sent is the byte count divided by 2. The empty row sends 0 words, and 60 sevens
  // make 30 bytes of 0x77, or 15 words.
  void writeEpcSendsWordsOfTheField_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QByteArray>("epc");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one word") << "ABCD" << QByteArray::fromHex("ABCD");
    QTest::newRow("12 bytes") << "300833B2DDD9014000000000"
                              << QByteArray::fromHex("300833B2DDD9014000000000");
    QTest::newRow("15 words") << QString(60, QLatin1Char('7')) << QByteArray(30, '\x77');
  }

  void writeEpcSendsWordsOfTheField() {
    QFETCH(QString, digits);
    QFETCH(QByteArray, epc);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    // No query is run, because Write EPC needs no listed tag.
    idle();
    edit("Edit_AccessCode3")->setText(QStringLiteral("12345678"));
    edit("Edit_WriteEPC")->setText(digits);
    click(pushButton("Button_WriteEPC_G2"));
    // A Write EPC request is the word count, the access password 12345678 as four bytes, then the
    // EPC bytes.
    expectSent(0x04, join({{static_cast<uint8_t>(epc.size() / 2), 0x12, 0x34, 0x56, 0x78},
                           Bytes(epc.begin(), epc.end())}));
  }

  void writeEpcInWholeWordsOnly() {
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    idle();
    // Six digits make 3 bytes, which is not a whole number of 16-bit words. The page refuses them
    // and sends nothing.
    edit("Edit_WriteEPC")->setText(QStringLiteral("123456"));
    click(pushButton("Button_WriteEPC_G2"));
    // The example text holds an ideographic comma, U+3001, which must match exactly.
    QCOMPARE(messageTexts(),
             QStringList({QStringLiteral("Please input Data in words in hexadecimal form!\r\n"
                                         "For example: 1234\u300112345678")}));
    expectNothingSent();
  }

  // No tag is listed: the reader writes the one in its field.
  void writtenEpcIsListedByTheNextQuery() {
    // With nothing listed, the write goes to the single tag in the field, and the next query lists
    // its new EPC.
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    idle();
    QVERIFY(pushButton("Button_WriteEPC_G2")->isEnabled());
    edit("Edit_WriteEPC")->setText(QStringLiteral("300833B2DDD9014000000000"));
    click(pushButton("Button_WriteEPC_G2"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Write EPC\"Command Response=0x00(Write EPC "
                                                   "successfully)")),
             qPrintable(panel(0)));
    queryUntilListed(1);
    QCOMPARE(column(table("ListView_EPC"), 1), QStringList({"300833B2DDD9014000000000"}));
  }

  // The 7 entries name the even word pairs from 0and1 to 12and13. Entry n locks block 2n, so entry
  // 2 locks block 4 and entry 6 locks block 12.
  void userBlockIsTheFirstWordOfTheChosenPair_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("block");
    QTest::newRow("0and1") << 0 << 0;
    QTest::newRow("4and5") << 2 << 4;
    QTest::newRow("12and13") << 6 << 12;
  }

  // A lock user block request is the EPC field, the four bytes of "0000ABCD", then the block
  // number.
  void userBlockIsTheFirstWordOfTheChosenPair() {
    QFETCH(int, entry);
    QFETCH(int, block);
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    QCOMPARE(combo("ComboBox_BlockNum")->count(), 7);
    chooseEntry(combo("ComboBox_BlockNum"), entry);
    edit("Edit_AccessCode6")->setText(QStringLiteral("0000ABCD"));
    click(pushButton("Button_LockUserBlock_G2"));
    expectSent(
        0x0E,
        join({epcField(bytesOf(kEpcA)), {0x00, 0x00, 0xAB, 0xCD}, {static_cast<uint8_t>(block)}}));
  }

  void typedUserBlockThatIsNoEntryIsRefused() {
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    QLineEdit *edit = combo("ComboBox_BlockNum")->lineEdit();
    edit->selectAll();
    // "3and4" starts on an odd word, so it matches none of the listed pairs and is refused before
    // any frame is sent.
    QTest::keyClicks(edit, QStringLiteral("3and4"));
    click(pushButton("Button_LockUserBlock_G2"));
    QCOMPARE(
        messageTexts(),
        QStringList({QStringLiteral("Address of Tag Data must be an entry of the list!Please input "
                                    "again!")}));
    expectNothingSent();
  }

  void lockedUserBlockRefusesWrites() {
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    // Writing 0x1234 to user word 0 leaves 0x12 in the first user byte.
    writeWord(radio("C_User"), QStringLiteral("00"));
    QCOMPARE(messageTexts(), QStringList());
    QCOMPARE(tagInField(kEpcA).user[0], 0x12);

    // The lock uses the block entry the page starts with, which locks block 0, the block just
    // written.
    click(pushButton("Button_LockUserBlock_G2"));
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Lock User Block\"Command Response=0x00(Lock "
                                                   "successfully)")),
             qPrintable(panel(0)));
    QVERIFY(tagInField(kEpcA).lockedUserBlocks[0]);
    QCOMPARE(messageTexts(), QStringList());

    edit("Edit_WriteData")->setText(QStringLiteral("5678"));
    // The write into the locked block fails with tag error 0x04, and user byte 0 keeps 0x12.
    click(pushButton("Button_DataWrite"));
    QCOMPARE(messageTexts(),
             QStringList({QStringLiteral(" \u201CWrite\u201D Command Response=0xFC(Tag Return "
                                         "ErrorCode)\r\nErrorCode=0x04(Memory Locked and "
                                         "unwritable)")}));
    QCOMPARE(tagInField(kEpcA).user[0], 0x12);
  }

  // While a loop runs, nothing here can be sent; Write EPC needs no listed
  // tag, the others do.
  void groupsAreIdleOnlyWithAListedTag() {
    // Before any query, only the Write EPC group is enabled, since it needs no listed tag.
    openReaderWith({openTag(kEpcA)}, widget("TabSheet_EPCC1G2"));
    idle();
    QCOMPARE(enabledOf(groupControls()),
             QStringList({"GroupBox23", "Label38", "Label39", "Edit_AccessCode3",
                          "Button_WriteEPC_G2", "Edit_WriteEPC"}));

    // While a query, a read or an alarm watch runs, every control of these groups is disabled.
    // After each one stops, all of them are enabled again while a tag stays listed.
    click(pushButton("SpeedButton_Query"));
    QVERIFY(waitFor([&] { return table("ListView_EPC")->model()->rowCount() == 1; }));
    idle();
    QCOMPARE(enabledOf(groupControls()), QStringList());
    click(pushButton("SpeedButton_Query"));
    QCOMPARE(enabledOf(groupControls()), groupControls());

    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(timer("Timer_G2_Read")->isActive());
    QCOMPARE(enabledOf(groupControls()), QStringList());
    click(pushButton("SpeedButton_Read_G2"));

    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QVERIFY(timer("Timer_G2_Alarm")->isActive());
    QCOMPARE(enabledOf(groupControls()), QStringList());
    click(pushButton("SpeedButton_CheckAlarm_G2"));
    QCOMPARE(enabledOf(groupControls()), groupControls());

    // The lock choices follow the area.
    const QStringList choices = {"DestroyCode", "AccessCode", "NoProect", "Proect",  "Always",
                                 "AlwaysNot",   "NoProect2",  "Proect2",  "Always2", "AlwaysNot2"};
    // With the EPC area chosen at start-up, only the second mode set is enabled. Choosing the
    // reserved area swaps in the password and first mode choices.
    QCOMPARE(enabledOf(choices), QStringList({"NoProect2", "Proect2", "Always2", "AlwaysNot2"}));
    click(radio("P_Reserve"));
    QCOMPARE(enabledOf(choices), QStringList({"DestroyCode", "AccessCode", "NoProect", "Proect",
                                              "Always", "AlwaysNot"}));
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN builds the test program's main, which runs each private slot in turn together with
// its _data rows.
QTEST_MAIN(korvane::apptest::EpcLockTest)
#include "epc_lock_test.moc"
