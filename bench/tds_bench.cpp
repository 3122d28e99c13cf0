// SPDX-License-Identifier: MIT
// The cost of one decode of a 96-bit EPC into its whole identity (every URI,
// the element string and the Digital Link), per scheme, and of one encode of
// a Tag URI.  Goal: under 1 us per decode.
//   korvane_tds_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <vector>

#include "korvane/tds.hpp"

namespace {

const char *const kNinetySix[] = {
    "3074257BF7194E4000001A85",  // sgtin-96
    "311BA1B300CE0A6A83000000",  // sscc-96
    "3276451FD46072000000162E",  // sgln-96
    "3376451FD40C0E400000162E",  // grai-96
    "3476451FD40000000000162E",  // giai-96
    "2D76451FD4499602D2000000",  // gsrn-96
    "2E76451FD4499602D2000000",  // gsrnp-96
    "2C76451FD46072000000162E",  // gdti-96
    "3C76451FD400C0E680003039",  // cpi-96
    "3F76451FD612640000019907",  // sgcn-96
    "3500E86F8000A9E000000586",  // gid-96
    "2F320434147455900000162E",  // usdod-96
};

void decode96(benchmark::State &state) {
  const korvane::Epc epc = korvane::Epc::fromHex(kNinetySix[state.range(0)]);
  state.SetLabel(korvane::tds::decode(epc).scheme);
  for (auto _ : state) benchmark::DoNotOptimize(korvane::tds::decode(epc));
}
BENCHMARK(decode96)->DenseRange(0, std::size(kNinetySix) - 1);

// A stray EPC that is no identity: the raw path.
void decodeRaw(benchmark::State &state) {
  const korvane::Epc epc = korvane::Epc::fromHex("E2801105200074F0B1B30000");
  for (auto _ : state) benchmark::DoNotOptimize(korvane::tds::decode(epc));
}
BENCHMARK(decodeRaw);

void encodeTagUri(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(korvane::tds::encode("urn:epc:tag:sgtin-96:3.0614141.812345.6789"));
}
BENCHMARK(encodeTagUri);

}  // namespace

BENCHMARK_MAIN();
