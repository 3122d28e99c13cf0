// SPDX-License-Identifier: MIT
// The page's parts that the form description cannot hold, and its state
// at start-up.
#include "ReaderPage.h"

#include <QPlainTextEdit>
#include <QStyleOptionComboBox>

#include "CommandLog.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "Vcl.h"
#include "fKvprogress.h"

ReaderPage::ReaderPage(QTabWidget *tabs, Session &session, CommandLog &log)
    : Page(tabs), session_(session), log_(log), progress_(std::make_unique<TfrmKvProgress>()) {
  setupUi(this);

  Timer1 = new LoopTimer(this, "Timer1", 20, [this] { readActiveModeData(); });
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
  for (QLineEdit *edit : {Edit_CmdComAddr, Edit_NewComAdr, Edit1}) filterHexKeys(edit);
  Vcl::makeToggle(SpeedButton2);
  // A reader left in active mode reports for as long as it runs: the box
  // keeps the newest lines only.
  Memo1->setMaximumBlockCount(CommandLog::kMemoLineCap);

  connectConnection();
  connectReaderInfo();
  connectReaderParameter();
  connectWorkMode();
  setDefaults();
}

ReaderPage::~ReaderPage() = default;

void ReaderPage::setDefaults() {
  InitComList();
  InitReaderList();
  for (QRadioButton *radio : {RadioButton_band1, RadioButton1, RadioButton4, RadioButton5,
                              RadioButton7, RadioButton10, RadioButton14})
    radio->setChecked(true);
  for (QWidget *control : std::initializer_list<QWidget *>{Button6, Button7, Button8, Button9,
                                                           SpeedButton2, ComboBox5})
    control->setEnabled(false);
  ComboBox_baud->setCurrentIndex(3);
  for (QWidget *control : std::initializer_list<QWidget *>{
           RadioButton5, RadioButton6, RadioButton7, RadioButton8, RadioButton9, RadioButton10,
           RadioButton11, RadioButton12, RadioButton13, RadioButton14, RadioButton15, Edit1})
    control->setEnabled(false);
}
