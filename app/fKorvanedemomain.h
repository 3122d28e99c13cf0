// The main window of the operator program: one form whose handlers hold the
// logic of every page, with the form's fields as the state they share.
// Controls come from the form description (fKorvanedemomain.ui); the
// handlers are split by page and group over several files.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <vector>

#include "Vcl.h"
#include "ui_fKorvanedemomain.h"

class QTimer;

// The port to which every library command goes; the open functions write it.
extern int CurPortIndex;

// Text conversions shared by the pages.
QByteArray getStr(const unsigned char *buffer, int count);
QString getHexStr(const QByteArray &bytes);
void getCharStr(const QString &hexText, unsigned char *buffer);
QString ZeroPadIntStr(int value, int width);

class TfrmKorvanedemomain : public QMainWindow, public Ui::TfrmKorvanedemomain {
  Q_OBJECT
 public:
  explicit TfrmKorvanedemomain(QWidget *parent = nullptr);
  ~TfrmKorvanedemomain() override;

  // Form state shared by all pages.
  bool CloseRequested = false;
  uint8_t CurComAdr = 0;
  bool ComOpened = false;
  int TagErrorCode = 0;
  uint8_t CurBaudCode = 0;
  double CurMinFre = 0;
  double CurMaxFre = 0;
  int CmdResult = 0;
  int OpenedPortIndex = 0;
  bool ActiveReadBusy = false;  // busy flag of the active-mode monitor

  // Non-visual components.
  QTimer *Timer_Test_;
  QTimer *Timer_Test_6B;
  QTimer *Timer_G2_Alarm;
  QTimer *Timer_G2_Read;
  QTimer *Timer_6B_ReadWrite;
  QTimer *Timer1;
  Vcl::ActionList *ActionList1;
  Vcl::Action *Action_OpenCOM;
  Vcl::Action *Action_CloseCOM;
  Vcl::Action *Action_GetReaderInformation;
  Vcl::Action *Action_SetReaderInformation;
  Vcl::Action *Action_SetReaderInformation_0;
  std::vector<Vcl::StatusPanel *> StatusBar1Panels;

  // Shell and command log.
  void FormCreate();
  void FormCloseQuery(bool &CanClose);
  void PageControl1Change();
  void AddCmdLog(const QString &CMD, const QString &cmdRet, uint8_t cmdResult, int errorCode);
  static void Edit_NewComAdrKeyPress(QObject *Sender, QChar &Key);

  // Connection management.
  void InitComList();
  void ComboBox_COMChange();
  void Action_OpenCOMExecute(QObject *Sender);
  void Action_CloseCOMExecute(QObject *Sender);
  void ComboBox_AlreadyOpenCOMCloseUp();
  void RefreshStatus();
  void ClearLastInfo();

  // Reader information, frequency bands and the fixed lists.
  void Action_GetReaderInformationExecute(QObject *Sender);
  void Action_GetReaderInformationUpdate(QObject *Sender);
  void InitReaderList();
  void RadioButton_band1Click();
  void RadioButton_band2Click();
  void RadioButton_band3Click();
  void RadioButton_band4Click();
  void ComboBox_dfreSelect(QObject *Sender);
  void CheckBox_SameFreClick();

  // Reader parameter setting.
  void Action_SetReaderInformationExecute(QObject *Sender);

  // Wiegand and work-mode settings.
  void Button6Click(QObject *Sender);
  void Button7Click(QObject *Sender);
  void Button8Click(QObject *Sender);
  void ComboBox4Change(QObject *Sender);
  void RadioButton5Click(QObject *Sender);
  void RadioButton7Click(QObject *Sender);
  void RadioButton8Click(QObject *Sender);

  // Active-mode data monitor.
  void SpeedButton2Click(QObject *Sender);
  void Timer1Timer(QObject *Sender);
  void Button9Click(QObject *Sender);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void createComponents();
  void connectHandlers();
  void showPage(QWidget *page);
  void setStatusText(int panel, const QString &text);
  void fillBandLists(int band);
  int checkedBand() const;
  void selectBaudOfCode(uint8_t code);
  std::vector<QRadioButton *> memoryAreaButtons() const;
  bool activeModeShown() const;
  void setMemoryAreaEnabled(bool enabled);
  void setActiveModeControlsEnabled(bool enabled);
  void setMonitorButtonsEnabled(bool enabled);
};

// The main window, created at start-up.
extern TfrmKorvanedemomain *frmKorvanedemomain;
