// SPDX-License-Identifier: MIT
// Renders the operator program's window offscreen into a PNG file, with a
// simulated reader opened on COM1 and its information read, and the chosen
// page at work: tags listed and one tag's memory read on the tag pages.
// Usage: korvane-screenshot [FILE.png] [PAGE]   (PAGE 0, 1 or 2; default 0)
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include "Korvane.h"
#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"

#include "MainWindow.h"
#include "Vcl.h"

namespace {
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString file =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");
  const int page = argc > 2 ? std::atoi(argv[2]) : 0;

  using korvane::sim::Bytes;
  auto field = std::make_shared<korvane::sim::TagField>();
  for (const Bytes &epc :
       {Bytes{0xE2, 0x00, 0x34, 0x12, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
        Bytes{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01},
        Bytes{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x02},
        Bytes{0x11, 0x22, 0x33, 0x44}})
    field->add(korvane::sim::G2Tag::make(epc));
  for (const Bytes &id : {Bytes{0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78},
                          Bytes{0xE0, 0x04, 0x01, 0x00, 0x9A, 0xBC, 0xDE, 0xF0},
                          Bytes{0xE0, 0x04, 0x01, 0x00, 0x55, 0x66, 0x77, 0x88}})
    field->add(korvane::sim::Iso6BTag::make(id));
  auto reader = std::make_shared<korvane::sim::Reader>();
  korvane::sim::installTagField(*reader, field);
  korvane::sim::Simulator simulator;
  simulator.attach(1, reader);
  simulator.exportPortDir();

  QApplication application(argc, argv);
  QApplication::setFont(Vcl::formFont());
  Vcl::setMessageBoxAnswerer([](QMessageBox &box) {
    std::fprintf(stderr, "korvane-screenshot: message \"%s\"\n", qPrintable(box.text()));
    return QMessageBox::Ok;
  });
  MainWindow form;
  const auto button = [&form](const char *name) { return form.findChild<QAbstractButton *>(name); };
  const auto picker = [&form](const char *name) { return form.findChild<QComboBox *>(name); };
  form.show();
  settle(50);
  button("Button2")->click();  // " AUTO": finds the reader on COM1
  settle(50);
  form.findChild<QTabWidget *>("PageControl1")->setCurrentIndex(page);
  settle(100);
  // A toggle button held down for a while, as the operator would.
  const auto run = [](QAbstractButton *toggle, int ms) {
    toggle->click();
    settle(ms);
    toggle->click();
    settle(50);
  };
  if (page == 1) {
    run(button("SpeedButton_Query"), 600);
    picker("ComboBox_EPC2")->setCurrentIndex(0);
    form.findChild<QLineEdit *>("Edit_Len")->setText(QStringLiteral("6"));
    run(button("SpeedButton_Read_G2"), 500);
  } else if (page == 2) {
    button("Bycondition_6B")->click();
    run(button("SpeedButton_Query_6B"), 600);
    picker("ComboBox_ID1_6B")->setCurrentIndex(0);
    run(button("SpeedButton_Read_6B"), 500);
  }
  settle(100);

  const bool saved = form.grab().save(file, "PNG");
  CloseComPort();
  if (!saved) {
    std::fprintf(stderr, "korvane-screenshot: cannot write %s\n", qPrintable(file));
    return 1;
  }
  std::printf("%s\n", qPrintable(file));
  return 0;
}
