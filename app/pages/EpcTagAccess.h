// SPDX-License-Identifier: MIT
// What the groups of the page "EPCC1-G2 Test" share: the reader and the
// command log, the EPC list, which of the page's loops runs, and the rules
// that turn the mask, a password and a picked tag into library arguments.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <QString>

#include <cstdint>

#include "ui_EpcMaskGroup.h"

class CommandLog;
class QComboBox;
class QLineEdit;
class Session;
class TagTargets;
namespace Vcl {
class ActionList;
}

class EpcMaskGroup;

class EpcTagAccess : public QObject {
  Q_OBJECT
 public:
  EpcTagAccess(Session &session, CommandLog &log, TagTargets &targets, QObject *parent);

  Session &session() const { return session_; }
  CommandLog &log() const { return log_; }
  TagTargets &targets() const { return targets_; }

  // The loops of the page, as their toggle buttons show them.
  void setQuerying(bool on) { querying_ = on; }
  void setReading(bool on) { reading_ = on; }
  void setWatching(bool on) { watching_ = on; }
  bool open() const;
  bool querying() const { return querying_; }
  bool reading() const { return reading_; }
  bool watching() const { return watching_; }
  bool listed() const;
  // A port is open and no loop runs.
  bool idle() const;
  // Idle, and the list names a tag to work on.
  bool tagReady() const;

  // The group whose mask the tag commands take.
  void useMask(EpcMaskGroup *mask) { mask_ = mask; }
  void switchMaskOff();

  // Target-tag rules.  Each returns false, after its message, when the
  // operation is to be abandoned.
  bool takeMask();
  bool takePassword(const QLineEdit *field,
                    const QString &tooShortMessage =
                        QStringLiteral("Access Password Less Than 8 digit!Please input again!"));
  bool takeTargetTag(const QComboBox *picker, uint8_t &epcLength);
  // The password only, for a loop that checked its length when it started.
  void takePasswordText(const QString &text);

  // The target tag, password and mask that the last rules took.
  static constexpr int kCurEpcSize = 36;
  uint8_t *epc() { return CurEPC; }
  uint8_t *password() { return CurPassword; }
  uint8_t maskAdr() const { return MaskAdr; }
  uint8_t maskLen() const { return MaskLen; }
  uint8_t maskFlag() const { return MaskFlag; }

 private:
  Session &session_;
  CommandLog &log_;
  TagTargets &targets_;
  EpcMaskGroup *mask_ = nullptr;
  bool querying_ = false;
  bool reading_ = false;
  bool watching_ = false;

  uint8_t CurEPC[kCurEpcSize] = {};
  uint8_t CurPassword[4] = {};
  uint8_t MaskAdr = 0;
  uint8_t MaskLen = 0;
  uint8_t MaskFlag = 0;
};

// The mask of the tag commands: off, or an address and a length.
class EpcMaskGroup : public QGroupBox, private Ui::EpcMaskGroup {
  Q_OBJECT
 public:
  EpcMaskGroup(EpcTagAccess &access, QWidget *parent);

  // False after a message when the mask is on and its fields name no mask.
  bool take(uint8_t &flag, uint8_t &address, uint8_t &length);
  void switchOff();

 private:
  EpcTagAccess &access_;
  Vcl::ActionList *ActionList1;
};
