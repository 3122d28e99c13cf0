// SPDX-License-Identifier: MIT
// The C++ API beside the C interface it calls, in one run, against the same
// simulated reader, each iteration taking turns between the two so that a
// machine busy with other work slows both alike:
//   - a whole inventory round of 500 tags (every frame of the crowded
//     answer), paced as a 57600 and a 115200 bit/s line: records per
//     second of each, and the C++ figure in percent of the C one;
//   - info() beside GetReaderInformation, unpaced: CPU time per call of
//     each, and what the C++ side adds;
//   - both on a port that is not open (the call returns at once), which
//     leaves only the C++ layer's own work.
// Both sides go through the shared library, as an integrator's program does.
#include <Korvane.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>

#include "Simulator.h"
#include "TagField.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"

namespace {

namespace sim = korvane::sim;

constexpr int kPort = 3;
constexpr int kClosedPort = 9;
constexpr size_t kTags = 500;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One simulated reader with a crowded field for the whole run.
struct Bench {
  Bench() {
    simulator.exportPortDir();
    auto reader = std::make_shared<sim::Reader>();
    auto field = std::make_shared<sim::TagField>();
    for (sim::G2Tag &tag : sim::generatedG2Tags(kTags)) field->add(std::move(tag));
    sim::installTagField(*reader, field);
    line = &simulator.attach(kPort, reader);
  }
  void pace(uint32_t bitRate) {
    sim::Faults faults;
    faults.paceBitRate = bitRate;
    line->setFaults(faults);
  }
  sim::Simulator simulator;
  sim::SimulatedPort *line = nullptr;
};

Bench &bench() {
  static Bench instance;
  return instance;
}

// What a C program writes for one round: Inventory_G2 until the answer's
// last frame, each frame's records walked and their EPCs kept.
// `wireBytes` receives the round's bytes on the line: the request, and
// every answer frame (Len, Adr, reCmd, Status, count, records, CRC).
size_t roundWithC(unsigned char &address, int port, std::vector<std::vector<uint8_t>> &epcs,
                  size_t *wireBytes = nullptr) {
  unsigned char list[256];
  epcs.clear();
  size_t bytes = 5;
  int status = korvane::domain::kMoreFramesG2;
  while (status == korvane::domain::kMoreFramesG2) {
    int total = 0, count = 0;
    status = Inventory_G2(&address, list, &total, &count, port);
    if (!korvane::domain::isInventoryOutcomeG2(status)) return 0;
    bytes += static_cast<size_t>(total) + 7;
    if (wireBytes) *wireBytes = bytes;
    korvane::domain::forEachEpcRecord(list, total, count, [&](const auto &record) {
      epcs.emplace_back(record.epc, record.epc + record.length);
    });
  }
  return epcs.size();
}

size_t roundWithCpp(korvane::Reader &reader) {
  size_t got = 0;
  for (auto &tag : reader.inventory()) {
    benchmark::DoNotOptimize(tag.epc);
    ++got;
  }
  return got;
}

void inventory(benchmark::State &state) {
  bench().pace(static_cast<uint32_t>(state.range(0)));
  const auto bitRate = static_cast<double>(state.range(0));
  korvane::Reader reader = korvane::Reader::open(kPort);
  unsigned char address = reader.address();
  std::vector<std::vector<uint8_t>> epcs;
  // One round of each before timing; the C one also gives the round's size
  // on the line, which sets the pace's limit.
  size_t wireBytes = 0;
  roundWithC(address, reader.port(), epcs, &wireBytes);
  roundWithCpp(reader);
  double seconds[2] = {}, cpu[2] = {}, records[2] = {};
  int64_t shortRounds = 0, turn = 0;
  for (auto _ : state) {
    for (int step = 0; step < 2; ++step) {
      const int side = static_cast<int>((turn + step) % 2);  // 0 C, 1 C++
      const double start = wallSeconds(), startCpu = threadCpuSeconds();
      const size_t got =
          side == 0 ? roundWithC(address, reader.port(), epcs) : roundWithCpp(reader);
      seconds[side] += wallSeconds() - start;
      cpu[side] += threadCpuSeconds() - startCpu;
      records[side] += static_cast<double>(got);
      if (got != kTags) ++shortRounds;
    }
    ++turn;
  }
  const double rounds = static_cast<double>(turn);
  const double wire =
      static_cast<double>(kTags) * bitRate / (static_cast<double>(wireBytes) * 10.0);
  const double c = records[0] / seconds[0], cpp = records[1] / seconds[1];
  state.counters["c_records_per_s"] = c;
  state.counters["cpp_records_per_s"] = cpp;
  state.counters["cpp_pct_of_c"] = 100.0 * cpp / c;
  state.counters["wire_records_per_s"] = wire;
  state.counters["c_pct_of_wire"] = 100.0 * c / wire;
  state.counters["cpp_pct_of_wire"] = 100.0 * cpp / wire;
  state.counters["c_cpu_ms_per_round"] = cpu[0] / rounds * 1e3;
  state.counters["cpp_cpu_ms_per_round"] = cpu[1] / rounds * 1e3;
  state.counters["short_rounds"] = static_cast<double>(shortRounds);
}

void info(benchmark::State &state) {
  bench().pace(0);
  korvane::Reader reader = korvane::Reader::open(kPort);
  unsigned char address = reader.address();
  double cpu[2] = {};
  int64_t calls = 0;
  for (auto _ : state) {
    const bool cFirst = calls % 2 == 0;
    for (int step = 0; step < 2; ++step) {
      const int side = (step == 0) == cFirst ? 0 : 1;
      const double start = threadCpuSeconds();
      if (side == 0) {
        unsigned char version[2], type, protocols[2], dmax, dmin, power, scan;
        benchmark::DoNotOptimize(GetReaderInformation(&address, version, &type, protocols, &dmax,
                                                      &dmin, &power, &scan, reader.port()));
      } else {
        benchmark::DoNotOptimize(reader.info());
      }
      cpu[side] += threadCpuSeconds() - start;
    }
    ++calls;
  }
  const double n = static_cast<double>(calls);
  state.counters["c_cpu_us"] = cpu[0] / n * 1e6;
  state.counters["cpp_cpu_us"] = cpu[1] / n * 1e6;
  state.counters["added_cpu_us"] = (cpu[1] - cpu[0]) / n * 1e6;
}

// On a port without handle the C call returns 0x37 at once: what remains
// of the C++ call is its own work (the error-code overload: no throw).
void infoOnClosedPort(benchmark::State &state) {
  bench().pace(0);
  korvane::Reader reader = korvane::Reader::open(kPort);
  reader.close();  // a closed Reader calls with port 0: 0x37 at once
  constexpr int kBatch = 1000;
  unsigned char address = 0xFF;
  std::error_code ec;
  double cpu[2] = {};
  int64_t calls = 0;
  for (auto _ : state) {
    double start = threadCpuSeconds();
    for (int i = 0; i < kBatch; ++i) {
      unsigned char version[2], type, protocols[2], dmax, dmin, power, scan;
      benchmark::DoNotOptimize(GetReaderInformation(&address, version, &type, protocols, &dmax,
                                                    &dmin, &power, &scan, kClosedPort));
    }
    cpu[0] += threadCpuSeconds() - start;
    start = threadCpuSeconds();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(reader.info(ec));
    cpu[1] += threadCpuSeconds() - start;
    calls += kBatch;
  }
  const double n = static_cast<double>(calls);
  state.counters["c_cpu_ns"] = cpu[0] / n * 1e9;
  state.counters["cpp_cpu_ns"] = cpu[1] / n * 1e9;
  state.counters["added_cpu_ns"] = (cpu[1] - cpu[0]) / n * 1e9;
}

BENCHMARK(inventory)->ArgName("pace")->Arg(57600)->Arg(115200)->MinTime(20.0)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(info)->MinTime(4.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(infoOnClosedPort)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
