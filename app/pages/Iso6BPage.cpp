// SPDX-License-Identifier: MIT
// The page's parts that the form description cannot hold, its state at
// start-up, and what leaving it stops.
#include "Iso6BPage.h"

#include <QHeaderView>
#include <QPlainTextEdit>

#include "CommandLog.h"
#include "LoopTimer.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"
#include "Vcl.h"

Iso6BPage::Iso6BPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets)
    : Page(tabs), session_(session), log_(log), targets_(targets) {
  setupUi(this);

  Timer_Test_6B = new LoopTimer(this, "Timer_Test_6B", 50, [this] { inventoryTick(); });
  Timer_6B_ReadWrite = new LoopTimer(this, "Timer_6B_ReadWrite", 200, [this] { readWriteTick(); });
  ActionList1 = new Vcl::ActionList(this);

  ListView_ID_6B->verticalHeader()->hide();
  // One fixed row height: a long list is laid out without measuring rows.
  ListView_ID_6B->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView_ID_6B->verticalHeader()->setDefaultSectionSize(ListView_ID_6B->fontMetrics().height() +
                                                          6);
  ListView_ID_6B->horizontalHeader()->setDefaultSectionSize(50);
  ListView_ID_6B->horizontalHeader()->setStretchLastSection(true);
  ListView_ID_6B->setTextElideMode(Qt::ElideMiddle);

  for (QLineEdit *edit : {Edit_WriteData_6B, Edit_StartAddress_6B, Edit_Len_6B,
                          Edit_Query_StartAddress_6B, Edit_ConditionContent_6B})
    filterHexKeys(edit);
  Vcl::makeToggle(SpeedButton_Query_6B);
  new Vcl::ToggleGroup({SpeedButton_Read_6B, SpeedButton_Write_6B}, this);
  // A read loop adds a line per tick: the box keeps the newest lines only.
  Memo_DataShow_6B->setMaximumBlockCount(CommandLog::kMemoLineCap);

  connect6BInventory();
  connect6BData();
  setDefaults();
  connect(&session_, &Session::closed, this, &Iso6BPage::stopLoops);
}

Iso6BPage::~Iso6BPage() = default;

namespace {

void fillNumbered(QComboBox *list, int from, int to, int step, const QString &unit) {
  for (int n = from; n <= to; n += step) list->addItem(QString::number(n) + unit);
}

}  // namespace

void Iso6BPage::setDefaults() {
  fillNumbered(ComboBox_IntervalTime_6B, 40, 300, 10, QStringLiteral("ms"));
  ComboBox_IntervalTime_6B->setCurrentIndex(1);
  for (QRadioButton *radio : {Byone_6B, Different_6B}) radio->setChecked(true);
}

void Iso6BPage::left() {
  stopLoops();
}

void Iso6BPage::stopLoops() {
  for (QTimer *timer : {Timer_Test_6B, Timer_6B_ReadWrite}) timer->stop();
  for (QAbstractButton *toggle : {SpeedButton_Query_6B, SpeedButton_Read_6B, SpeedButton_Write_6B})
    toggle->setChecked(false);
}
