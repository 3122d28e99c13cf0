// SPDX-License-Identifier: MIT
// The tags seen since a query started, one row each, in the order they were
// first seen, with how often each was seen.  Rows are found through a hash
// index on the tag's text, so an answer costs the same with ten rows or a
// hundred thousand.  No widgets: SightingTableModel and SightingIdModel
// show a list in a table and in drop-down lists.
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

#include "korvane_domain.h"

class SightingList {
 public:
  // The count after this one is 1 again.
  static constexpr int kMaxTimes = 99999;

  struct Row {
    QString id;
    uint8_t length = 0;  // the tag's own length byte, for lists that show it
    int times = 0;
  };

  int size() const { return static_cast<int>(rows_.size()); }
  const Row &row(int position) const { return rows_[static_cast<size_t>(position)]; }
  int find(const QString &id) const { return index_.value(id, -1); }

  // Adds a row for an id not yet listed; returns its position.
  int append(const QString &id, uint8_t length);
  // One more sighting of a listed row.
  void count(int position);
  void clear();

 private:
  std::vector<Row> rows_;
  QHash<QString, int> index_;
};

// The EPC record walk of inventory answers is shared with the other tools.
using korvane::domain::EpcRecord;
using korvane::domain::forEachEpcRecord;

// A list as a table.  Each sighting changes only the cells whose text
// changes: a new row, or the "Times" cell of a listed one.
class SightingTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum class Column { Number, Id, Length, Times };

  SightingTableModel(std::vector<Column> columns, QObject *parent = nullptr);

  const SightingList &list() const { return list_; }
  // One sighting of `id`: a new row, or one more for its row.  Returns true
  // for a new row.
  bool see(const QString &id, uint8_t length = 0);
  void clear();

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<Column> columns_;
  int timesColumn_ = -1;
  SightingList list_;
};

// The ids of a list, in its order, as the entries of drop-down lists; any
// number of lists can share it.
class SightingIdModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit SightingIdModel(SightingTableModel *table);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 private:
  SightingTableModel *table_;
};
