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
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

#include "CommandLog.h"
#include "Korvane.h"
#include "LoopTimer.h"
#include "MainWindow.h"
#include "Reader.h"
#include "Session.h"
#include "Simulator.h"
#include "Vcl.h"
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
  std::unique_ptr<MainWindow> form;
  std::vector<ShownMessage> messages;
  std::deque<QMessageBox::StandardButton> answers;  // default: OK
  // An answer by the Enter key: the box's default button.
  static constexpr QMessageBox::StandardButton kPressEnter = QMessageBox::Default;

  // Lets the event loop go idle, so that idle-time updates run.
  static void idle(int ms = 30) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // The window's widgets and timers, found by object name.
  template <typename T>
  T *named(const QString &name) const {
    auto *found = form->findChild<T *>(name);
    if (!found) qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
  }
  QPushButton *pushButton(const QString &name) const { return named<QPushButton>(name); }
  QRadioButton *radio(const QString &name) const { return named<QRadioButton>(name); }
  QCheckBox *checkBox(const QString &name) const { return named<QCheckBox>(name); }
  QComboBox *combo(const QString &name) const { return named<QComboBox>(name); }
  QLineEdit *edit(const QString &name) const { return named<QLineEdit>(name); }
  QTableView *table(const QString &name) const { return named<QTableView>(name); }
  QPlainTextEdit *memo(const QString &name) const { return named<QPlainTextEdit>(name); }
  QLabel *label(const QString &name) const { return named<QLabel>(name); }
  QGroupBox *group(const QString &name) const { return named<QGroupBox>(name); }
  QWidget *widget(const QString &name) const { return named<QWidget>(name); }
  QScrollArea *scrollArea(const QString &name) const { return named<QScrollArea>(name); }
  QTimer *timer(const QString &name) const { return named<QTimer>(name); }
  LoopTimer *loop(const QString &name) const { return named<LoopTimer>(name); }
  QTabWidget *tabs() const { return named<QTabWidget>(QStringLiteral("PageControl1")); }

  // The shared concerns of the window.
  Session *session() const { return named<Session>(QStringLiteral("Session")); }
  CommandLog *cmdLog() const { return named<CommandLog>(QStringLiteral("CommandLog")); }
  // The small window of a parameter write, a window of its own.
  static TfrmKvProgress *progressWindow() {
    for (QWidget *window : QApplication::topLevelWidgets())
      if (auto *progress = qobject_cast<TfrmKvProgress *>(window)) return progress;
    qFatal("no progress window");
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
    QTabBar *bar = tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs()->indexOf(page)).center());
    idle();
  }

  // Chooses a numbered port ("COM5") or " AUTO" (0) and presses "Open COM Port".
  void openPort(int com) {
    if (combo("ComboBox_COM")->currentIndex() != com) chooseEntry(combo("ComboBox_COM"), com);
    click(pushButton("Button2"));
  }

  QString panel(int index) const { return cmdLog()->statusText(index); }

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
    messages.clear();
    answers.clear();
    Vcl::setMessageBoxAnswerer([this](QMessageBox &box) {
      messages.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons()});
      if (answers.empty()) return QMessageBox::Ok;
      const QMessageBox::StandardButton answer = answers.front();
      answers.pop_front();
      if (answer == kPressEnter) {
        QTest::keyClick(&box, Qt::Key_Return);
        return box.standardButton(box.clickedButton());
      }
      return answer;
    });
    form = std::make_unique<MainWindow>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    idle();
  }

  void cleanup() {
    CloseComPort();
    form.reset();
    Vcl::setMessageBoxAnswerer({});
    simulator.reset();
  }
};

}  // namespace korvane::apptest
