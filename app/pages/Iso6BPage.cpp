// SPDX-License-Identifier: MIT
#include "Iso6BPage.h"

#include <QHeaderView>

#include "Iso6BData.h"
#include "Iso6BInventory.h"
#include "Iso6BTagAccess.h"
#include "PageHelpers.h"
#include "Session.h"
#include "TagTargets.h"

Iso6BPage::Iso6BPage(QTabWidget *tabs, Session &session, CommandLog &log, TagTargets &targets)
    : Page(tabs) {
  setupUi(this);
  // The page is the parent and so owns the shared state; the groups below hold it by reference.
  access_ = new Iso6BTagAccess(session, log, targets, this);

  ListView_ID_6B->verticalHeader()->hide();
  // One fixed row height: a long list is laid out without measuring rows.
  ListView_ID_6B->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Six pixels above the font height give each row its fixed size.
  ListView_ID_6B->verticalHeader()->setDefaultSectionSize(ListView_ID_6B->fontMetrics().height() +
                                                          6);
  ListView_ID_6B->horizontalHeader()->setDefaultSectionSize(50);
  ListView_ID_6B->horizontalHeader()->setStretchLastSection(true);
  ListView_ID_6B->setTextElideMode(Qt::ElideMiddle);
  targets.showIds6B(ListView_ID_6B);
  ListView_ID_6B->setColumnWidth(1, 200);
  ListView_ID_6B->setAccessibleName(GroupBox12->title());

  QWidget *sheet = TabSheet_6B_Contents;
  inventory_ = new Iso6BInventoryGroup(*access_, sheet);
  Iso6BQueryColumn->insertWidget(0, inventory_);
  // The condition group registers itself with access_ here; a query by condition reads it through
  // takeQueryCondition6B.
  auto *condition = new Iso6BConditionGroup(*access_, sheet);
  Iso6BQueryColumn->insertWidget(1, condition);
  data_ = new Iso6BDataGroup(*access_, sheet);
  // The data group takes row 1 across both columns of the sheet.
  Iso6BSheet->addWidget(data_, 1, 0, 1, 2);
  // The operator tabs from the query groups to the list, then to the data.
  tabAfter(condition, ListView_ID_6B);

  connect(&session, &Session::closed, this, &Iso6BPage::stopLoops);
}

Iso6BPage::~Iso6BPage() = default;

void Iso6BPage::left() {
  stopLoops();
}

void Iso6BPage::stopLoops() {
  // Each stop unchecks its toggles, which clears the shared loop flags as well.
  inventory_->stop();
  data_->stop();
}
