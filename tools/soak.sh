#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory soak of the operator program: the active-mode monitor, offscreen,
# against a simulated reader that reports every 20 ms, for MINUTES (30),
# sampling the resident memory every SAMPLE_SECONDS (60).  The last line
# gives the growth per minute after the monitor's line cap.
# Usage: tools/soak.sh [MINUTES [SAMPLE_SECONDS]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target korvane-soak -j "$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/app/korvane-soak" "${1:-30}" "${2:-60}"
