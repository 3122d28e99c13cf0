// SPDX-License-Identifier: MIT
// The operator program's real window against simulated readers on
// pseudo-terminals: each test gets a fresh port folder, a fresh form and the
// progress window; message boxes are recorded and answered by the test.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

#include "Korvane.h"
#include "Reader.h"
#include "Simulator.h"
#include "fKorvanedemomain.h"
#include "fKvprogress.h"

namespace korvane::apptest {

using sim::Bytes;

struct ShownMessage {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

class FormTest : public QObject {
  Q_OBJECT
 protected:
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<TfrmKorvanedemomain> form;
  std::vector<ShownMessage> messages;
  std::deque<QMessageBox::StandardButton> answers;  // default: OK

  // Lets the event loop go idle, so that idle-time updates run.
  static void idle(int ms = 30) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  sim::SimulatedPort &attachReader(int com, sim::ReaderConfig config = {}) {
    return simulator->attach(com, std::make_shared<sim::Reader>(config));
  }

  void click(QAbstractButton *button) {
    // Check boxes and radio buttons take clicks on their mark and text only.
    const bool marked = qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      marked ? QPoint(6, button->height() / 2) : button->rect().center());
    idle();
  }

  // The operator opens the list, moves to the entry and takes it with Enter.
  void chooseEntry(QComboBox *list, int index) {
    list->showPopup();
    QAbstractItemView *view = list->view();
    view->setCurrentIndex(list->model()->index(index, list->modelColumn(), list->rootModelIndex()));
    QTest::keyClick(view, Qt::Key_Return);
    idle();
  }

  void choosePage(QWidget *page) {
    QTabBar *tabs = form->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(form->PageControl1->indexOf(page)).center());
    idle();
  }

  // Chooses a numbered port ("COM5") or " AUTO" (0) and presses "Open COM Port".
  void openPort(int com) {
    if (form->ComboBox_COM->currentIndex() != com) chooseEntry(form->ComboBox_COM, com);
    click(form->Button2);
  }

  QString panel(int index) const {
    return form->StatusBar1Panels[static_cast<size_t>(index)]->text();
  }

  // A status line: the time, then exactly `tail`.
  static bool isStatusLine(const QString &line, const QString &tail) {
    return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d") +
                              QRegularExpression::escape(tail) + QLatin1Char('$'))
        .match(line)
        .hasMatch();
  }

  QStringList messageTexts() const {
    QStringList texts;
    for (const ShownMessage &message : messages) texts << message.text;
    return texts;
  }

  static QStringList entries(const QComboBox *list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
  }

  // The request as the library frames it: Len, Adr, Cmd, data, CRC.
  static Bytes request(uint8_t address, uint8_t command, Bytes data = {}) {
    return sim::requestFrame(address, command, data);
  }

 private slots:
  void init() {
    simulator = std::make_unique<sim::Simulator>();
    simulator->exportPortDir();
    CurPortIndex = 0;
    messages.clear();
    answers.clear();
    Vcl::setMessageBoxAnswerer([this](QMessageBox &box) {
      messages.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons()});
      if (answers.empty()) return QMessageBox::Ok;
      const QMessageBox::StandardButton answer = answers.front();
      answers.pop_front();
      return answer;
    });
    frmKvProgress = new TfrmKvProgress;
    form = std::make_unique<TfrmKorvanedemomain>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    idle();
  }

  void cleanup() {
    CloseComPort();
    form.reset();
    delete frmKvProgress;
    frmKvProgress = nullptr;
    Vcl::setMessageBoxAnswerer({});
    simulator.reset();
  }
};

}  // namespace korvane::apptest
