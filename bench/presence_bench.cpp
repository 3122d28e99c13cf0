// SPDX-License-Identifier: MIT
// Presence's CPU per round of 500 tags, on virtual time (100 ms a round):
//   - Steady: the same 500 tags every round, nothing arrives or departs;
//   - Changing: 50 of the 500 replaced each round, so that every round has
//     50 arrivals and, after the window, 50 departures;
//   - Portal: the steady field seen by both zones of a portal in turn;
//   - Confirm3: the changing field with arrivals after 3 rounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "korvane/presence.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Epc;

constexpr size_t kTags = 500;
constexpr size_t kChanged = 50;

Epc epcOf(uint64_t n) {
  korvane::Bytes bytes(12, 0xE2);
  for (size_t i = 0; i < 8; ++i) bytes[4 + i] = static_cast<uint8_t>(n >> (8 * (7 - i)));
  return Epc(bytes);
}

// The field of round `round`: tags [first, first + 500) where first moves
// on by `changed` a round.
std::vector<Epc> field(uint64_t round, size_t changed) {
  std::vector<Epc> epcs;
  epcs.reserve(kTags);
  for (uint64_t i = 0; i < kTags; ++i) epcs.push_back(epcOf(round * changed + i));
  return epcs;
}

void run(benchmark::State &state, size_t changed, unsigned confirm, bool portal) {
  korvane::PresenceOptions options;
  options.confirm = confirm;
  korvane::Presence presence(options);
  if (portal) presence.addPortal({"door", "A", "B", "in", "out"});
  // Rounds made beforehand: the bench measures Presence, not the EPCs.
  constexpr uint64_t kRounds = 256;
  std::vector<std::vector<Epc>> rounds;
  for (uint64_t r = 0; r < kRounds; ++r) rounds.push_back(field(changed ? r : 0, changed));
  auto when = std::chrono::system_clock::time_point{} + 1000h;
  uint64_t round = 0;
  size_t events = 0;
  for (auto _ : state) {
    when += 100ms;
    const char *zone = portal && (round & 1) ? "B" : "A";
    // The changing field starts over after kRounds: its tags arrive anew.
    events += presence.feed(zone, rounds[round % kRounds], when).size();
    ++round;
  }
  state.counters["events_per_round"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(round));
  state.SetItemsProcessed(static_cast<int64_t>(round * kTags));
}

void Steady(benchmark::State &state) {
  run(state, 0, 1, false);
}
void Changing(benchmark::State &state) {
  run(state, kChanged, 1, false);
}
void Portal(benchmark::State &state) {
  run(state, 0, 1, true);
}
void Confirm3(benchmark::State &state) {
  run(state, kChanged, 3, false);
}

BENCHMARK(Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(Changing)->Unit(benchmark::kMicrosecond);
BENCHMARK(Portal)->Unit(benchmark::kMicrosecond);
BENCHMARK(Confirm3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
