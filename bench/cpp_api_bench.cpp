// The C++ API beside the C interface it calls, in one run, against the same
// simulated reader:
//   - a whole inventory round of 500 tags (every frame of the crowded
//     answer), paced as a 57600 and a 115200 bit/s line: records_per_s;
//   - info() beside GetReaderInformation, unpaced: CPU time per call;
//   - both on a port that is not open (the call returns at once), which
//     leaves only what the C++ layer adds.
// Both sides go through the shared library, as an integrator's program does.
#include <Korvane.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "Simulator.h"
#include "TagField.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"

namespace {

namespace sim = korvane::sim;

constexpr int kPort = 3;
constexpr int kClosedPort = 9;
constexpr size_t kTags = 500;

// One simulated reader with a crowded field for the whole run.
struct Bench {
  Bench() {
    simulator.exportPortDir();
    auto reader = std::make_shared<sim::Reader>();
    auto field = std::make_shared<sim::TagField>();
    for (sim::G2Tag &tag : sim::generatedG2Tags(kTags)) field->add(std::move(tag));
    sim::installTagField(*reader, field);
    line = &simulator.attach(kPort, reader);
    korvane::Reader::open(kPort).close();  // the reader answers before any timing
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
size_t roundWithC(unsigned char &address, std::vector<std::vector<uint8_t>> &epcs) {
  unsigned char list[256];
  epcs.clear();
  int status = korvane::domain::kMoreFramesG2;
  while (status == korvane::domain::kMoreFramesG2) {
    int total = 0, count = 0;
    status = Inventory_G2(&address, list, &total, &count, kPort);
    if (!korvane::domain::isInventoryOutcomeG2(status)) return 0;
    korvane::domain::forEachEpcRecord(list, total, count, [&](const auto &record) {
      epcs.emplace_back(record.epc, record.epc + record.length);
    });
  }
  return epcs.size();
}

void finish(benchmark::State &state, int64_t records, int64_t short_rounds, double seconds) {
  state.counters["records_per_s"] = static_cast<double>(records) / seconds;
  state.counters["short_rounds"] = static_cast<double>(short_rounds);
}

void inventoryC(benchmark::State &state) {
  bench().pace(static_cast<uint32_t>(state.range(0)));
  unsigned char address = 0xFF;
  int index = 0;
  if (OpenComPort(kPort, &address, 5, &index) != 0) return state.SkipWithError("no reader");
  std::vector<std::vector<uint8_t>> epcs;
  int64_t records = 0, shortRounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const size_t got = roundWithC(address, epcs);
    records += static_cast<int64_t>(got);
    if (got != kTags) ++shortRounds;
  }
  finish(state, records, shortRounds,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  CloseSpecComPort(kPort);
}

void inventoryCpp(benchmark::State &state) {
  bench().pace(static_cast<uint32_t>(state.range(0)));
  korvane::Reader reader = korvane::Reader::open(kPort);
  int64_t records = 0, shortRounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    size_t got = 0;
    for (auto &tag : reader.inventory()) {
      benchmark::DoNotOptimize(tag.epc);
      ++got;
    }
    records += static_cast<int64_t>(got);
    if (got != kTags) ++shortRounds;
  }
  finish(state, records, shortRounds,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void infoC(benchmark::State &state) {
  bench().pace(0);
  unsigned char address = 0xFF;
  int index = 0;
  if (OpenComPort(kPort, &address, 5, &index) != 0) return state.SkipWithError("no reader");
  for (auto _ : state) {
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scan;
    benchmark::DoNotOptimize(GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                                  &power, &scan, kPort));
  }
  CloseSpecComPort(kPort);
}

void infoCpp(benchmark::State &state) {
  bench().pace(0);
  korvane::Reader reader = korvane::Reader::open(kPort);
  for (auto _ : state) benchmark::DoNotOptimize(reader.info());
}

// On a port without handle the C call returns 0x37 at once: the C++ side
// then costs only its own work (the error-code overload: no throw).
void infoClosedC(benchmark::State &state) {
  unsigned char address = 0xFF;
  for (auto _ : state) {
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scan;
    benchmark::DoNotOptimize(GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                                  &power, &scan, kClosedPort));
  }
}

void infoClosedCpp(benchmark::State &state) {
  bench().pace(0);
  std::optional<korvane::Reader> reader = korvane::Reader::open(kPort);
  reader->close();  // a closed Reader calls with port 0: 0x37 at once
  std::error_code ec;
  for (auto _ : state) benchmark::DoNotOptimize(reader->info(ec));
}

BENCHMARK(inventoryC)
    ->ArgName("pace")
    ->Arg(57600)
    ->Arg(115200)
    ->MinTime(6.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(inventoryCpp)
    ->ArgName("pace")
    ->Arg(57600)
    ->Arg(115200)
    ->MinTime(6.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(infoC)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(infoCpp)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(infoClosedC)->Unit(benchmark::kNanosecond);
BENCHMARK(infoClosedCpp)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
