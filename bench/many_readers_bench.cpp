// SPDX-License-Identifier: MIT
// Several readers served by one process, one thread each: a field of 500
// tags per reader, paced at 57600 bit/s, back-to-back Inventory_G2 rounds.
//
//   korvane_many_readers_bench            Google Benchmark, simulators in process:
//     one reader alone, then four at once, for the same time each, and a
//     GetReaderInformation on a fifth port every 50 ms meanwhile.
//     Counters: one_records_per_s, four_records_per_s, four_vs_one,
//     wire_records_per_s (one reader's line limit), min_wire_pct (the
//     slowest of the four against it), failed_calls, info_median_ms,
//     info_max_ms (the fifth port's exchange during the four rounds).
//
//   korvane_many_readers_bench --client PORT SECONDS
//     The library's side alone, against a korvane-sim started by hand
//     (KORVANE_PORT_DIR set): Inventory_G2 calls for SECONDS, then prints
//     calls (one answer frame each), records and the CPU time per call.
//     Run it under `strace -c -f` for the system calls per frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Korvane.h"
#include "Simulator.h"
#include "TagField.h"

namespace {

using namespace korvane::sim;
using Clock = std::chrono::steady_clock;

constexpr size_t kTags = 500;
constexpr uint32_t kPace = 57600;
constexpr size_t kRequestBytes = 5;
constexpr size_t kFrameOverhead = 7;  // Len, Adr, reCmd, Status, count, CRC
constexpr int kInfoPort = 12;

struct Tally {
  int64_t records = 0, failed = 0, rounds = 0;
  size_t wireBytes = 0;  // of whole rounds
};

// Inventory rounds on `port` until `stop`.
Tally inventoryLoop(int port, const std::atomic<bool> &stop) {
  Tally tally;
  unsigned char address = 0xFF;
  unsigned char list[5000];
  size_t roundBytes = kRequestBytes;
  while (!stop.load(std::memory_order_relaxed)) {
    int total = 0, count = 0;
    const int result = Inventory_G2(&address, list, &total, &count, port);
    if (result != 0x01 && result != 0x03) {
      ++tally.failed;
      roundBytes = kRequestBytes;
      continue;
    }
    tally.records += count;
    roundBytes += static_cast<size_t>(total) + kFrameOverhead;
    if (result == 0x01) {
      ++tally.rounds;
      tally.wireBytes += roundBytes;
      roundBytes = kRequestBytes;
    }
  }
  return tally;
}

double recordsPerSecond(const Tally &t, double seconds) {
  return static_cast<double>(t.records) / seconds;
}

void attachCrowded(Simulator &simulator, int com) {
  auto reader = std::make_shared<Reader>();
  auto field = std::make_shared<TagField>();
  for (G2Tag &tag : generatedG2Tags(kTags)) field->add(std::move(tag));
  installTagField(*reader, field);
  SimulatedPort &line = simulator.attach(com, reader);
  Faults faults;
  faults.paceBitRate = kPace;
  line.setFaults(faults);
}

// Runs the loops on `ports` for `seconds`, with the fifth port's exchange
// every 50 ms when `infoMs` is given.
std::vector<Tally> runReaders(const std::vector<int> &ports, double seconds,
                              std::vector<double> *infoMs) {
  std::atomic<bool> stop{false};
  std::vector<Tally> tallies(ports.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ports.size(); ++i)
    threads.emplace_back([&, i] { tallies[i] = inventoryLoop(ports[i], stop); });
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (infoMs == nullptr) continue;
    unsigned char address = 0xFF, version[2], type, protocols[2], dmax, dmin, power, scanTime;
    const auto start = Clock::now();
    const int result = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                            &power, &scanTime, kInfoPort);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    infoMs->push_back(result == 0 ? ms : -1.0);
  }
  stop = true;
  for (std::thread &t : threads) t.join();
  return tallies;
}

void BM_FourReaders(benchmark::State &state) {
  const double seconds = static_cast<double>(state.range(0));
  Simulator simulator;
  simulator.exportPortDir();
  const std::vector<int> ports{2, 4, 6, 8};
  for (int port : ports) attachCrowded(simulator, port);
  simulator.attach(kInfoPort, std::make_shared<Reader>());
  unsigned char address = 0;
  int index = 0;
  for (int port : ports)
    if (OpenComPort(port, &address, 5, &index) != 0) {
      state.SkipWithError("no simulated reader");
      return;
    }
  if (OpenComPort(kInfoPort, &address, 5, &index) != 0) {
    state.SkipWithError("no simulated reader");
    return;
  }
  double one = 0, four = 0, wire = 0, minWirePct = 0;
  int64_t failed = 0;
  std::vector<double> info;
  for (auto _ : state) {
    const std::vector<Tally> alone = runReaders({ports[0]}, seconds, nullptr);
    one = recordsPerSecond(alone[0], seconds);
    if (alone[0].rounds > 0)
      wire = static_cast<double>(kTags) / (static_cast<double>(alone[0].wireBytes) /
                                           static_cast<double>(alone[0].rounds) * 10.0 / kPace);
    const std::vector<Tally> together = runReaders(ports, seconds, &info);
    four = 0;
    minWirePct = 1e9;
    failed = alone[0].failed;
    for (const Tally &t : together) {
      four += recordsPerSecond(t, seconds);
      failed += t.failed;
      minWirePct = std::min(minWirePct, 100.0 * recordsPerSecond(t, seconds) / wire);
    }
  }
  for (int port : ports) CloseSpecComPort(port);
  CloseSpecComPort(kInfoPort);
  state.counters["one_records_per_s"] = one;
  state.counters["four_records_per_s"] = four;
  state.counters["four_vs_one"] = one > 0 ? four / one : 0;
  state.counters["wire_records_per_s"] = wire;
  state.counters["min_wire_pct"] = minWirePct;
  state.counters["failed_calls"] = static_cast<double>(failed);
  const int64_t infoFailed = std::count(info.begin(), info.end(), -1.0);
  info.erase(std::remove(info.begin(), info.end(), -1.0), info.end());
  state.counters["info_failed"] = static_cast<double>(infoFailed);
  if (!info.empty()) {
    std::sort(info.begin(), info.end());
    state.counters["info_median_ms"] = info[info.size() / 2];
    state.counters["info_max_ms"] = info.back();
  }
}

BENCHMARK(BM_FourReaders)
    ->ArgName("seconds")
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int client(int port, double seconds) {
  unsigned char address = 0;
  int index = 0;
  if (OpenComPort(port, &address, 5, &index) != 0) {
    std::fprintf(stderr, "no reader on COM%d\n", port);
    return 1;
  }
  std::atomic<bool> stop{false};
  const double cpuBefore = cpuSeconds();
  Tally tally;
  int64_t calls = 0;
  std::thread loop([&] {
    unsigned char list[5000];
    while (!stop.load(std::memory_order_relaxed)) {
      int total = 0, count = 0;
      const int result = Inventory_G2(&address, list, &total, &count, port);
      ++calls;
      if (result == 0x01 || result == 0x03)
        tally.records += count;
      else
        ++tally.failed;
    }
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  loop.join();
  const double cpu = cpuSeconds() - cpuBefore;
  CloseSpecComPort(port);
  std::printf("calls %lld records %lld failed %lld cpu_s %.3f cpu_us_per_call %.1f\n",
              static_cast<long long>(calls), static_cast<long long>(tally.records),
              static_cast<long long>(tally.failed), cpu,
              calls > 0 ? cpu * 1e6 / static_cast<double>(calls) : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--client") == 0)
    return client(std::atoi(argv[2]), std::atof(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
