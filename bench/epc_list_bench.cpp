// SPDX-License-Identifier: MIT
// The EPC list under load: one inventory answer of 20 records processed into
// a list that already holds 1,000 to 100,000 distinct EPCs, through the
// model alone and through the real window (the table and the six pickers
// attached), and the program's resident memory with 100,000 rows listed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <cstdio>
#include <memory>
#include <vector>

#include <QComboBox>
#include <QTabWidget>

#include "MainWindow.h"
#include "PageHelpers.h"
#include "SightingList.h"
#include "TagTargets.h"
#include "resident_memory.h"

namespace {

constexpr int kRecordsPerAnswer = 20;

// 12-byte EPCs, distinct for distinct numbers.
QString epcText(uint32_t number) {
  return QStringLiteral("E2801105200000%1").arg(number, 10, 16, QLatin1Char('0')).toUpper();
}

std::unique_ptr<SightingTableModel> makeEpcModel() {
  return std::make_unique<SightingTableModel>(
      std::vector{SightingTableModel::Column::Number, SightingTableModel::Column::Id,
                  SightingTableModel::Column::Length, SightingTableModel::Column::Times});
}

// One answer's worth of records as the page builds them: bytes to text,
// then a sighting; half of them EPCs already listed, half new ones.
template <typename See>
void processAnswer(const See &see, uint32_t &nextNew, uint32_t listed) {
  for (int i = 0; i < kRecordsPerAnswer; ++i) {
    const uint32_t number = i % 2 == 0 ? (static_cast<uint32_t>(i) * 7919u) % listed : nextNew++;
    const QByteArray bytes = QByteArray::fromHex(epcText(number).toLatin1());
    see(getHexStr(bytes), static_cast<uint8_t>(bytes.size()));
  }
}

void BM_AnswerIntoModel(benchmark::State &state) {
  const auto listed = static_cast<uint32_t>(state.range(0));
  auto model = makeEpcModel();
  SightingIdModel pickers(model.get());
  for (uint32_t n = 0; n < listed; ++n) model->see(epcText(n), 12);
  uint32_t nextNew = listed;
  const auto see = [&model](const QString &epc, uint8_t length) { model->see(epc, length); };
  for (auto _ : state) processAnswer(see, nextNew, listed);
}
BENCHMARK(BM_AnswerIntoModel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The window shown on the EPC page, its list filled with `listed` rows.
std::unique_ptr<MainWindow> windowWithRows(uint32_t listed) {
  auto window = std::make_unique<MainWindow>();
  window->show();
  window->findChild<QTabWidget *>("PageControl1")
      ->setCurrentWidget(window->findChild<QWidget *>("TabSheet_EPCC1G2"));
  for (uint32_t n = 0; n < listed; ++n) window->findChild<TagTargets *>()->seeEpc(epcText(n), 12);
  QApplication::processEvents();
  return window;
}

void BM_AnswerIntoWindow(benchmark::State &state) {
  const auto listed = static_cast<uint32_t>(state.range(0));
  auto window = windowWithRows(listed);
  auto *targets = window->findChild<TagTargets *>();
  auto *list = window->findChild<QTableView *>("ListView_EPC");
  uint32_t nextNew = listed;
  // A sighting also shows the first entry in the six pickers.
  const auto see = [targets](const QString &epc, uint8_t length) { targets->seeEpc(epc, length); };
  for (auto _ : state) {
    processAnswer(see, nextNew, listed);
    // Repainting the list is part of what an answer costs.
    list->viewport()->repaint();
  }
}
BENCHMARK(BM_AnswerIntoWindow)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ResidentMemoryWith100000Rows(benchmark::State &state) {
  const long before = residentKiB();
  auto window = windowWithRows(0);
  auto *targets = window->findChild<TagTargets *>();
  const long empty = residentKiB();
  for (uint32_t n = 0; n < 100000; ++n) targets->seeEpc(epcText(n), 12);
  window->findChild<QTableView *>("ListView_EPC")->scrollToBottom();
  window->findChild<QComboBox *>("ComboBox_EPC2")->setCurrentIndex(99999);
  QApplication::processEvents();
  for (auto _ : state) benchmark::DoNotOptimize(targets->epcCount());
  state.counters["rss_MiB_process_start"] = static_cast<double>(before) / 1024;
  state.counters["rss_MiB_window_empty_list"] = static_cast<double>(empty) / 1024;
  state.counters["rss_MiB_100000_rows"] = static_cast<double>(residentKiB()) / 1024;
}
BENCHMARK(BM_ResidentMemoryWith100000Rows)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
