// SPDX-License-Identifier: MIT
// The page's parts that the form description cannot hold, its state at
// start-up, and what leaving it stops.
#include "EpcPage.h"

#include <QHeaderView>
#include <QPlainTextEdit>

#include "CommandLog.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "TagTargets.h"
#include "Vcl.h"

namespace {

void fillNumbered(QComboBox *list, int from, int to, int step, const QString &unit) {
  for (int n = from; n <= to; n += step) list->addItem(QString::number(n) + unit);
}

}  // namespace

EpcPage::EpcPage(QWidget *parent, Session &session, CommandLog &log, TagTargets &targets)
    : Page(parent), session_(session), log_(log), targets_(targets) {
  setupUi(this);

  Timer_Test_ = new LoopTimer(this, "Timer_Test_", 50, [this] { inventoryTick(); });
  Timer_G2_Alarm = new LoopTimer(this, "Timer_G2_Alarm", 200, [this] { alarmTick(); });
  Timer_G2_Read = new LoopTimer(this, "Timer_G2_Read", 200, [this] { readTick(); });
  ActionList1 = new Vcl::ActionList(this);

  // The alarm lamp: a 30-pixel circle in the window's own face.
  QFont lampFont = font();
  lampFont.setPixelSize(30);
  Label_Alarm->setFont(lampFont);

  ListView_EPC->verticalHeader()->hide();
  // One fixed row height: a long list is laid out without measuring rows.
  ListView_EPC->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView_EPC->verticalHeader()->setDefaultSectionSize(ListView_EPC->fontMetrics().height() + 6);
  ListView_EPC->horizontalHeader()->setDefaultSectionSize(50);
  ListView_EPC->horizontalHeader()->setStretchLastSection(true);
  // Long EPCs that differ only at their end must still look different.
  ListView_EPC->setTextElideMode(Qt::ElideMiddle);

  for (QLineEdit *edit : {Edit_AccessCode1, Edit_DestroyCode, Edit_AccessCode2, Edit_WriteData,
                          Edit_WordPtr, Edit_Len, Edit_AccessCode4, Edit_AccessCode5,
                          Edit_AccessCode6, Edit_AccessCode3, Edit_WriteEPC})
    filterHexKeys(edit);
  for (QAbstractButton *toggle :
       {SpeedButton_Query, SpeedButton_Read_G2, SpeedButton_CheckAlarm_G2})
    Vcl::makeToggle(toggle);
  // A read loop adds a line per tick: the box keeps the newest lines only.
  Memo_DataShow->setMaximumBlockCount(CommandLog::kMemoLineCap);

  connectEpcInventory();
  connectEpcMemory();
  connectEpcLock();
  connectEpcProtection();
  setDefaults();
}

EpcPage::~EpcPage() = default;

void EpcPage::setDefaults() {
  fillNumbered(ComboBox_IntervalTime, 40, 300, 10, QStringLiteral("ms"));
  ComboBox_IntervalTime->setCurrentIndex(1);
  for (int k = 0; k <= 6; ++k)
    ComboBox_BlockNum->addItem(QStringLiteral("%1and%2").arg(2 * k).arg(2 * k + 1));
  ComboBox_BlockNum->setCurrentIndex(0);
  NoAlarm_G2->setChecked(true);
  for (QRadioButton *radio : {P_EPC, DestroyCode, NoProect, NoProect2, C_EPC})
    radio->setChecked(true);
  Label_Alarm->hide();
}

void EpcPage::left() {
  for (QTimer *timer : {Timer_Test_, Timer_G2_Alarm, Timer_G2_Read}) timer->stop();
  for (QAbstractButton *toggle :
       {SpeedButton_Query, SpeedButton_CheckAlarm_G2, SpeedButton_Read_G2})
    toggle->setChecked(false);
  // The lamp shows what a running watch saw last, and none runs now.
  Label_Alarm->hide();
}
