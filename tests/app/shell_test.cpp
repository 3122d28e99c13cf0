// SPDX-License-Identifier: MIT
// Start-up defaults, the command log, the text conversions, the key filter,
// page changes and closing.
#include <QAccessible>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QSignalSpy>

#include "Korvane_Head.h"
#include "PageHelpers.h"
#include "form_fixture.h"

namespace korvane::apptest {

class ShellTest : public FormTest {
  Q_OBJECT

  // Fields of pages whose groups stay disabled without a port are made
  // usable for typing.
  static void makeUsable(QWidget *widget) {
    // A disabled ancestor keeps its children disabled, so the field and each of its parents up to
    // the top are enabled.
    for (QWidget *w = widget; w; w = w->parentWidget()) w->setEnabled(true);
  }

 private slots:
  void windowAndPagesAtStartUp() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Korvane Demo Software v1.5"));
    QCOMPARE(form->size(), QSize(801, 670));
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);

    QCOMPARE(tabs()->count(), 3);
    QCOMPARE(tabs()->tabText(0), QStringLiteral("Reader Parameter"));
    QCOMPARE(tabs()->tabText(1), QStringLiteral("EPCC1-G2 Test"));
    QCOMPARE(tabs()->tabText(2), QStringLiteral("18000-6B Test"));
    QCOMPARE(tabs()->currentWidget(), widget("TabSheet_CMD"));

    QCOMPARE(panel(0), QString());
    QCOMPARE(panel(1), QStringLiteral("COM Closed"));
    QCOMPARE(panel(2), QString());
    // The first status panel is 600 wide and the port panel 56, the width the layout test checks
    // its texts against.
    QCOMPARE(cmdLog()->panel(0)->width(), 600);
    QCOMPARE(cmdLog()->panel(1)->width(), 56);

    QCOMPARE(session()->openedPort(), -1);
    QCOMPARE(*session()->address(), 0);
    // -1 is the "no tag error" value that the command log also resets to after each entry.
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
    QCOMPARE(session()->baudCode(), 5);
    QVERIFY(!session()->isOpen());
    QVERIFY(!form->property(kCloseRequested).toBool());
    QVERIFY(!loop("Timer1")->busy());

    // Each timer must be stopped at start, with the interval listed beside it.
    const std::pair<QTimer *, int> timers[] = {
        {timer("Timer_Test_"), 50},         {timer("Timer_Test_6B"), 50},
        {timer("Timer_G2_Alarm"), 200},     {timer("Timer_G2_Read"), 200},
        {timer("Timer_6B_ReadWrite"), 200}, {timer("Timer1"), 20}};
    for (const auto &[timer, interval] : timers) {
      QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
      QCOMPARE(timer->interval(), interval);
    }
    QVERIFY(label("Label_Alarm")->isHidden());
    QCOMPARE(label("Label_Alarm")->text(), QStringLiteral("\u25CF"));
  }

  void editFieldsAtStartUp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("readOnly");
    // 32767 is the maximum length a QLineEdit has when none is set. It marks fields without a
    // length limit.
    const int none = 32767;
    const QString zeros = QStringLiteral("00000000");
    const std::tuple<const char *, QString, int> fields[] = {
        {"Edit_CmdComAddr", "FF", 2},
        {"Edit_NewComAdr", "00", 2},
        {"Edit1", "00", 2},
        {"Edit_AccessCode1", zeros, 8},
        {"Edit_DestroyCode", zeros, 8},
        {"Edit_AccessCode2", zeros, 8},
        {"Edit_WriteData", "0000", none},
        {"Edit_WordPtr", "00", 2},
        {"Edit_Len", "4", 3},
        {"Edit_AccessCode4", zeros, 8},
        {"Edit_AccessCode5", zeros, 8},
        {"Edit_AccessCode6", zeros, 8},
        {"Edit_AccessCode3", zeros, 8},
        {"Edit_WriteEPC", "0000", 60},
        {"Edit_WriteData_6B", "0000", none},
        {"Edit_StartAddress_6B", "00", 2},
        {"Edit_Len_6B", "12", 2},
        {"Edit_Query_StartAddress_6B", "0", 3},
        {"Edit_ConditionContent_6B", "00", 16},
        {"Edit2", "00", none},
        {"Edit3", "00", none},
    };
    for (const auto &[name, text, maxLength] : fields)
      QTest::newRow(name) << QString::fromLatin1(name) << text << maxLength << false;
    // The fields the reader's information fills in start empty, read-only and without a length
    // limit.
    for (const char *name : {"Edit_Type", "Edit_Version", "Edit_ComAdr", "Edit_powerdBm",
                             "Edit_scantime", "Edit_dminfre", "Edit_dmaxfre"})
      QTest::newRow(name) << QString::fromLatin1(name) << QString() << none << true;
  }

  void editFieldsAtStartUp() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(bool, readOnly);
    QLineEdit *field = edit(name);
    QVERIFY(field);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->maxLength(), maxLength);
    QCOMPARE(field->isReadOnly(), readOnly);
  }

  void listsAtStartUp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("selected");
    // " AUTO" followed by COM1 to COM9 makes 10 entries. The automatic scan is selected.
    QTest::newRow("ports") << "ComboBox_COM" << 10 << " AUTO"
                           << " COM9" << 0;
    // Entry 3 of the five rates is selected: 57600bps, matching the session's baud code 5.
    QTest::newRow("open rates") << "ComboBox_baud2" << 5 << "9600bps"
                                << "115200bps" << 3;
    QTest::newRow("opened ports") << "ComboBox_AlreadyOpenCOM" << 0 << ""
                                  << "" << -1;
    QTest::newRow("rates") << "ComboBox_baud" << 5 << "9600bps"
                           << "115200bps" << 3;
    // Power runs from 20 to 30 in 11 entries; entry 10, 30, is selected.
    QTest::newRow("power") << "ComboBox_PowerDbm" << 11 << "20"
                           << "30" << 10;
    // Scan time runs from 3 to 255 in 253 entries (255 − 3 + 1); entry 7 is 10*100ms.
    QTest::newRow("scan time") << "ComboBox_scantime" << 253 << "3*100ms"
                               << "255*100ms" << 7;
    QTest::newRow("min channel") << "ComboBox_dminfre" << 63 << "902.6 MHz"
                                 << "927.4 MHz" << 0;
    // The maximum channel starts on the last of the 63 entries, so the full user band is chosen.
    QTest::newRow("max channel") << "ComboBox_dmaxfre" << 63 << "902.6 MHz"
                                 << "927.4 MHz" << 62;
    QTest::newRow("interval") << "ComboBox_IntervalTime" << 27 << "40ms"
                              << "300ms" << 1;
    QTest::newRow("block") << "ComboBox_BlockNum" << 7 << "0and1"
                           << "12and13" << 0;
    QTest::newRow("interval 6B") << "ComboBox_IntervalTime_6B" << 27 << "40ms"
                                 << "300ms" << 1;
    // Entries run from 0 to 255, which makes 256; entry 30 is 30*10ms.
    QTest::newRow("output interval") << "ComboBox1" << 256 << "0*10ms"
                                     << "255*10ms" << 30;
    QTest::newRow("pulse width") << "ComboBox2" << 255 << "1*10us"
                                 << "255*10us" << 9;
    QTest::newRow("pulse interval") << "ComboBox3" << 255 << "1*100us"
                                    << "255*100us" << 14;
    QTest::newRow("read number") << "ComboBox5" << 32 << "1"
                                 << "32" << 0;
    QTest::newRow("work mode") << "ComboBox4" << 2 << "Answer Mode"
                               << "Active mode" << 0;
    // The six EPC pickers and the 6B ID list start empty, with nothing selected.
    for (int picker = 1; picker <= 6; ++picker)
      QTest::newRow(qPrintable(QStringLiteral("EPC picker %1").arg(picker)))
          << QStringLiteral("ComboBox_EPC%1").arg(picker) << 0 << ""
          << "" << -1;
    QTest::newRow("6B IDs") << "ComboBox_ID1_6B" << 0 << ""
                            << "" << -1;
  }

  void listsAtStartUp() {
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, selected);
    auto *list = form->findChild<QComboBox *>(name);
    QVERIFY(list);
    QCOMPARE(list->count(), count);
    if (count > 0) {
      QCOMPARE(list->itemText(0), first);
      QCOMPARE(list->itemText(count - 1), last);
    }
    QCOMPARE(list->currentIndex(), selected);
  }

  void choicesAndEnabledStatesAtStartUp() {
    for (QRadioButton *radio :
         {radio("NoAlarm_G2"), radio("Byone_6B"), radio("Different_6B"), radio("RadioButton_band1"),
          radio("RadioButton1"), radio("RadioButton4"), radio("RadioButton5"),
          radio("RadioButton7"), radio("RadioButton10"), radio("RadioButton14"), radio("P_EPC"),
          radio("DestroyCode"), radio("NoProect"), radio("NoProect2"), radio("C_EPC")})
      QVERIFY2(radio->isChecked(), qPrintable(radio->objectName()));
    QVERIFY(!checkBox("CheckBox1")->isChecked());
    QVERIFY(!checkBox("CheckBox_SameFre")->isChecked());
    QCOMPARE(radio("NoProect")->text(), QStringLiteral("Readable and  writeable from any state"));

    // Button6's own group stays enabled, as the next list checks, while the button inside it is
    // disabled. The read, write and restore buttons wait for an open port.
    for (QWidget *control : std::initializer_list<QWidget *>{
             pushButton("Button6"), pushButton("Button7"), pushButton("Button8"),
             pushButton("Button9"), pushButton("SpeedButton2"), combo("ComboBox5"),
             radio("RadioButton5"), radio("RadioButton6"), radio("RadioButton7"),
             radio("RadioButton8"), radio("RadioButton9"), radio("RadioButton10"),
             radio("RadioButton11"), radio("RadioButton12"), radio("RadioButton13"),
             radio("RadioButton14"), radio("RadioButton15"), edit("Edit1"),
             // no port is open
             pushButton("Button3"), pushButton("Button5"), pushButton("Button1")})
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    for (QWidget *control : std::initializer_list<QWidget *>{
             pushButton("Button2"), pushButton("Button4"), combo("ComboBox_COM"),
             edit("Edit_CmdComAddr"), edit("Edit_NewComAdr"), radio("RadioButton_band1"),
             pushButton("Button6")->parentWidget()})
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));

    // Each start/stop control is a checkable button that starts released.
    for (QAbstractButton *toggle :
         {pushButton("SpeedButton_Query"), pushButton("SpeedButton_Read_G2"),
          pushButton("SpeedButton_CheckAlarm_G2"), pushButton("SpeedButton_Query_6B"),
          pushButton("SpeedButton_Read_6B"), pushButton("SpeedButton_Write_6B"),
          pushButton("SpeedButton2")}) {
      QVERIFY2(toggle->isCheckable(), qPrintable(toggle->objectName()));
      QVERIFY2(!toggle->isChecked(), qPrintable(toggle->objectName()));
    }
    QCOMPARE(pushButton("SpeedButton2")->text(), QStringLiteral("Start"));
    QVERIFY(memo("Memo1")->isReadOnly());
  }

  void listColumnsAtStartUp() {
    const auto headers = [](QTableView *list) {
      QStringList texts;
      const QAbstractItemModel *model = list->model();
      for (int c = 0; c < model->columnCount(); ++c)
        texts << model->headerData(c, Qt::Horizontal).toString();
      return texts;
    };
    QCOMPARE(headers(table("ListView_EPC")), QStringList({"No.", "ID", "EPC Length", "Times"}));
    QCOMPARE(table("ListView_EPC")->columnWidth(1), 280);
    QCOMPARE(table("ListView_EPC")->columnWidth(2), 70);
    QCOMPARE(headers(table("ListView_ID_6B")), QStringList({"No.", "ID", "Times"}));
    QVERIFY(table("ListView_EPC")->showGrid());
    QCOMPARE(table("ListView_EPC")->model()->rowCount(), 0);
  }

  // At the default font of the test platform the pages need no sideways
  // scrolling, and the reader and 6B pages no scrolling at all.
  void pagesFitTheWindow() {
    // The layout assumes a default font of at most 12 pixels, so a larger font skips the test
    // instead of failing it.
    if (QFontInfo(QApplication::font()).pixelSize() > 12)
      QSKIP("laid out for a default font of at most 12 pixels");
    for (QWidget *page :
         {widget("TabSheet_CMD"), widget("TabSheet_EPCC1G2"), widget("TabSheet_6B")}) {
      tabs()->setCurrentWidget(page);
      idle();
      auto *area = page->findChild<QScrollArea *>();
      QVERIFY(area);
      const QSize needed = area->widget()->minimumSizeHint();
      QVERIFY2(needed.width() <= area->viewport()->width(), qPrintable(page->objectName()));
      // The EPC page may scroll vertically, so only its width is checked.
      if (page != widget("TabSheet_EPCC1G2"))
        QVERIFY2(needed.height() <= area->viewport()->height(), qPrintable(page->objectName()));
    }
  }

  void commandLog_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("tagError");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("box");
    // A tag error of -1 means none. A box appears only when a failing result comes with a tag
    // error.
    QTest::newRow("success") << "GetReaderInformation" << 0 << -1
                             << " \u201CGetReaderInformation\u201D : successfully"
                             << "";
    QTest::newRow("failure") << "GetReaderInformation" << 0x30 << -1
                             << " \u201CGetReaderInformation\u201D Command Response=0x30"
                                "(Communication error)"
                             << "";
    const QString tagError = QStringLiteral(
        " \u201CWrite\u201D Command Response=0x30(Communication error)\r\n"
        "ErrorCode=0x04(Memory Locked and unwritable)");
    QTest::newRow("tag error") << "Write" << 0x30 << 4 << tagError << tagError;
    // A successful result ignores the tag error; it logs success and shows no box.
    QTest::newRow("tag error on success")
        << "Write" << 0 << 4 << " \u201CWrite\u201D : successfully"
        << "";
    // A code without a text still prints its value followed by empty parentheses.
    QTest::newRow("code without text")
        << "Read" << 0x06 << -1 << " \u201CRead\u201D Command Response=0x06()"
        << "";
    const QString wide = QStringLiteral(
        " \u201CRead\u201D Command Response=0xFC(Tag Return ErrorCode)\r\n"
        "ErrorCode=0x104(Memory Locked and unwritable)");
    // A tag error wider than a byte is printed in full, as 0x104.
    QTest::newRow("wide tag error") << "Read" << 0xFC << 0x104 << wide << wide;
  }

  void commandLog() {
    QFETCH(QString, caption);
    QFETCH(int, result);
    QFETCH(int, tagError);
    QFETCH(QString, line);
    QFETCH(QString, box);
    *cmdLog()->tagErrorCode() = 7;
    cmdLog()->AddCmdLog(QStringLiteral("cmd"), caption, static_cast<uint8_t>(result), tagError);
    QVERIFY2(isStatusLine(panel(0), line), qPrintable(panel(0)));
    QCOMPARE(*cmdLog()->tagErrorCode(), -1);
    if (box.isEmpty()) {
      QVERIFY(messages.empty());
    } else {
      QCOMPARE(messages.size(), size_t{1});
      QCOMPARE(messages[0].title, QStringLiteral("Error Information"));
      QCOMPARE(messages[0].text, box);
      QCOMPARE(messages[0].icon, QMessageBox::Information);
      QCOMPARE(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
  }

  // A status line too long for its panel keeps its end in sight (the
  // outcome of the step) and is whole in its tooltip and description.
  void longStatusLineShowsItsOutcome() {
    // The first status panel found is the one holding the status line.
    auto *line = form->findChildren<Vcl::StatusPanel *>().value(0);
    QVERIFY(line);
    // The 200 filler characters push the text past the panel's width. The two texts differ only in
    // their last word.
    const QString start = QStringLiteral(" \u201CRestoreInventoryScanTime\u201D ") +
                          QString(200, QLatin1Char('x')) + QStringLiteral(" Command Response=");
    QImage shown[2];
    for (const int i : {0, 1}) {
      const QString text =
          start + (i == 0 ? QStringLiteral("Succeeded") : QStringLiteral("Failed"));
      cmdLog()->setStatusText(0, text);
      QCOMPARE(line->toolTip(), text);
      QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
      QCOMPARE(accessible->text(QAccessible::Description), text);
      shown[i] = line->grab().toImage();
    }
    // The two images can differ only if the end of the text, where the outcome lies, is drawn.
    QVERIFY(shown[0] != shown[1]);
  }

  void codeTexts() {
    // Some codes, such as 0x00, 0x06 and 0x39, have no text. The command log then shows empty
    // parentheses.
    QCOMPARE(ResultCodeText(0x00), QString());
    QCOMPARE(ResultCodeText(0x06), QString());
    QCOMPARE(ResultCodeText(0x39), QString());
    QCOMPARE(ResultCodeText(0x02), QStringLiteral("the Inventory-scan-time overflow"));
    QCOMPARE(ResultCodeText(0x16), QStringLiteral("Inventory-Scan-Time overflow"));
    QCOMPARE(ResultCodeText(0x0C),
             QStringLiteral("Use the commmand,Access Password Cannot be Zero"));
    QCOMPARE(ResultCodeText(0xEE), QStringLiteral("Return command error"));
    QCOMPARE(ResultCodeText(0xFF), QStringLiteral("Parameter Error"));
    QCOMPARE(TagErrorText(0x00), QStringLiteral("Other error"));
    QCOMPARE(TagErrorText(0x05), QString());
    QCOMPARE(TagErrorText(0x0F),
             QStringLiteral("Not Special Error,tag not support special errorcode"));
  }

  void conversions() {
    const unsigned char bytes[] = {0x0A, 0x1B, 0x00};
    // A length of zero or less gives an empty byte array.
    QCOMPARE(getStr(bytes, 0), QByteArray());
    QCOMPARE(getStr(bytes, -1), QByteArray());
    // Each byte becomes two upper-case hex digits: 0x0A, 0x1B gives "0A1B".
    QCOMPARE(getHexStr(getStr(bytes, 2)), QStringLiteral("0A1B"));
    QCOMPARE(getHexStr(getStr(bytes + 2, 1)), QStringLiteral("00"));
    QCOMPARE(getHexStr(QByteArray()), QString());
    QCOMPARE(ZeroPadIntStr(5, 2), QStringLiteral("05"));
    // The number is padded to the given width but never cut: 123 stays "123".
    QCOMPARE(ZeroPadIntStr(123, 2), QStringLiteral("123"));

    unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // "12" fills the first byte. "G4" is not hex, so the second byte keeps its 0xAA.
    getCharStr(QStringLiteral("12G4"), buffer);  // stops at the first bad pair
    QCOMPARE(buffer[0], 0x12);
    QCOMPARE(buffer[1], 0xAA);
    // Only the full pair "ab" is read; the trailing "3" is dropped.
    getCharStr(QStringLiteral("ab3"), buffer);  // an odd last digit is ignored
    QCOMPARE(buffer[0], 0xAB);
    QCOMPARE(buffer[1], 0xAA);
  }

  void keyFilterOnEveryHexField_data() {
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"Edit_CmdComAddr", "Edit_NewComAdr", "Edit1", "Edit_AccessCode1", "Edit_DestroyCode",
          "Edit_AccessCode2", "Edit_WriteData", "Edit_WordPtr", "Edit_Len", "Edit_AccessCode4",
          "Edit_AccessCode5", "Edit_AccessCode6", "Edit_AccessCode3", "Edit_WriteEPC",
          "Edit_WriteData_6B", "Edit_StartAddress_6B", "Edit_Len_6B", "Edit_Query_StartAddress_6B",
          "Edit_ConditionContent_6B"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }

  void keyFilterOnEveryHexField() {
    QFETCH(QString, name);
    QLineEdit *field = edit(name);
    QVERIFY(field);
    // The field's page is brought to the front, so the field can take focus and typed keys.
    for (int page = 0; page < tabs()->count(); ++page)
      if (tabs()->widget(page)->isAncestorOf(field)) tabs()->setCurrentIndex(page);
    makeUsable(field);
    field->clear();
    field->setFocus();
    // Only the "a" is accepted, and it is made upper case. "g", "-" and the space are all refused.
    QTest::keyClicks(field, QStringLiteral("g- a"));
    QCOMPARE(field->text(), QStringLiteral("A"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("0f"));
    QCOMPARE(field->text(), QStringLiteral("0F"));

    // Pasted text obeys the same rule: bad text is refused as a whole.
    field->clear();
    QApplication::clipboard()->setText(QStringLiteral("1G"));
    field->paste();
    QCOMPARE(field->text(), QString());
    // A paste that is valid hex is accepted whole and made upper case, like typed text.
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    field->paste();
    QCOMPARE(field->text(), QStringLiteral("AB"));
  }

  // A password or EPC pasted with a bad character no longer half-replaces
  // the old one, so no stale bytes reach the next command.
  void pastedBadPasswordKeepsTheOldOne() {
    tabs()->setCurrentWidget(widget("TabSheet_EPCC1G2"));
    makeUsable(edit("Edit_AccessCode1"));
    edit("Edit_AccessCode1")->setText(QStringLiteral("1234ABCD"));
    // With all text selected, a valid paste would replace the whole password.
    edit("Edit_AccessCode1")->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("99G90000"));
    edit("Edit_AccessCode1")->paste();
    QCOMPARE(edit("Edit_AccessCode1")->text(), QStringLiteral("1234ABCD"));
    unsigned char password[4] = {};
    // The refused paste leaves the field unchanged, so the bytes read from it are still 12 34 AB
    // CD.
    getCharStr(edit("Edit_AccessCode1")->text(), password);
    QCOMPARE(getHexStr(getStr(password, 4)), QStringLiteral("1234ABCD"));
  }

  void fieldsWithoutTheFilterTakeAnyText() {
    tabs()->setCurrentWidget(widget("TabSheet_EPCC1G2"));
    makeUsable(edit("Edit2"));
    edit("Edit2")->clear();
    // Edit2 has no filter, so a letter outside hex and a dash are kept as typed.
    QTest::keyClicks(edit("Edit2"), QStringLiteral("g-"));
    QCOMPARE(edit("Edit2")->text(), QStringLiteral("g-"));
  }

  void leavingTheEpcPageStopsItsLoops() {
    choosePage(widget("TabSheet_EPCC1G2"));
    // The spy counts clicked signals, so it shows whether leaving the page ran the toggle's click
    // handler.
    QSignalSpy clicks(pushButton("SpeedButton_Read_G2"), &QAbstractButton::clicked);
    pushButton("SpeedButton_Read_G2")->setChecked(true);
    pushButton("SpeedButton_Query")->setChecked(true);
    pushButton("SpeedButton_CheckAlarm_G2")->setChecked(true);
    for (QTimer *timer : {timer("Timer_G2_Read"), timer("Timer_Test_"), timer("Timer_G2_Alarm")})
      timer->start();

    choosePage(widget("TabSheet_CMD"));
    for (QAbstractButton *toggle :
         {pushButton("SpeedButton_Read_G2"), pushButton("SpeedButton_Query"),
          pushButton("SpeedButton_CheckAlarm_G2")})
      QVERIFY2(!toggle->isChecked(), qPrintable(toggle->objectName()));
    for (QTimer *timer : {timer("Timer_G2_Read"), timer("Timer_Test_"), timer("Timer_G2_Alarm")})
      QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
    // The toggle was released, yet its clicked signal was never emitted.
    QCOMPARE(clicks.count(), 0);  // released without running its click handler
  }

  // Going from one test page to the other stops every loop of the page
  // left, the 6B read/write loop among them, and only those.
  void movingBetweenTheTestPagesStopsTheLeftPagesLoops_data() {
    QTest::addColumn<bool>("write");
    QTest::newRow("6B read") << false;
    QTest::newRow("6B write") << true;
  }

  void movingBetweenTheTestPagesStopsTheLeftPagesLoops() {
    QFETCH(bool, write);
    // Each row runs the same test with either the 6B read toggle or the 6B write toggle down.
    QAbstractButton *readWrite =
        write ? pushButton("SpeedButton_Write_6B") : pushButton("SpeedButton_Read_6B");
    choosePage(widget("TabSheet_6B"));
    QSignalSpy clicks(readWrite, &QAbstractButton::clicked);
    pushButton("SpeedButton_Query_6B")->setChecked(true);
    readWrite->setChecked(true);
    timer("Timer_Test_6B")->start();
    timer("Timer_6B_ReadWrite")->start();

    choosePage(widget("TabSheet_EPCC1G2"));
    QVERIFY(!timer("Timer_Test_6B")->isActive());
    QVERIFY(!pushButton("SpeedButton_Query_6B")->isChecked());
    QVERIFY(!timer("Timer_6B_ReadWrite")->isActive());
    QVERIFY(!readWrite->isChecked());
    QCOMPARE(clicks.count(), 0);

    // The reverse move is checked too: the EPC page's query loop stops on leaving for the 6B page.
    pushButton("SpeedButton_Query")->setChecked(true);
    timer("Timer_Test_")->start();
    choosePage(widget("TabSheet_6B"));
    QVERIFY(!timer("Timer_Test_")->isActive());
    QVERIFY(!pushButton("SpeedButton_Query")->isChecked());
  }

  // A tag page listens to the session: with no port left open, the loops
  // it shows stop, released without their click handlers.
  void theLastPortClosingStopsTheShownPagesLoops_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("toggles");
    QTest::addColumn<QStringList>("timers");
    QTest::newRow("EPCC1-G2 Test")
        << QStringLiteral("TabSheet_EPCC1G2")
        << QStringList{"SpeedButton_Query", "SpeedButton_Read_G2", "SpeedButton_CheckAlarm_G2"}
        << QStringList{"Timer_Test_", "Timer_G2_Read", "Timer_G2_Alarm"};
    QTest::newRow("18000-6B Test") << QStringLiteral("TabSheet_6B")
                                   << QStringList{"SpeedButton_Query_6B", "SpeedButton_Read_6B"}
                                   << QStringList{"Timer_Test_6B", "Timer_6B_ReadWrite"};
  }

  void theLastPortClosingStopsTheShownPagesLoops() {
    QFETCH(QString, page);
    QFETCH(QStringList, toggles);
    QFETCH(QStringList, timers);
    choosePage(widget(page));
    session()->setOpen(true);
    // The spies are kept by pointer, because a QSignalSpy cannot be copied into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const QString &name : toggles) {
      clicks.push_back(std::make_unique<QSignalSpy>(pushButton(name), &QAbstractButton::clicked));
      pushButton(name)->setChecked(true);
    }
    for (const QString &name : timers) timer(name)->start();

    // Closing the session must not change the page shown. Only its loops stop.
    session()->setOpen(false);
    QCOMPARE(tabs()->currentWidget(), widget(page));
    for (const QString &name : toggles) QVERIFY2(!pushButton(name)->isChecked(), qPrintable(name));
    for (const QString &name : timers) QVERIFY2(!timer(name)->isActive(), qPrintable(name));
    for (const auto &spy : clicks) QCOMPARE(spy->count(), 0);
  }

  void readAndWriteTogglesAreOneGroup() {
    tabs()->setCurrentWidget(widget("TabSheet_6B"));
    makeUsable(pushButton("SpeedButton_Read_6B"));
    makeUsable(pushButton("SpeedButton_Write_6B"));
    // Clicked with no idle time between, so that the page's enabling rules,
    // which disable the other toggle while one is down, do not intervene.
    pushButton("SpeedButton_Read_6B")->click();
    QVERIFY(pushButton("SpeedButton_Read_6B")->isChecked());
    pushButton("SpeedButton_Write_6B")->click();
    QVERIFY(pushButton("SpeedButton_Write_6B")->isChecked());
    QVERIFY(!pushButton("SpeedButton_Read_6B")->isChecked());
    pushButton("SpeedButton_Write_6B")->click();
    QVERIFY(!pushButton("SpeedButton_Write_6B")->isChecked());
    QVERIFY(!pushButton("SpeedButton_Read_6B")->isChecked());
  }

  void closingIsAllowedAndRequested() {
    // close() must accept the close and set the form's close-requested property.
    QVERIFY(form->close());
    QVERIFY(form->property(kCloseRequested).toBool());
  }
};

}  // namespace korvane::apptest

QTEST_MAIN(korvane::apptest::ShellTest)
#include "shell_test.moc"
