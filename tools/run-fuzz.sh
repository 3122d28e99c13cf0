#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes the command exports' answer
# handling, then the GS1 identity codec, for N seconds each (default 60).
# A crash or a broken rule fails the run; the input that found it is left
# in the build folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${KORVANE_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON \
      -DKORVANE_BUILD_APP=OFF -DKORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target korvane_fuzz_answers korvane_fuzz_tds -j "$jobs"

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/fuzz/korvane_fuzz_answers" -max_total_time="$seconds" -max_len=600 \
  -print_final_stats=1 "$corpus" "$root/tests/fuzz/seeds"
mkdir -p "$build/fuzz-corpus-tds"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/fuzz/korvane_fuzz_tds" -max_total_time="$seconds" -max_len=80 \
  -print_final_stats=1 "$build/fuzz-corpus-tds" "$root/tests/fuzz/tds-seeds"
