#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the operator program and the reader simulator, serves a simulated
# reader on a pseudo-terminal, starts the program against it through the
# port folder (KORVANE_PORT_DIR) and stops the simulator when the window
# closes.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: tools/run-demo.sh [--build-dir DIR] [--xvfb] [-- KORVANE-SIM OPTIONS]

Builds Korvanedemomain and korvane-sim (in build/ under the repository
unless --build-dir or KORVANE_BUILD_DIR says otherwise), serves a simulated
reader on COM1 with a few tags in its field (tools/demo-scenario.json) and
starts the program; "Open COM Port" with " AUTO" finds the reader.  Options after -- go to korvane-sim instead of "--com 1", for
example:  tools/run-demo.sh -- --com 2 --com 4 --address 3A

  --xvfb   run on a virtual X display (xvfb-run) when there is no desktop
EOF
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
xvfb=0
sim_args=(--scenario "$root/tools/demo-scenario.json")
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; [ $# -gt 0 ] && sim_args=("$@"); break ;;
    *) echo "run-demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

"$root/tools/install-deps.sh"

# The window needs a desktop session; say so before building anything.
if [ $xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
       "the program needs a desktop session." >&2
  if ! command -v xvfb-run >/dev/null; then
    exit 1
  fi
  if [ -t 0 ] && [ -t 2 ]; then
    read -r -p "Run it on a virtual display with xvfb-run instead (nothing is shown; Ctrl+C ends it)? [y/N] " answer
    case $answer in
      [yY]*) xvfb=1 ;;
      *) exit 1 ;;
    esac
  else
    echo "run-demo: xvfb-run is installed: tools/run-demo.sh --xvfb runs it on a virtual display." >&2
    exit 1
  fi
fi
if [ $xvfb -eq 1 ] && ! command -v xvfb-run >/dev/null; then
  echo "run-demo: xvfb-run is not installed (Debian package xvfb)." >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target Korvanedemomain korvane-sim -j "$(nproc)"

ports=$(mktemp -d "${TMPDIR:-/tmp}/korvane-demo-XXXXXX")
sim_log=$ports.log
"$build/sim/korvane-sim" --dir "$ports" "${sim_args[@]}" >"$sim_log" 2>&1 &
sim_pid=$!
stop_simulator() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$ports" "$sim_log"
}
trap stop_simulator EXIT

for _ in $(seq 100); do
  grep -q '^export KORVANE_PORT_DIR=' "$sim_log" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^export KORVANE_PORT_DIR=' "$sim_log"; then
  echo "run-demo: the simulator did not start:" >&2
  cat "$sim_log" >&2
  exit 1
fi
echo "run-demo: korvane-sim $(sed -n 's/^korvane-sim: //p' "$sim_log" | head -n 1), port folder $ports"
echo "run-demo: press \"Open COM Port\" to find the reader; closing the window stops the simulator."

export KORVANE_PORT_DIR=$ports
status=0
if [ $xvfb -eq 1 ]; then
  xvfb-run -a "$build/app/Korvanedemomain" || status=$?
else
  "$build/app/Korvanedemomain" || status=$?
fi
exit $status
