// SPDX-License-Identifier: MIT
// What the groups of the page "18000-6B Test" share: the reader and the
// command log, the ID list, which of the page's loops runs, and the
// condition that a query by condition sends.
#pragma once

#include <QGroupBox>
#include <QObject>

#include <cstdint>

#include "ui_Iso6BConditionGroup.h"

class CommandLog;
class Iso6BConditionGroup;
class Session;
class TagTargets;
namespace Vcl {
class ActionList;
}

// The condition as inventory2_6B takes it.
struct QueryCondition6B {
  uint8_t condition = 0;
  uint8_t startAddress = 0;
  uint8_t mask = 0;
  uint8_t content[8] = {};
};

class Iso6BTagAccess : public QObject {
  Q_OBJECT
 public:
  Iso6BTagAccess(Session &session, CommandLog &log, TagTargets &targets, QObject *parent);

  Session &session() const { return session_; }
  CommandLog &log() const { return log_; }
  TagTargets &targets() const { return targets_; }

  // The loops of the page and the kind of query, as their buttons show them.
  void setQuerying(bool on) { querying_ = on; }
  void setReading(bool on) { reading_ = on; }
  void setWriting(bool on) { writing_ = on; }
  void setByCondition(bool on) { byCondition_ = on; }
  bool open() const;
  bool querying() const { return querying_; }
  bool reading() const { return reading_; }
  bool writing() const { return writing_; }
  bool byCondition() const { return byCondition_; }

  // The group that holds the condition; false after a message when the
  // condition cannot be sent.
  void useCondition(Iso6BConditionGroup *condition) { condition_ = condition; }
  bool takeQueryCondition6B(QueryCondition6B &query);

 private:
  Session &session_;
  CommandLog &log_;
  TagTargets &targets_;
  Iso6BConditionGroup *condition_ = nullptr;
  bool querying_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool byCondition_ = false;
};

// Group "Query Tags by Condition".
class Iso6BConditionGroup : public QGroupBox, private Ui::Iso6BConditionGroup {
  Q_OBJECT
 public:
  Iso6BConditionGroup(Iso6BTagAccess &access, QWidget *parent);

  bool take(QueryCondition6B &query);

 private:
  Iso6BTagAccess &access_;
  Vcl::ActionList *ActionList1;
};
