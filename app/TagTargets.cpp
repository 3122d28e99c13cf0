// SPDX-License-Identifier: MIT
#include "TagTargets.h"

#include <QComboBox>
#include <QTableView>

#include "PageHelpers.h"
#include "SightingList.h"

TagTargets::TagTargets(QObject *parent) : QObject(parent) {
  setObjectName(QStringLiteral("TagTargets"));
  // The EPC table has four columns, one more than the 6B table below: the EPC's length.
  epcs_ = new SightingTableModel(
      {SightingTableModel::Column::Number, SightingTableModel::Column::Id,
       SightingTableModel::Column::Length, SightingTableModel::Column::Times},
      this);
  // The picker entries are built over the table model, so EPC pickers draw their list from the
  // same sightings the table shows.
  epcEntries_ = new SightingIdModel(epcs_);
  ids6B_ =
      new SightingTableModel({SightingTableModel::Column::Number, SightingTableModel::Column::Id,
                              SightingTableModel::Column::Times},
                             this);
  idEntries6B_ = new SightingIdModel(ids6B_);
}

void TagTargets::showEpcs(QTableView *view) {
  view->setModel(epcs_);
}

void TagTargets::addEpcPicker(QComboBox *picker) {
  epcPickers_.push_back(picker);
  picker->setModel(epcEntries_);
  // Sized by a 12-byte EPC, not by measuring every entry of a long list.
  picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // 24 characters fit a 12-byte EPC written as two hex digits per byte.
  picker->setMinimumContentsLength(24);
  makeTagPicker(picker, QStringLiteral("EPC"));
}

void TagTargets::showIds6B(QTableView *view) {
  view->setModel(ids6B_);
}

// Only one 6B picker is kept; a later call replaces the earlier one.
void TagTargets::setId6BPicker(QComboBox *picker) {
  idPicker6B_ = picker;
  picker->setModel(idEntries6B_);
  makeTagPicker(picker, QStringLiteral("Tag ID"));
}

void TagTargets::seeEpc(const QString &epc, uint8_t length) {
  epcs_->see(epc, length);
  // Each sighting moves every registered EPC picker back to its first entry.
  for (QComboBox *picker : epcPickers_) picker->setCurrentIndex(0);
}

void TagTargets::seeId6B(const QString &id) {
  ids6B_->see(id);
  // The check is needed because seeId6B can run before setId6BPicker is ever called.
  if (idPicker6B_) idPicker6B_->setCurrentIndex(0);
}

void TagTargets::clearEpcs() {
  epcs_->clear();
}

void TagTargets::clearIds6B() {
  ids6B_->clear();
}

int TagTargets::epcCount() const {
  return epcs_->rowCount();
}
