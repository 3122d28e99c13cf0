// SPDX-License-Identifier: MIT
// Back-to-back Inventory_G2 calls, as the inventory page's loop makes them,
// against a simulated reader with a crowded field: 1, 50 and 500 tags,
// unpaced and at the pace of a 57600 and a 115200 bit/s line.  A round is
// the calls from one request to the frame with status 0x01.
//
// Counters: records_per_s (EPC records handed over), failed_calls (any
// result but 0x01 and 0x03), incomplete_rounds (rounds that did not list
// every tag exactly once), distinct_per_s (tags seen per round, summed, per
// second) and, when paced, wire_records_per_s (the line's limit: request
// and every answer byte at ten bit times each) and wire_pct.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "Korvane.h"
#include "Simulator.h"
#include "TagField.h"
#include "crowded_field.h"

namespace {

using namespace korvane::sim;

constexpr int kPort = 3;
constexpr size_t kRequestBytes = 5;
constexpr size_t kFrameOverhead = 7;  // Len, Adr, reCmd, Status, count, CRC

void crowdedInventory(benchmark::State &state) {
  const size_t tags = static_cast<size_t>(state.range(0));
  const auto paceBitRate = static_cast<uint32_t>(state.range(1));
  Simulator simulator;
  SimulatedPort *opened = korvane::bench::openCrowdedReader(simulator, kPort, tags);
  if (opened == nullptr) {
    state.SkipWithError("no simulated reader");
    return;
  }
  SimulatedPort &line = *opened;
  unsigned char address = 0xFF;
  Faults faults;
  faults.paceBitRate = paceBitRate;
  line.setFaults(faults);

  unsigned char list[5000];
  int64_t records = 0, failed = 0, rounds = 0, incomplete = 0, distinct = 0;
  size_t roundRecords = 0, roundBytes = kRequestBytes, wireBytes = 0;
  std::set<std::string> seen;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int total = 0, count = 0;
    const int result = Inventory_G2(&address, list, &total, &count, kPort);
    if (result != 0x01 && result != 0x03) {
      ++failed;
      continue;
    }
    records += count;
    roundRecords += static_cast<size_t>(count);
    roundBytes += static_cast<size_t>(total) + kFrameOverhead;
    for (int at = 0, i = 0; i < count && at < total; ++i) {
      seen.emplace(reinterpret_cast<const char *>(list + at + 1), list[at]);
      at += 1 + list[at];
    }
    if (result == 0x01) {
      ++rounds;
      distinct += static_cast<int64_t>(seen.size());
      if (seen.size() != tags || roundRecords != tags) ++incomplete;
      wireBytes += roundBytes;
      seen.clear();
      roundRecords = 0;
      roundBytes = kRequestBytes;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CloseSpecComPort(kPort);

  state.counters["records_per_s"] = static_cast<double>(records) / seconds;
  state.counters["failed_calls"] = static_cast<double>(failed);
  state.counters["rounds"] = static_cast<double>(rounds);
  state.counters["incomplete_rounds"] = static_cast<double>(incomplete);
  state.counters["distinct_per_s"] = static_cast<double>(distinct) / seconds;
  if (paceBitRate > 0 && rounds > 0) {
    const double wireSecondsPerRound =
        static_cast<double>(wireBytes) / static_cast<double>(rounds) * 10.0 / paceBitRate;
    const double wireRecordsPerS = static_cast<double>(tags) / wireSecondsPerRound;
    state.counters["wire_records_per_s"] = wireRecordsPerS;
    state.counters["wire_pct"] = 100.0 * static_cast<double>(records) / seconds / wireRecordsPerS;
  }
}

BENCHMARK(crowdedInventory)
    ->ArgNames({"tags", "pace"})
    ->ArgsProduct({{1, 50, 500}, {0, 57600, 115200}})
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
