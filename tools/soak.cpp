// SPDX-License-Identifier: MIT
// Runs the active-mode monitor offscreen against a simulated reader that
// reports every 20 ms, and samples the program's resident memory at a fixed
// period.  Prints one line per sample, then the growth per minute over the
// samples taken after the monitor reached its line cap.
// Usage: korvane-soak [MINUTES] [SAMPLE_SECONDS]   (default 30 and 60)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include "Korvane.h"
#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"
#include "WorkMode.h"

#include "CommandLog.h"
#include "MainWindow.h"
#include "Vcl.h"
#include "resident_memory.h"

namespace {

// Least-squares slope of (minute, KiB) pairs, in KiB per minute.
double slope(const std::vector<std::pair<double, double>> &points) {
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto &[x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const double minutes = argc > 1 ? std::atof(argv[1]) : 30;
  const int sampleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;

  korvane::sim::WorkModeSettings settings;
  settings.workMode[0] = 1;     // active mode
  settings.workMode[1] = 0x02;  // reports on the serial line
  settings.reportIntervalMs = 20;
  auto reader = std::make_shared<korvane::sim::Reader>();
  auto field = std::make_shared<korvane::sim::TagField>();
  field->add(korvane::sim::G2Tag::make(
      {0xE2, 0x00, 0x34, 0x12, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  korvane::sim::installWorkMode(*reader, std::make_shared<korvane::sim::WorkMode>(settings), field);
  korvane::sim::Simulator simulator;
  simulator.attach(1, reader);
  simulator.exportPortDir();

  QApplication application(argc, argv);
  QApplication::setFont(Vcl::formFont());
  MainWindow form;
  const auto button = [&form](const char *name) { return form.findChild<QAbstractButton *>(name); };
  auto *monitor = form.findChild<QPlainTextEdit *>("Memo1");
  form.show();
  QApplication::processEvents();
  button("Button2")->click();  // " AUTO": finds the reader on COM1
  QEventLoop settle;
  QTimer::singleShot(100, &settle, &QEventLoop::quit);
  settle.exec();
  button("Button8")->click();  // "Get Work Mode parameter": active mode opens the monitor
  QTimer::singleShot(100, &settle, &QEventLoop::quit);
  settle.exec();
  button("SpeedButton2")->click();  // the monitor's "Start"
  if (!button("SpeedButton2")->isChecked()) {
    std::fprintf(stderr, "korvane-soak: the monitor did not start (%s)\n",
                 qPrintable(form.findChild<CommandLog *>()->statusText(0)));
    return 1;
  }

  const int cap = monitor->maximumBlockCount();
  std::vector<std::pair<double, double>> afterCap;
  QElapsedTimer clock;
  clock.start();
  std::printf("minute  resident KiB  heap in use KiB  monitor lines\n");
  const auto sample = [&] {
    const double minute = static_cast<double>(clock.elapsed()) / 60000.0;
    const long kib = residentKiB();
    const int lines = monitor->blockCount();
    // Heap in use apart from the resident size: growth in one but not the
    // other is fragmentation, not a leak.
    const auto heapKiB = static_cast<long>(mallinfo2().uordblks / 1024);
    std::printf("%6.1f  %12ld  %15ld  %13d\n", minute, kib, heapKiB, lines);
    std::fflush(stdout);
    if (lines >= cap) afterCap.emplace_back(minute, static_cast<double>(kib));
  };
  sample();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start(sampleSeconds * 1000);
  QTimer::singleShot(static_cast<int>(minutes * 60000), &application, &QApplication::quit);
  application.exec();
  sample();

  button("SpeedButton2")->click();
  CloseComPort();
  std::printf("after the %d-line cap: %zu samples, %.1f KiB per minute\n", cap, afterCap.size(),
              slope(afterCap));
  return 0;
}
