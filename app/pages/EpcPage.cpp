// SPDX-License-Identifier: MIT
#include "EpcPage.h"

#include <QHeaderView>

#include "EpcInventory.h"
#include "EpcLock.h"
#include "EpcMemory.h"
#include "EpcProtection.h"
#include "EpcTagAccess.h"
#include "Session.h"
#include "TagTargets.h"

EpcPage::EpcPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets)
    : Page(tabs) {
  setupUi(this);
  // Created once and shared by reference with every group, so mask, password and target state set
  // in one group hold for the others.
  access_ = new EpcTagAccess(session, log, targets, this);

  ListView_EPC->verticalHeader()->hide();
  // One fixed row height: a long list is laid out without measuring rows.
  ListView_EPC->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 6 pixels.
  ListView_EPC->verticalHeader()->setDefaultSectionSize(ListView_EPC->fontMetrics().height() + 6);
  ListView_EPC->horizontalHeader()->setDefaultSectionSize(50);
  ListView_EPC->horizontalHeader()->setStretchLastSection(true);
  // Long EPCs that differ only at their end must still look different.
  ListView_EPC->setTextElideMode(Qt::ElideMiddle);
  targets.showEpcs(ListView_EPC);
  ListView_EPC->setAccessibleName(GroupBox11->title());
  ListView_EPC->setColumnWidth(1, 280);
  ListView_EPC->setColumnWidth(2, 70);

  // Created in the order the operator tabs through them.
  QWidget *sheet = TabSheet_EPCC1G2_Contents;
  // Only the groups with loops are kept, because stopLoops needs them; the others are left to
  // their Qt parent.
  memory_ = new EpcMemoryGroup(*access_, sheet);
  EpcMemoryColumn->insertWidget(0, memory_);
  EpcMemoryColumn->insertWidget(1, new EpcWriteEpcGroup(*access_, sheet));
  EpcProtectColumn->insertWidget(0, new EpcMaskGroup(*access_, sheet));
  EpcProtectColumn->insertWidget(1, new EpcProtectGroup(*access_, sheet));
  inventory_ = new EpcInventoryGroup(*access_, sheet);
  EpcRightColumn->insertWidget(0, inventory_);
  EpcRightColumn->insertWidget(1, new EpcKillGroup(*access_, sheet));
  EpcRightColumn->insertWidget(2, new EpcUserBlockGroup(*access_, sheet));
  EpcRightColumn->insertWidget(3, new EpcReadProtectGroup(*access_, sheet));
  alarm_ = new EpcAlarmGroup(*access_, sheet);
  EpcRightColumn->insertWidget(4, alarm_);

  // A closed session stops every loop, the same as leaving the page.
  connect(&session, &Session::closed, this, &EpcPage::stopLoops);
}

EpcPage::~EpcPage() = default;

void EpcPage::left() {
  stopLoops();
}

void EpcPage::stopLoops() {
  // Each stop lowers its toggle button from code, which clears the shared state without a status
  // line.
  inventory_->stop();
  alarm_->stop();
  memory_->stop();
}
