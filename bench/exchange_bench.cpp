// SPDX-License-Identifier: MIT
// One GetReaderInformation exchange against the simulator on a
// pseudo-terminal: unpaced, and with the reader's bytes paced as on a
// 57600 bit/s line (request 5 + answer 15 bytes = 3.47 ms of wire time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Korvane.h"
#include "Simulator.h"

namespace {

using namespace korvane::sim;

// Attaches one reader with no tag field to port 1, opens it, applies the pace, then times each
// GetReaderInformation call on its own, so the figures are per exchange and not averaged over the
// loop.
void exchange(benchmark::State &state, uint32_t paceBitRate) {
  Simulator simulator;
  simulator.exportPortDir();
  SimulatedPort &line = simulator.attach(1, std::make_shared<Reader>());
  unsigned char address = 0xFF;
  int index = 0;
  // OpenComPort returns 0 once the line is open; with any other result nothing can be measured.
  if (OpenComPort(1, &address, 5, &index) != 0) {
    state.SkipWithError("no simulated reader");
    return;
  }
  Faults faults;
  faults.paceBitRate = paceBitRate;
  line.setFaults(faults);

  std::vector<double> micros;
  // Room for 65536 samples is made up front, and the push below stops when it is full, so the
  // vector never grows inside the timed loop; later iterations still count towards the rate.
  micros.reserve(1 << 16);
  unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int result = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                            &power, &scanTime, 1);
    const auto end = std::chrono::steady_clock::now();
    if (result != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
    if (micros.size() < micros.capacity())
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  CloseSpecComPort(1);
  // With no samples, for example when the first exchange failed, no counters are set.
  if (micros.empty()) return;
  // A partial sort is enough to put the middle element in place; with an even count this gives the
  // upper of the two middle values.
  std::nth_element(micros.begin(), micros.begin() + static_cast<long>(micros.size() / 2),
                   micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // kIsRate divides the iteration count by the run's elapsed time, which is wall time here because
  // of UseRealTime.
  state.counters["exchanges_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Twenty bytes (5 request plus 15 answer) at ten bit times each, so 200 / 57600 s = 3472 us.
  if (paceBitRate > 0) state.counters["wire_us"] = 20.0 * 10.0 * 1e6 / paceBitRate;
}

void BM_GetReaderInformation_Unpaced(benchmark::State &state) {
  exchange(state, 0);
}
void BM_GetReaderInformation_Paced57600(benchmark::State &state) {
  exchange(state, 57600);
}

BENCHMARK(BM_GetReaderInformation_Unpaced)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GetReaderInformation_Paced57600)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
