// SPDX-License-Identifier: MIT
// The tags the tag pages have seen: the EPC list and the 6B ID list, each
// with the entries of the pickers through which the groups name their tag.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QTableView;
class SightingIdModel;
class SightingTableModel;

class TagTargets : public QObject {
  Q_OBJECT
 public:
  explicit TagTargets(QObject *parent = nullptr);

  // Shows the list in `view`, and its tags in a picker.
  void showEpcs(QTableView *view);
  void addEpcPicker(QComboBox *picker);
  void showIds6B(QTableView *view);
  void setId6BPicker(QComboBox *picker);

  // One sighting: its row counts up, or a new row and entry; every picker
  // shows the first entry.
  void seeEpc(const QString &epc, uint8_t length);
  void seeId6B(const QString &id);
  void clearEpcs();  // and with them the pickers' entries
  void clearIds6B();
  int epcCount() const;

 private:
  SightingTableModel *epcs_;
  SightingIdModel *epcEntries_;
  std::vector<QComboBox *> epcPickers_;
  SightingTableModel *ids6B_;
  SightingIdModel *idEntries6B_;
  QComboBox *idPicker6B_ = nullptr;
};
