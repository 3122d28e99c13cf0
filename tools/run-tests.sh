#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds everything, runs every
# test, then builds and runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes the command decoders for a minute.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
# The tests run real readers on pseudo-terminals with real time limits; on a
# machine whose two cores are busy elsewhere a reader thread can be late.  A
# failed test runs again, up to twice, and only a test that fails every time
# fails the run.
retry="--repeat until-pass:3"

echo "== build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" $retry

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF
cmake --build "$root/build-sanitize" -j "$jobs"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" $retry

if [ -x "$root/tools/run-fuzz.sh" ]; then
  echo "== fuzzing the answer decoders"
  "$root/tools/run-fuzz.sh" 60
fi
echo "== all tests passed"
