// SPDX-License-Identifier: MIT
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
class SightingIdModel;
class SightingTableModel;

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

  // EPC C1G2 page: the target tag, password and mask of the current
  // operation, and the busy flags of its three loops.
  static constexpr int kCurEpcSize = 36;
  bool InventoryG2Busy = false;
  bool ReadG2Busy = false;
  bool AlarmCheckBusy = false;
  uint8_t CurEPC[kCurEpcSize] = {};
  uint8_t CurPassword[4] = {};
  uint8_t MaskAdr = 0;
  uint8_t MaskLen = 0;
  uint8_t MaskFlag = 0;
  // The list of EPCs, and its EPC column as the entries of the six pickers.
  SightingTableModel *EpcList = nullptr;
  SightingIdModel *EpcPickerEntries = nullptr;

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
  Vcl::Action *Action_OpenTestMode;
  Vcl::Action *Action_Inventory;
  Vcl::Action *Action_SetProtectState;
  Vcl::Action *Action_ShowOrChangeData_write;
  Vcl::Action *Action_ShowOrChangeData_BlockErase;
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

  // EPC C1G2 page: inventory, the EPC list and pickers, enabling rules.
  void Action_OpenTestModeExecute(QObject *Sender);
  void Timer_Test_Timer(QObject *Sender);
  void Action_InventoryExecute(QObject *Sender);
  void ComboBox_IntervalTimeChange(QObject *Sender);
  void Action_SetProtectStateUpdate(QObject *Sender);

  // EPC C1G2 page: reading, writing, block writing and block erasing.
  void SpeedButton_Read_G2Click(QObject *Sender);
  void Timer_G2_ReadTimer(QObject *Sender);
  void Action_ShowOrChangeDataExecute(QObject *Sender);
  void Button_writeblockClick(QObject *Sender);
  void Button16Click(QObject *Sender);

  // EPC C1G2 page: lock, kill, EPC writing, user-block lock
  // (fKorvanedemomain_EpcLock.cpp).
  Vcl::Action *Action_DestroyCard = nullptr;
  Vcl::Action *Action_WriteEPC_G2 = nullptr;
  Vcl::Action *Action_LockUserBlock_G2 = nullptr;
  void Action_SetProtectStateExecute(QObject *Sender);
  void Action_DestroyCardExecute(QObject *Sender);
  void Action_WriteEPC_G2Execute(QObject *Sender);
  void Action_LockUserBlock_G2Execute(QObject *Sender);

  // EPC C1G2 page: read protection and the EAS alarm
  // (fKorvanedemomain_EpcProtection.cpp).
  Vcl::Action *Action_SetReadProtect_G2 = nullptr;
  Vcl::Action *Action_SetMultiReadProtect_G2 = nullptr;
  Vcl::Action *Action_RemoveReadProtect_G2 = nullptr;
  Vcl::Action *Action_CheckReadProtected_G2 = nullptr;
  Vcl::Action *Action_SetEASAlarm_G2 = nullptr;
  void Action_SetReadProtect_G2Execute(QObject *Sender);
  void Action_SetMultiReadProtect_G2Execute(QObject *Sender);
  void Action_RemoveReadProtect_G2Execute(QObject *Sender);
  void Action_CheckReadProtected_G2Execute(QObject *Sender);
  void Action_SetEASAlarm_G2Execute(QObject *Sender);
  void Action_CheckEASAlarm_G2Execute(QObject *Sender);
  void Timer_G2_AlarmTimer(QObject *Sender);

  // 18000-6B page: inventory and the ID list (fKorvanedemomain_6BInventory.cpp).
  bool Inventory6BBusy = false;
  // The ID list, and its ID column as the entries of ComboBox_ID1_6B.
  SightingTableModel *IdList6B = nullptr;
  SightingIdModel *IdEntries6B = nullptr;
  Vcl::Action *Action_Query_6B = nullptr;
  void Action_Query_6BExecute(QObject *Sender);
  void Timer_G2_Timer(QObject *Sender);
  void Action_Inventory_6BExecute();
  void ComboBox_IntervalTime_6BChange(QObject *Sender);

  // 18000-6B page: data access and byte locks (fKorvanedemomain_6BData.cpp).
  static constexpr int kCurId6BSize = 8;
  uint8_t CurID6B[kCurId6BSize] = {};
  bool ReadWrite6BBusy = false;
  Vcl::Action *Action_LockByte_6B = nullptr;
  Vcl::Action *Action_CheckLock_6B = nullptr;
  void SpeedButton_ReadWrite_6BClick(QObject *Sender);
  void Timer_6B_ReadWriteTimer(QObject *Sender);
  void Action_LockByte_6BExecute(QObject *Sender);
  void Action_CheckLock_6BExecute(QObject *Sender);
  void Button22Click(QObject *Sender);
  void Action_CheckLock_6BUpdate(QObject *Sender);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void createComponents();
  void connectHandlers();
  // Each page file wires its own handlers.
  void connectConnection();
  void connectReaderInfo();
  void connectReaderParameter();
  void connectWorkMode();
  void connectEpcInventory();
  void connectEpcMemory();
  void connectEpcLock();
  void connectEpcProtection();
  void connect6BInventory();
  void connect6BData();

  // 18000-6B page, query: the condition as inventory2_6B takes it, read
  // from the condition group; false after a message when it cannot be sent.
  struct QueryCondition6B {
    uint8_t condition = 0;
    uint8_t startAddress = 0;
    uint8_t mask = 0;
    uint8_t content[8] = {};
  };
  bool takeQueryCondition6B(QueryCondition6B &query);
  void enterId6B(const QString &id);
  void setQueryControls6BEnabled(bool reading, bool writing);
  // 18000-6B page, data access: the values taken from its fields.
  void takeCurID6B();
  bool takeReadLength6B(uint8_t &length);
  bool takeByteAddress6B(uint8_t &address);

  // The status line: the time, then `tail`.
  void showStatusLine(const QString &tail);
  void showInformation(const QString &text);

  // One tick of a repeating loop.  A tick that comes while the previous one
  // of the same loop still runs (a message box inside it runs a nested
  // event loop) does nothing; the busy flag is cleared however the tick
  // ends, and then the window closes if the operator asked for it.
  template <typename Tick>
  void runLoopTick(bool &busy, Tick &&tick) {
    if (busy) return;
    busy = true;
    struct Done {
      TfrmKorvanedemomain *form;
      bool &busy;
      ~Done() {
        busy = false;
        if (form->CloseRequested) form->close();
      }
    } done{this, busy};
    tick();
  }

  // Target-tag rules of the EPC C1G2 page.  Each returns false, after its
  // message, when the operation is to be abandoned.
  bool takeMask();
  bool takePassword(const QLineEdit *field,
                    const QString &tooShortMessage =
                        QStringLiteral("Access Password Less Than 8 digit!Please input again!"));
  bool takeTargetTag(const QComboBox *picker, uint8_t &epcLength);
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
  void readActiveModeData();
  // What write, block write and block erase take from the fields.
  struct MemoryAccess {
    uint8_t epcLength = 0;
    uint8_t wordPtr = 0;
    uint8_t bank = 0;
  };
  uint8_t checkedBankCode() const;
  bool prepareMemoryAccess(MemoryAccess &access);
  bool takeWordCount(uint8_t &count);
  void stopReadingG2();
  void writeWords(bool asBlock);
};

// The main window, created at start-up.
extern TfrmKorvanedemomain *frmKorvanedemomain;
