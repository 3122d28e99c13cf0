// SPDX-License-Identifier: MIT
// The form's shell: its components, start-up defaults, page changes, closing,
// the command log, the text conversions and the hexadecimal key filter.
#include "fKorvanedemomain.h"
#include "korvane_domain.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QTime>
#include <QTimer>

#include "KorvaneM_DLL_Head.h"
#include "Korvane_Head.h"
#include "PageHelpers.h"

int CurPortIndex = 0;
TfrmKorvanedemomain *frmKorvanedemomain = nullptr;

namespace {

// Lines a text box keeps.
constexpr int kMemoLineCap = 10000;

bool isHexDigit(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

QTimer *makeTimer(QObject *owner, const char *name, int intervalMs, bool enabled) {
  auto *timer = new QTimer(owner);
  timer->setObjectName(QLatin1String(name));
  timer->setInterval(intervalMs);
  if (enabled) timer->start();
  return timer;
}

}  // namespace

QByteArray getStr(const unsigned char *buffer, int count) {
  if (count <= 0) return {};
  return QByteArray(reinterpret_cast<const char *>(buffer), count);
}

QString getHexStr(const QByteArray &bytes) {
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  return QString::fromStdString(
      korvane::domain::hexText({data, static_cast<size_t>(bytes.size())}));
}

void getCharStr(const QString &hexText, unsigned char *buffer) {
  for (int i = 0; i < hexText.size() / 2; ++i) {
    const QChar high = hexText[2 * i], low = hexText[2 * i + 1];
    if (!isHexDigit(high) || !isHexDigit(low)) return;
    buffer[i] = static_cast<unsigned char>(hexText.mid(2 * i, 2).toUInt(nullptr, 16));
  }
}

QString ZeroPadIntStr(int value, int width) {
  QString text = QString::number(value);
  while (text.size() < width) text.prepend(QLatin1Char('0'));
  return text;
}

TfrmKorvanedemomain::TfrmKorvanedemomain(QWidget *parent) : QMainWindow(parent) {
  setFont(Vcl::formFont());
  setupUi(this);
  createComponents();
  connectHandlers();
  FormCreate();
}

TfrmKorvanedemomain::~TfrmKorvanedemomain() = default;

// What the form description cannot hold: timers, actions, status-bar
// panels, list columns, key filters and the window's fixed frame.
void TfrmKorvanedemomain::createComponents() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(801, 670);
  if (QScreen *screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());

  Timer_Test_ = makeTimer(this, "Timer_Test_", 50, false);
  Timer_Test_6B = makeTimer(this, "Timer_Test_6B", 50, false);
  Timer_G2_Alarm = makeTimer(this, "Timer_G2_Alarm", 200, true);
  Timer_G2_Read = makeTimer(this, "Timer_G2_Read", 200, false);
  Timer_6B_ReadWrite = makeTimer(this, "Timer_6B_ReadWrite", 200, false);
  Timer1 = makeTimer(this, "Timer1", 20, false);

  ActionList1 = new Vcl::ActionList(this);
  Action_OpenCOM = ActionList1->add(QStringLiteral("Action_OpenCOM"));
  Action_CloseCOM = ActionList1->add(QStringLiteral("Action_CloseCOM"));
  Action_GetReaderInformation = ActionList1->add(QStringLiteral("Action_GetReaderInformation"));
  Action_SetReaderInformation = ActionList1->add(QStringLiteral("Action_SetReaderInformation"));
  Action_SetReaderInformation_0 = ActionList1->add(QStringLiteral("Action_SetReaderInformation_0"));
  Action_OpenCOM->bind(Button2);
  Action_CloseCOM->bind(Button4);
  Action_GetReaderInformation->bind(Button3);
  Action_SetReaderInformation->bind(Button5);
  Action_SetReaderInformation_0->bind(Button1);

  // The channel lists keep one width whatever band they hold: that of the
  // longest entry of all bands.
  for (QComboBox *list : {ComboBox_dminfre, ComboBox_dmaxfre}) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    const QSize text(list->fontMetrics().horizontalAdvance(QStringLiteral("920.125 MHz")),
                     list->fontMetrics().height());
    list->setMinimumWidth(
        list->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, list).width());
  }

  StatusBar1Panels = Vcl::addStatusPanels(StatusBar1, {600, 56, 200});

  // The alarm lamp: a 30-pixel circle in the form's own face.
  QFont lampFont = font();
  lampFont.setPixelSize(30);
  Label_Alarm->setFont(lampFont);

  for (QTableView *list : std::initializer_list<QTableView *>{ListView_EPC, ListView_ID_6B}) {
    list->verticalHeader()->hide();
    // One fixed row height: a long list is laid out without measuring rows.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setDefaultSectionSize(50);
    list->horizontalHeader()->setStretchLastSection(true);
    // Long EPCs that differ only at their end must still look different.
    list->setTextElideMode(Qt::ElideMiddle);
  }

  for (QLineEdit *edit :
       {Edit_CmdComAddr, Edit_NewComAdr, Edit1, Edit_AccessCode1, Edit_DestroyCode,
        Edit_AccessCode2, Edit_WriteData, Edit_WordPtr, Edit_Len, Edit_AccessCode4,
        Edit_AccessCode5, Edit_AccessCode6, Edit_AccessCode3, Edit_WriteEPC, Edit_WriteData_6B,
        Edit_StartAddress_6B, Edit_Len_6B, Edit_Query_StartAddress_6B, Edit_ConditionContent_6B})
    new Vcl::KeyPressFilter(edit, &TfrmKorvanedemomain::Edit_NewComAdrKeyPress);

  for (QAbstractButton *toggle : {SpeedButton_Query, SpeedButton_Read_G2, SpeedButton_CheckAlarm_G2,
                                  SpeedButton_Query_6B, SpeedButton2})
    Vcl::makeToggle(toggle);
  new Vcl::ToggleGroup({SpeedButton_Read_6B, SpeedButton_Write_6B}, this);

  // A reader left in active mode reports for as long as it runs, and a read
  // loop adds a line per tick: each text box keeps the newest lines only.
  for (QPlainTextEdit *memo : {Memo1, Memo_DataShow, Memo_DataShow_6B})
    memo->setMaximumBlockCount(kMemoLineCap);
}

void TfrmKorvanedemomain::connectHandlers() {
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  connectConnection();
  connectReaderInfo();
  connectReaderParameter();
  connectWorkMode();
  connectEpcInventory();
  connectEpcMemory();
  connectEpcLock();
  connectEpcProtection();
  connect6BInventory();
  connect6BData();
}

void TfrmKorvanedemomain::FormCreate() {
  OpenedPortIndex = -1;
  CurComAdr = 0;
  TagErrorCode = -1;
  CurBaudCode = 5;

  InitComList();
  InitReaderList();

  NoAlarm_G2->setChecked(true);
  ActiveReadBusy = false;
  for (QRadioButton *radio : {Byone_6B, Different_6B, RadioButton_band1, RadioButton1, RadioButton4,
                              RadioButton5, RadioButton7, RadioButton10, RadioButton14})
    radio->setChecked(true);

  for (QWidget *control : std::initializer_list<QWidget *>{Button6, Button7, Button8, Button9,
                                                           SpeedButton2, ComboBox5})
    control->setEnabled(false);

  ComboBox_baud->setCurrentIndex(3);

  for (QRadioButton *radio : {P_EPC, DestroyCode, NoProect, NoProect2, C_EPC})
    radio->setChecked(true);

  CloseRequested = false;

  for (QTimer *timer :
       {Timer_Test_, Timer_Test_6B, Timer_G2_Alarm, Timer_G2_Read, Timer_6B_ReadWrite})
    timer->stop();

  showPage(TabSheet_CMD);
  Label_Alarm->hide();

  for (QWidget *control : std::initializer_list<QWidget *>{
           RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10,
           RadioButton11, RadioButton12, RadioButton13, RadioButton14, RadioButton15, Edit1})
    control->setEnabled(false);
}

void TfrmKorvanedemomain::FormCloseQuery(bool &CanClose) {
  CloseRequested = true;
  CanClose = true;
}

void TfrmKorvanedemomain::closeEvent(QCloseEvent *event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose)
    event->accept();
  else
    event->ignore();
}

// Runs only when the operator picks a page; the program's own page changes
// go through showPage.
// Leaving a page stops all of its loops: one left running unseen would go on
// changing tags and write its successes over the shown page's failures in
// the shared status line.
void TfrmKorvanedemomain::PageControl1Change() {
  QWidget *page = PageControl1->currentWidget();
  if (page != TabSheet_EPCC1G2) {
    for (QTimer *timer : {Timer_Test_, Timer_G2_Alarm, Timer_G2_Read}) timer->stop();
    for (QAbstractButton *toggle :
         {SpeedButton_Query, SpeedButton_CheckAlarm_G2, SpeedButton_Read_G2})
      toggle->setChecked(false);
    // The lamp shows what a running watch saw last, and none runs now.
    Label_Alarm->hide();
  }
  if (page != TabSheet_6B) {
    for (QTimer *timer : {Timer_Test_6B, Timer_6B_ReadWrite}) timer->stop();
    for (QAbstractButton *toggle :
         {SpeedButton_Query_6B, SpeedButton_Read_6B, SpeedButton_Write_6B})
      toggle->setChecked(false);
  }
}

void TfrmKorvanedemomain::showPage(QWidget *page) {
  const QSignalBlocker quiet(PageControl1);
  PageControl1->setCurrentWidget(page);
}

void TfrmKorvanedemomain::setStatusText(int panel, const QString &text) {
  StatusBar1Panels[static_cast<size_t>(panel)]->setText(text);
}

void TfrmKorvanedemomain::showStatusLine(const QString &tail) {
  setStatusText(0, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + tail);
}

void TfrmKorvanedemomain::showInformation(const QString &text) {
  Vcl::MessageBox(this, text, QStringLiteral("Information"));
}

void TfrmKorvanedemomain::AddCmdLog(const QString &, const QString &cmdRet, uint8_t cmdResult,
                                    int errorCode) {
  QString detail;
  if (cmdResult != 0) {
    detail = QStringLiteral(" \u201C") + cmdRet + QStringLiteral("\u201D Command Response=0x") +
             hexByteText(cmdResult) + QLatin1Char('(') + ResultCodeText(cmdResult) +
             QLatin1Char(')');
    if (errorCode != -1) {
      detail += QStringLiteral("\r\nErrorCode=0x") + hexByteText(static_cast<uint32_t>(errorCode)) +
                QLatin1Char('(') + TagErrorText(static_cast<uint8_t>(errorCode & 0xFF)) +
                QLatin1Char(')');
      Vcl::MessageBox(this, detail, QStringLiteral("Error Information"));
    }
  }
  TagErrorCode = -1;
  if (cmdResult == 0)
    showStatusLine(QStringLiteral(" \u201C") + cmdRet + QStringLiteral("\u201D : successfully"));
  else
    showStatusLine(detail);
}

// Lets hexadecimal digits and backspace through, lower-case letters turned
// to upper case; anything else becomes the null character and is dropped.
void TfrmKorvanedemomain::Edit_NewComAdrKeyPress(QObject *, QChar &Key) {
  const char16_t code = Key.unicode();
  if (code == 8 || isHexDigit(Key)) {
    if (code >= u'a' && code <= u'f') Key = QChar(static_cast<char16_t>(code - u'a' + u'A'));
  } else {
    Key = QChar();
  }
}
