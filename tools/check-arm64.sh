#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the library, korvane, korvane-sim and the library's unit and
# pty tests for arm64 (Debian's g++-aarch64-linux-gnu; no program, no
# benchmarks), runs those tests under qemu-aarch64 against the arm64
# simulator, and checks `korvane --port N info` the same way.
#
# Usage: tools/check-arm64.sh [build folder, default build-arm64]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-arm64}
jobs=$(nproc)
toolchain=$root/cmake/toolchains/aarch64-linux-gnu.cmake
sysroot=/usr/aarch64-linux-gnu
# The C library that goes with the sysroot's loader, whatever arm64 packages
# the host has (see the toolchain file).
qemu=(qemu-aarch64 -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib")

started=$SECONDS
step() {
  echo "== arm64: $1 (at $((SECONDS - started)) s)"
}

# Debian's libgtest-dev brings GoogleTest's sources; built once with the
# cross compiler, they need no arm64 packages.
gtest=$build/_googletest
if [ ! -f "$gtest/installed/lib/cmake/GTest/GTestConfig.cmake" ]; then
  step "GoogleTest from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/installed" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

step "configure and build"
# As the native build, -O2, but without debug information: a check, not a
# build to debug.
# The Python module and the bridge are off where those options exist.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKORVANE_WERROR=ON \
      -DKORVANE_BUILD_APP=OFF -DKORVANE_BUILD_BENCH=OFF \
      -DKORVANE_BUILD_PYTHON=OFF -DKORVANE_BUILD_BRIDGE=OFF \
      -DGTest_DIR="$gtest/installed/lib/cmake/GTest" --no-warn-unused-cli >/dev/null
cmake --build "$build" -j "$jobs" --target Korvane korvane korvane-sim korvane-reader-info \
      korvane_lib_unit_tests korvane_lib_tests korvane_tag_tests

for program in lib/libKorvane.so cli/korvane sim/korvane-sim; do
  machine=$(readelf -h "$build/$program" | sed -n 's/^ *Machine: *//p')
  [ "$machine" = AArch64 ] || { echo "$program is built for $machine, not AArch64" >&2; exit 1; }
done

step "library tests under qemu-aarch64"
# ctest runs each test program through the toolchain's emulator.  Left out:
# - the tests that start korvane-sim by its path, which an arm64 program
#   cannot be without binfmt_misc (the console client's run is checked below);
# - the test that opens a line at 56000 bit/s: qemu-user has no termios2, and
#   termios has no such rate (the library refuses it there, as the termios
#   fallback's own test checks).
# A failed pty test runs again, up to twice, as in the native run.
excluded='^(simulator_program_serves_the_console_client|SimulatorProgramTest\..*'
excluded+='|PortDeviceTest\.KilledSimulatorEndsTheCallAtOnceAndFreesThePort'
excluded+='|PortsTest\.BaudCodeThreeIsRefusedAndCodeNineKeepsTheLineRate)$'
ctest --test-dir "$build" -L 'unit|pty' -E "$excluded" --output-on-failure -j "$jobs" \
      --repeat until-pass:3

step "korvane info under qemu-aarch64 against the arm64 simulator"
out=$(mktemp)
"${qemu[@]}" "$build/sim/korvane-sim" --com 3 --address 3A >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q '^export KORVANE_PORT_DIR=' "$out" && break; sleep 0.1; done
eval "$(grep '^export KORVANE_PORT_DIR=' "$out")"
report=$("${qemu[@]}" "$build/cli/korvane" --port 3 info)
echo "$report"
grep -Eq '^address +0x3A$' <<<"$report" || { echo "korvane info did not report the reader" >&2; exit 1; }
report=$("${qemu[@]}" "$build/tools/korvane-reader-info" 3)
grep -q '^address    0x3A$' <<<"$report" || { echo "the C client did not find the reader" >&2; exit 1; }

step "done"
