// SPDX-License-Identifier: MIT
#include "SightingList.h"

#include "PageHelpers.h"

int SightingList::append(const QString &id, uint8_t length) {
  // The new row's position is the old size, so appending to 3 rows gives 3; an id already listed
  // would have its index entry replaced by the new row.
  const int position = size();
  rows_.push_back(Row{id, length, 1});
  index_.insert(id, position);
  return position;
}

void SightingList::count(int position) {
  int &times = rows_[static_cast<size_t>(position)].times;
  // A count below 99999 goes up by one, e.g. 5 becomes 6; a count of 99999 becomes 1.
  times = times >= kMaxTimes ? 1 : times + 1;
}

void SightingList::clear() {
  rows_.clear();
  index_.clear();
}

SightingTableModel::SightingTableModel(std::vector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
  // Keeps the last Times column, or -1 when there is none, so see() knows which cell to refresh.
  for (size_t column = 0; column < columns_.size(); ++column)
    if (columns_[column] == Column::Times) timesColumn_ = static_cast<int>(column);
}

bool SightingTableModel::see(const QString &id, uint8_t length) {
  const int found = list_.find(id);
  // A listed id changes only its Times cell; a table without that column signals nothing.
  if (found >= 0) {
    list_.count(found);
    if (timesColumn_ >= 0) {
      const QModelIndex cell = index(found, timesColumn_);
      emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
    return false;
  }
  const int position = list_.size();
  // The insert is bracketed by begin and end so that views, and the id model that forwards these
  // signals, add the same row.
  beginInsertRows({}, position, position);
  list_.append(id, length);
  endInsertRows();
  return true;
}

void SightingTableModel::clear() {
  // An empty list is not reset, so views are not reset for nothing.
  if (list_.size() == 0) return;
  beginResetModel();
  list_.clear();
  endResetModel();
}

int SightingTableModel::rowCount(const QModelIndex &parent) const {
  // A flat table: any valid parent has no rows beneath it.
  return parent.isValid() ? 0 : list_.size();
}

int SightingTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant SightingTableModel::data(const QModelIndex &index, int role) const {
  // Only the display and accessible text roles answer; every other role gives an empty value.
  if (!index.isValid() || index.row() >= list_.size() ||
      (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
    return {};
  const SightingList::Row &row = list_.row(index.row());
  switch (columns_[static_cast<size_t>(index.column())]) {
    case Column::Number:
      // The number is the row's 1-based position, worked out on each call, not stored.
      return QString::number(index.row() + 1);
    case Column::Id:
      return row.id;
    case Column::Length:
      // The length byte is shown in hexadecimal, e.g. 12 as "0C".
      return hexByteText(row.length);
    case Column::Times:
      return QString::number(row.times);
  }
  return {};
}

QVariant SightingTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Any other orientation or role, or a section outside the columns, goes to the base class.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (columns_[static_cast<size_t>(section)]) {
    case Column::Number:
      return QStringLiteral("No.");
    case Column::Id:
      return QStringLiteral("ID");
    case Column::Length:
      return QStringLiteral("EPC Length");
    case Column::Times:
      return QStringLiteral("Times");
  }
  return {};
}

SightingIdModel::SightingIdModel(SightingTableModel *table)
    : QAbstractListModel(table), table_(table) {
  // Forwards the table's insert and reset signals as its own begin and end pairs, so every list
  // that shares it sees the same rows at the same time.
  connect(table, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
  connect(table, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
  connect(table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(table, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
}

int SightingIdModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : table_->list().size();
}

QVariant SightingIdModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return {};
  // Reads the id straight from the table's list each time; this model holds no copy.
  return table_->list().row(index.row()).id;
}
