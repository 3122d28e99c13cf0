// SPDX-License-Identifier: MIT
// Page "Reader Parameter": opening and closing ports, what the reader
// reports, writing its parameters, the Wiegand and work-mode settings and
// the monitor of what a reader in active mode sends by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Page.h"
#include "ui_ReaderPage.h"

class CommandLog;
class LoopTimer;
class QTabWidget;
class Session;
class TfrmKvProgress;
namespace Vcl {
class Action;
class ActionList;
}  // namespace Vcl

class ReaderPage : public Page, private Ui::ReaderPage {
  Q_OBJECT
 public:
  ReaderPage(QTabWidget *tabs, Session &session, CommandLog &log);
  ~ReaderPage() override;

 private:
  Session &session_;
  CommandLog &log_;
  // The window that shows how far a parameter write has come.
  std::unique_ptr<TfrmKvProgress> progress_;
  int CmdResult = 0;
  double CurMinFre = 0;
  double CurMaxFre = 0;
  LoopTimer *Timer1;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_OpenCOM;
  Vcl::Action *Action_CloseCOM;
  Vcl::Action *Action_GetReaderInformation;
  Vcl::Action *Action_SetReaderInformation;
  Vcl::Action *Action_SetReaderInformation_0;

  void setDefaults();

  // Connection management.
  void connectConnection();
  void InitComList();
  void ComboBox_COMChange();
  void Action_OpenCOMExecute(QObject *Sender);
  void Action_CloseCOMExecute(QObject *Sender);
  void ComboBox_AlreadyOpenCOMCloseUp();
  void RefreshStatus();
  void ClearLastInfo();
  void selectBaudOfCode(uint8_t code);

  // Reader information, frequency bands and the page's fixed lists.
  void connectReaderInfo();
  void Action_GetReaderInformationExecute(QObject *Sender);
  void Action_GetReaderInformationUpdate(QObject *Sender);
  void InitReaderList();
  void fillBandLists(int band);
  int checkedBand() const;
  void ComboBox_dfreSelect(QObject *Sender);
  void CheckBox_SameFreClick();

  // Reader parameter setting.
  void connectReaderParameter();
  void Action_SetReaderInformationExecute(QObject *Sender);

  // Wiegand and work-mode settings.
  void connectWorkMode();
  void setWiegandParameter();
  void setWorkMode();
  void getWorkModeParameter();
  void workModeChosen();
  void protocolClicked();
  void serialOutputClicked();
  void wiegandOutputClicked();
  std::vector<QRadioButton *> memoryAreaButtons() const;
  bool activeModeShown() const;
  void setMemoryAreaEnabled(bool enabled);
  void setActiveModeControlsEnabled(bool enabled);
  void setMonitorButtonsEnabled(bool enabled);

  // Active-mode data monitor.
  void monitorToggled();
  void readActiveModeData();
};
