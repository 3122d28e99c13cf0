// SPDX-License-Identifier: MIT
// The EPC page's memory group: the requests that write, block write and
// block erase send, the refusals that send nothing, and the read loop.
#include "tag_page_fixture.h"

namespace korvane::apptest {

namespace {

const char *const kEpcHex = "E20000000000000000000001";
constexpr uint8_t kAddress = 0x00;  // the simulated reader's
// Command bytes the tests expect in the request frame: the read loop sends kRead, Button_DataWrite
// sends kWrite, Button_writeblock sends kWriteBlock and Button_BlockErase sends kErase.
constexpr uint8_t kRead = 0x02, kWrite = 0x03, kErase = 0x07, kWriteBlock = 0x10;

// Refusal shown when write data is empty or is not a whole number of four-digit words, as in the
// "five digits" and "no data" rows.
const QString kWordsMessage = QStringLiteral(
    "Please input Data in words in hexadecimal form!\r\nFor example: 1234\u300112345678");
// The erase length allows 0 to 120 words, while a read needs at least one. A hexadecimal length
// such as "1A" counts as not decimal and gets this refusal.
const QString kLengthMessage = QStringLiteral(
    "Length of Data must be a decimal number of words from 0 to 120!Please input again!");
const QString kReadLengthMessage = QStringLiteral(
    "Length of Data must be a decimal number of words from 1 to 120!Please input again!");

}  // namespace

// Each test opens the simulated reader with one tag on the EPC page, fills the memory fields and
// clicks. It then checks the frames the port received, the message boxes and the status line of
// panel 0.
class EpcMemoryTest : public TagPageTest {
  Q_OBJECT

  const Bytes epc = bytesOf(kEpcHex);

  // Requests carry the EPC of the listed tag, so the test waits until the query lists exactly one
  // entry before doing anything else.
  void openWithOneTag(sim::G2Tag tag) {
    openReaderWith({std::move(tag)}, widget("TabSheet_EPCC1G2"));
    queryUntilListed(1);
    idle();
  }
  // Same as above with a tag built from kEpcHex, which is 24 digits and so a 12-byte EPC.
  void openWithOneTag() { openWithOneTag(sim::G2Tag::make(epc)); }

  // The word pointer and the data are read as hexadecimal and the length as decimal words, so "10"
  // here means ten words.
  void setFields(const QString &wordPtr, const QString &length, const QString &data) {
    edit("Edit_WordPtr")->setText(wordPtr);
    edit("Edit_Len")->setText(length);
    edit("Edit_WriteData")->setText(data);
  }

  // Data rows name both bank radio buttons and operation push buttons, so the lookup goes through
  // the common base class. A misspelt name gives null.
  QAbstractButton *buttonNamed(const QString &name) const {
    return form->findChild<QAbstractButton *>(name);
  }

  // The argument counts bytes, not words: userWords(6) is the first three words of the first
  // simulated tag's user bank. It needs at least one tag and a user bank that long.
  Bytes userWords(size_t bytes) const {
    const Bytes user = field->g2Tags().front().user;
    return Bytes(user.begin(), user.begin() + static_cast<std::ptrdiff_t>(bytes));
  }

 private slots:
  // Each row gives a button, a bank, the field texts and the expected command plus the bytes after
  // the EPC field. For a write these are bank, word pointer, data bytes and then the four password
  // bytes. For an erase they are bank, word pointer, word count and password.
  void operationsSendTheirRequests_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("bank");
    QTest::addColumn<QString>("wordPtr");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("password");
    QTest::addColumn<uint8_t>("command");
    QTest::addColumn<Bytes>("fields");  // after the EPC
    QTest::addColumn<QString>("status");
    const QString written =
        QStringLiteral(" \"Write\"Command Response=0x00(completely write Data successfully)");
    const QString erased =
        QStringLiteral(" \"Block Erase\"Command Response=0x00(Block Erase successfully)");
    // "02" becomes pointer 0x02 and "1234ABCD" becomes 12 34 AB CD. The Length field's "4" does
    // not appear anywhere, because a write takes its size from the data.
    QTest::newRow("write two words of the user bank")
        << "Button_DataWrite"
        << "C_User"
        << "02"
        << "4"
        << "1234ABCD"
        << "00000000" << kWrite << join({{3, 0x02, 0x12, 0x34, 0xAB, 0xCD}, {0, 0, 0, 0}})
        << written;
    // Bank 0 is the reserved bank, and word 3 lies inside the four password bytes that trail the
    // request.
    QTest::newRow("write a password word, password sent")
        << "Button_DataWrite"
        << "C_Reserve"
        << "03"
        << "4"
        << "BEEF"
        << "00000000" << kWrite << join({{0, 0x03, 0xBE, 0xEF}, {0, 0, 0, 0}}) << written;
    // Same layout as a write, with pointer 0x1E and command 0x10.
    QTest::newRow("block write") << "Button_writeblock"
                                 << "C_User"
                                 << "1E"
                                 << "4"
                                 << "00010002"
                                 << "00000000" << kWriteBlock
                                 << join({{3, 0x1E, 0x00, 0x01, 0x00, 0x02}, {0, 0, 0, 0}})
                                 << written;
    // The length counts words in decimal, as for a read: 10 is ten words.
    QTest::newRow("block erase of user words 0 to 9")
        << "Button_BlockErase"
        << "C_User"
        << "00"
        << "10"
        << ""
        << "00000000" << kErase << Bytes{3, 0x00, 10, 0, 0, 0, 0} << erased;
    // The length "32" goes as the byte 32 (0x20), the whole user bank in words.
    QTest::newRow("block erase of the whole 32-word user bank")
        << "Button_BlockErase"
        << "C_User"
        << "00"
        << "32"
        << ""
        << "00000000" << kErase << Bytes{3, 0x00, 32, 0, 0, 0, 0} << erased;
    // Bank byte 1 is the EPC bank. Starting at word 1 is accepted, whereas the "erasing EPC word
    // 0" row in the refusal table is refused.
    QTest::newRow("block erase from EPC word 1")
        << "Button_BlockErase"
        << "C_EPC"
        << "01"
        << "1"
        << ""
        << "00000000" << kErase << Bytes{1, 0x01, 0x01, 0, 0, 0, 0} << erased;
  }

  // Each operation sends exactly one request, shows the row's status line and opens no message
  // box.
  void operationsSendTheirRequests() {
    QFETCH(QString, button);
    QFETCH(QString, bank);
    QFETCH(QString, wordPtr);
    QFETCH(QString, length);
    QFETCH(QString, data);
    QFETCH(QString, password);
    QFETCH(uint8_t, command);
    QFETCH(Bytes, fields);
    QFETCH(QString, status);
    openWithOneTag();
    click(buttonNamed(bank));
    setFields(wordPtr, length, data);
    edit("Edit_AccessCode2")->setText(password);
    click(buttonNamed(button));

    // Writes name the data's word count before the EPC.
    Bytes sent;
    // For example, "1234ABCD" has 8 digits, so 8 / 4 = 2 words is sent as the first byte.
    if (command == kWrite || command == kWriteBlock)
      sent = join({{static_cast<uint8_t>(data.size() / 4)}, epcField(epc), fields});
    else
      sent = join({epcField(epc), fields});
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{request(kAddress, command, sent)});
    QVERIFY2(isStatusLine(panel(0), status), qPrintable(panel(0)));
    QVERIFY(messages.empty());
  }

  // The write at word 1 puts 12 34 AB CD at user bytes 2 to 5, leaving bytes 0 and 1 zero. The
  // erase then reuses pointer 01 and length 4, which clears words 1 to 4 (bytes 2 to 9), so all of
  // the first ten bytes read zero.
  void writtenWordsReachTheTag() {
    openWithOneTag();
    click(radio("C_User"));
    setFields("01", "4", "1234ABCD");
    click(pushButton("Button_DataWrite"));
    QCOMPARE(userWords(6), (Bytes{0, 0, 0x12, 0x34, 0xAB, 0xCD}));
    click(pushButton("Button_BlockErase"));
    QCOMPARE(userWords(10), Bytes(10, 0));
  }

  // The mask goes with every command while "Enabled" is ticked; its values
  // keep their low 8 bits.
  void maskRule_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("maskAdr");
    QTest::addColumn<QString>("maskLen");
    // A tail of the single byte 0xEE marks a row that must be refused; maskRule tests for that
    // value.
    QTest::addColumn<Bytes>("tail");  // after the password; none: nothing is sent
    QTest::addColumn<QString>("message");
    QTest::newRow("mask off") << false << "00"
                              << "00" << Bytes{} << QString();
    QTest::newRow("mask on") << true << "2"
                             << "4" << Bytes{0x02, 0x04} << QString();
    // Only the low 8 bits of 0x1FF are kept, which gives 0xFF.
    QTest::newRow("1FF goes as FF") << true << "1FF"
                                    << "1" << Bytes{0xFF, 0x01} << QString();
    QTest::newRow("lower case digits") << true << "0a"
                                       << "2" << Bytes{0x0A, 0x02} << QString();
    // A mask that is off is not read, whatever its fields hold.
    QTest::newRow("mask off, empty address") << false << ""
                                             << "00" << Bytes{} << QString();
    // With the box unticked, even text that is not hexadecimal is never parsed, so the write still
    // goes out with no mask bytes.
    QTest::newRow("mask off, not a number") << false << "G1"
                                            << "" << Bytes{} << QString();
    QTest::newRow("mask on, empty length: refused")
        << true << "00"
        << "" << Bytes{0xEE} << "Maskadr or MaskLen is empty!Please input!";
    QTest::newRow("not a number: refused")
        << true << "G1"
        << "2" << Bytes{0xEE}
        << "Maskadr or MaskLen is not a hexadecimal number!Please input again!";
  }

  // Every row writes the one word "1234" to user word 0, so only the mask bytes after the password
  // differ between rows.
  void maskRule() {
    QFETCH(bool, enabled);
    QFETCH(QString, maskAdr);
    QFETCH(QString, maskLen);
    QFETCH(Bytes, tail);
    QFETCH(QString, message);
    openWithOneTag();
    if (enabled) click(checkBox("CheckBox1"));
    edit("Edit2")->setText(maskAdr);
    edit("Edit3")->setText(maskLen);
    click(radio("C_User"));
    setFields("00", "4", "1234");
    click(pushButton("Button_DataWrite"));
    if (tail == Bytes{0xEE}) {
      QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
      // A refused row must produce exactly its one message and no frame.
      QCOMPARE(messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
      return;
    }
    // Word count 1, then the EPC field, bank 3, pointer 0, the data, four zero password bytes and
    // finally the row's mask bytes.
    const Bytes sent = join({{1}, epcField(epc), {3, 0x00, 0x12, 0x34}, {0, 0, 0, 0}, tail});
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{request(kAddress, kWrite, sent)});
  }

  // Each row has input that the page checks before building a request, so it must show one
  // Information box and send nothing.
  void refusedInputSendsNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("bank");
    QTest::addColumn<QString>("wordPtr");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString emptyField = QStringLiteral("Start address or length is empty!Please input!");
    const QString shortPassword =
        QStringLiteral("Access Password Less Than 8 digit!Please input again!");
    QTest::newRow("five digits") << "Button_DataWrite"
                                 << "C_User"
                                 << "00"
                                 << "4"
                                 << "12345"
                                 << "00000000" << kWordsMessage;
    QTest::newRow("no data") << "Button_writeblock"
                             << "C_User"
                             << "00"
                             << "4"
                             << ""
                             << "00000000" << kWordsMessage;
    // With the 12-byte EPC the limit is 460 digits, and 464 is the next whole-word count above it.
    QTest::newRow("more than a request can carry with this EPC")
        << "Button_DataWrite"
        << "C_User"
        << "00"
        << "4" << QString(464, QLatin1Char('0')) << "00000000"
        << "Write Data for this EPC is longer than 460 hexadecimal digits!Please input again!";
    // The length is parsed as decimal, so "1A" is refused instead of being taken as 26.
    QTest::newRow("erase length in hexadecimal") << "Button_BlockErase"
                                                 << "C_User"
                                                 << "00"
                                                 << "1A"
                                                 << ""
                                                 << "00000000" << kLengthMessage;
    QTest::newRow("erase of more than 120 words") << "Button_BlockErase"
                                                  << "C_User"
                                                  << "00"
                                                  << "121"
                                                  << ""
                                                  << "00000000" << kLengthMessage;
    // The access password must have 8 hexadecimal digits; 7 is refused even though it is all
    // zeros.
    QTest::newRow("seven-digit password") << "Button_DataWrite"
                                          << "C_User"
                                          << "00"
                                          << "4"
                                          << "1234"
                                          << "0000000" << shortPassword;
    QTest::newRow("no word pointer") << "Button_BlockErase"
                                     << "C_User"
                                     << ""
                                     << "4"
                                     << ""
                                     << "00000000" << emptyField;
    QTest::newRow("no length") << "Button_DataWrite"
                               << "C_User"
                               << "00"
                               << ""
                               << "1234"
                               << "00000000" << emptyField;
    // An erase of the EPC bank must start at word 1 or above, so word 0 is refused.
    QTest::newRow("erasing EPC word 0")
        << "Button_BlockErase"
        << "C_EPC"
        << "00"
        << "4"
        << ""
        << "00000000"
        << "the length of start Address of erasing EPC area is equal or greater than 0x01!";
  }

  // Besides the text, the box must use the "Information" title and icon, not the error box that
  // tag errors use.
  void refusedInputSendsNothing() {
    QFETCH(QString, button);
    QFETCH(QString, bank);
    QFETCH(QString, wordPtr);
    QFETCH(QString, length);
    QFETCH(QString, data);
    QFETCH(QString, password);
    QFETCH(QString, message);
    openWithOneTag();
    click(buttonNamed(bank));
    setFields(wordPtr, length, data);
    edit("Edit_AccessCode2")->setText(password);
    click(buttonNamed(button));
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
    QCOMPARE(messageTexts(), QStringList{message});
    QCOMPARE(messages.front().title, QStringLiteral("Information"));
    QCOMPARE(messages.front().icon, QMessageBox::Information);
  }

  // A write goes whole as long as its request fits the one-byte frame
  // length: with a 12-byte EPC, 230 data bytes, two fewer with the mask on.
  void writeDataUpToTheRequestsLimitIsSent_data() {
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("sent");
    QTest::newRow("460 digits") << false << 460 << true;
    // Digits go in four at a time, so 464 is the first whole-word count past the 460-digit limit.
    // The mask's two bytes take 4 digits off that limit, so 460 is already too many and 456 still
    // fits.
    QTest::newRow("464 digits") << false << 464 << false;
    QTest::newRow("456 digits, mask on") << true << 456 << true;
    QTest::newRow("460 digits, mask on") << true << 460 << false;
  }

  void writeDataUpToTheRequestsLimitIsSent() {
    QFETCH(bool, masked);
    QFETCH(int, digits);
    QFETCH(bool, sent);
    openWithOneTag();
    if (masked) click(checkBox("CheckBox1"));
    click(radio("C_User"));
    setFields("00", "4", QString(digits, QLatin1Char('1')));
    click(pushButton("Button_DataWrite"));
    const std::vector<Bytes> frames = port->receivedFrames();
    if (!sent) {
      QCOMPARE(frames, std::vector<Bytes>{});
      // The rows that are refused exceed the limit by exactly one word, so digits - 4 is the limit
      // the message names: 460 without the mask and 456 with it.
      QCOMPARE(messageTexts(), QStringList{QStringLiteral("Write Data for this EPC is longer than "
                                                          "%1 hexadecimal digits!Please input "
                                                          "again!")
                                               .arg(digits - 4)});
      return;
    }
    QCOMPARE(frames.size(), size_t{1});
    // Byte 3 holds the word count, for example 460 / 4 = 115.
    QCOMPARE(frames.front()[3], static_cast<uint8_t>(digits / 4));  // words of data
    // Every data byte is 0x11 because the digits are all '1', so this byte inside the data part
    // shows the data went out unchanged.
    QCOMPARE(frames.front()[21], uint8_t{0x11});
    // The reader may refuse the tag's overrun, but never the request.
    QVERIFY2(!panel(0).contains(QStringLiteral("Parameter Error")), qPrintable(panel(0)));
  }

  // Block write also sizes itself from the data: eight digits make 2 words, even though the Length
  // field says 4.
  void eightDigitsWriteTwoWords() {
    openWithOneTag();
    click(radio("C_User"));
    setFields("00", "4", "00112233");
    click(pushButton("Button_writeblock"));
    QCOMPARE(port->receivedFrames().size(), size_t(1));
    QCOMPARE(port->receivedFrames().front()[3], uint8_t{2});  // words of data
  }

  // The list shows any EPC the reader reports, but one longer than 36 bytes
  // cannot be named in a command.
  void tooLongAnEpcIsRefused() {
    openWithOneTag(sim::G2Tag::make(Bytes(40, 0x5A), {}, 32, 20));
    // The length column shows the EPC byte count in hexadecimal: 40 bytes shows as "28".
    QCOMPARE(cell(table("ListView_EPC"), 0, 2), QStringLiteral("28"));
    click(radio("C_User"));
    click(pushButton("Button_DataWrite"));
    click(pushButton("SpeedButton_Read_G2"));
    idle(300);
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
    const QString message =
        QStringLiteral("The EPC is longer than 36 bytes!This tag cannot be operated!");
    // Both the write and the Read start are refused, one box each, and neither reaches the port.
    QCOMPARE(messageTexts(), QStringList({message, message}));
    // The refused start must leave the Read button unchecked and its timer stopped.
    QVERIFY(!pushButton("SpeedButton_Read_G2")->isChecked());
    QVERIFY(!timer("Timer_G2_Read")->isActive());
  }

  void tagErrorOfAWriteShowsTheErrorBox() {
    openWithOneTag();
    // The TID bank refuses writes, so the simulated tag answers with error code 0x04.
    click(radio("C_TID"));  // locked for good
    setFields("00", "4", "1234");
    click(pushButton("Button_DataWrite"));
    const QString detail = QStringLiteral(
        " \u201CWrite\u201D Command Response=0xFC(Tag Return ErrorCode)\r\nErrorCode=0x04(Memory "
        "Locked and unwritable)");
    // A tag error on a write opens an "Error Information" box and also puts the same text on the
    // status line.
    QCOMPARE(messageTexts(), QStringList{detail});
    QCOMPARE(messages.front().title, QStringLiteral("Error Information"));
    QVERIFY2(isStatusLine(panel(0), detail), qPrintable(panel(0)));
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
  }

  // Length 10 reads ten words in the loop: one line of 40 digits per tick.
  void readLoopAppendsALinePerTickUntilStopped() {
    // Bytes 1 to 20 fill the first ten user words, so a read of 10 words shows them as the 40
    // digits of expected.
    sim::G2Tag tag = sim::G2Tag::make(epc);
    for (size_t i = 0; i < 20; ++i) tag.user[i] = static_cast<uint8_t>(i + 1);
    openWithOneTag(tag);
    click(radio("C_User"));
    setFields("00", "10", "0000");
    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(timer("Timer_G2_Read")->isActive());
    // Waiting for two lines shows that the timer reads again after its first tick.
    QVERIFY(waitFor([&] { return lines(memo("Memo_DataShow")).size() >= 2; }));
    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(!timer("Timer_G2_Read")->isActive());
    // Stopping the loop by hand writes the "over" status.
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Read\" over")), qPrintable(panel(0)));
    const QString expected = QStringLiteral("0102030405060708090A0B0C0D0E0F1011121314");
    for (const QString &line : lines(memo("Memo_DataShow"))) QCOMPARE(line, expected);
    const std::vector<Bytes> frames = port->receivedFrames();
    // The read request carries bank 3, pointer 0, a count of 10 words and the password, with no
    // data-count byte before the EPC.
    QCOMPARE(frames.front(),
             request(kAddress, kRead, join({epcField(epc), {3, 0x00, 10, 0, 0, 0, 0}})));
    // Button16 clears the text box.
    click(pushButton("Button16"));
    QCOMPARE(lines(memo("Memo_DataShow")), QStringList());
  }

  void readTagErrorGoesToTheStatusLineAndTheLoopGoesOn() {
    openWithOneTag();
    click(radio("C_User"));
    // Words 31 to 34 run past word 31, the last word of a 32-word bank, so the tag answers error
    // 0x03.
    setFields("1F", "4", "0000");  // past the end of the 32-word bank
    click(pushButton("SpeedButton_Read_G2"));
    // Three requests after the tag error show that the loop keeps ticking instead of stopping.
    QVERIFY(waitFor([&] { return port->receivedFrames().size() >= 3; }));
    QVERIFY2(isStatusLine(
                 panel(0),
                 QStringLiteral(" \"Read\" Response ErrorCode=0x03(Memory out or pc not support)")),
             qPrintable(panel(0)));
    QVERIFY(messages.empty());
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
    QCOMPARE(lines(memo("Memo_DataShow")), QStringList());
    // Stop the loop so that its timer does not keep running after the test.
    click(pushButton("SpeedButton_Read_G2"));
  }

  void readLoopStartChecks_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("wordPtr");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message");
    QTest::newRow("seven-digit password")
        << "0000000"
        << "00"
        << "4"
        << "Access Password Less Than 8 digit!Please input again!";
    QTest::newRow("no length") << "00000000"
                               << "00"
                               << ""
                               << "Start address or length is empty!Please input!";
    QTest::newRow("no word pointer") << "00000000"
                                     << ""
                                     << "4"
                                     << "Start address or length is empty!Please input!";
    // The length is checked when Read is pressed, not at the first tick.
    QTest::newRow("no words") << "00000000"
                              << "00"
                              << "0" << kReadLengthMessage;
    QTest::newRow("hexadecimal length") << "00000000"
                                        << "00"
                                        << "1A" << kReadLengthMessage;
    QTest::newRow("more than 120 words") << "00000000"
                                         << "00"
                                         << "121" << kReadLengthMessage;
  }

  // Each row is refused when Read is pressed, so the button never stays checked and the timer
  // never starts.
  void readLoopStartChecks() {
    QFETCH(QString, password);
    QFETCH(QString, wordPtr);
    QFETCH(QString, length);
    QFETCH(QString, message);
    openWithOneTag();
    edit("Edit_AccessCode2")->setText(password);
    setFields(wordPtr, length, "0000");
    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(!pushButton("SpeedButton_Read_G2")->isChecked());
    QVERIFY(!timer("Timer_G2_Read")->isActive());
    QCOMPARE(messageTexts(), QStringList{message});
    // Waiting past where a tick would fall confirms that no request is sent later either.
    idle(300);
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
  }

  // Input that cannot be sent stops the loop at its first tick, once.
  // Input that cannot be sent stops the loop at its first tick, once, and
  // the status line says so.
  void readLoopStopsOnInputItCannotSend_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QString>("maskAdr");
    QTest::addColumn<QString>("message");
    QTest::newRow("mask not a number")
        << "4" << true << "XY"
        << "Maskadr or MaskLen is not a hexadecimal number!Please input again!";
    // The mask is ticked but its address is empty, so the first tick finds it cannot build a
    // request.
    QTest::newRow("mask address cleared") << "4" << true << ""
                                          << "Maskadr or MaskLen is empty!Please input!";
  }

  // The loop starts, and its first tick finds mask input it cannot send. It then shows one box,
  // stops the timer and unchecks the button before any frame goes out.
  void readLoopStopsOnInputItCannotSend() {
    QFETCH(QString, length);
    QFETCH(bool, masked);
    QFETCH(QString, maskAdr);
    QFETCH(QString, message);
    openWithOneTag();
    if (masked) click(checkBox("CheckBox1"));
    edit("Edit2")->setText(maskAdr);
    setFields("00", length, "0000");
    click(pushButton("SpeedButton_Read_G2"));
    // Long enough for several ticks, so a second box or a request would show up if the loop kept
    // running.
    idle(600);
    QVERIFY(!pushButton("SpeedButton_Read_G2")->isChecked());
    QVERIFY(!timer("Timer_G2_Read")->isActive());
    QCOMPARE(messageTexts(), QStringList{message});
    QCOMPARE(port->receivedFrames(), std::vector<Bytes>{});
    QVERIFY2(isStatusLine(panel(0), QStringLiteral(" \"Read\" over")), qPrintable(panel(0)));
  }

  // The read loop adds a line per tick for as long as it runs: the text box
  // keeps the newest lines only.
  void readLinesAreCapped() {
    // The default tag's user words read as zero, so each tick of this one-word read appends the
    // line "0000".
    openWithOneTag();
    click(radio("C_User"));
    setFields("00", "1", "0000");
    QStringList earlier;
    for (int i = 1; i <= 10000; ++i) earlier << QStringLiteral("line %1").arg(i);
    // The text box is filled with 10000 numbered lines before the loop starts, so any new line
    // must push out an old one.
    memo("Memo_DataShow")->setPlainText(earlier.join(QLatin1Char('\n')));
    QCOMPARE(memo("Memo_DataShow")->blockCount(), 10000);
    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(waitFor([&] {
      return memo("Memo_DataShow")->document()->lastBlock().text() == QStringLiteral("0000");
    }));
    click(pushButton("SpeedButton_Read_G2"));
    QCOMPARE(memo("Memo_DataShow")->blockCount(), 10000);
    QVERIFY(memo("Memo_DataShow")->document()->firstBlock().text() != QStringLiteral("line 1"));
    QCOMPARE(memo("Memo_DataShow")->document()->lastBlock().text(), QStringLiteral("0000"));
  }

  // Switching pages stops the loop without the "over" status that the Read button writes when it
  // is unticked by hand.
  void leavingThePageStopsTheReadLoop() {
    openWithOneTag();
    click(pushButton("SpeedButton_Read_G2"));
    QVERIFY(timer("Timer_G2_Read")->isActive());
    choosePage(widget("TabSheet_CMD"));
    QVERIFY(!timer("Timer_G2_Read")->isActive());
    QVERIFY(!pushButton("SpeedButton_Read_G2")->isChecked());
    QVERIFY(!panel(0).contains(QStringLiteral("over")));
  }
};

}  // namespace korvane::apptest

// QTEST_MAIN builds a main that runs every private slot in turn. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(korvane::apptest::EpcMemoryTest)
#include "epc_memory_test.moc"
