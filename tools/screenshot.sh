#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the operator program's window offscreen, with a simulated reader
# opened and read and the page at work (tags listed, a tag's memory read),
# into docs/screenshot.png (or FILE).  Page 0 is "Reader Parameter", 1
# "EPCC1-G2 Test", 2 "18000-6B Test".
# Usage: tools/screenshot.sh [FILE [PAGE]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
file=${1:-$root/docs/screenshot.png}
page=${2:-0}

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target korvane-screenshot -j "$(nproc)"
mkdir -p "$(dirname "$file")"
QT_QPA_PLATFORM=offscreen "$build/app/korvane-screenshot" "$file" "$page"
