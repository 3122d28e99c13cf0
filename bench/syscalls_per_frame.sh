#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls and CPU per answer frame of the library alone: korvane-sim in
# a process of its own serves TAGS tags paced at PACE bit/s, and the client
# mode of korvane_many_readers_bench makes Inventory_G2 calls (one answer
# frame each) for SECONDS, under strace -c -f.  Prints the client's counts,
# strace's table and the system calls per call.
#
#   bash bench/syscalls_per_frame.sh build [PACE] [TAGS] [SECONDS]
set -euo pipefail
build=${1:?build folder}
pace=${2:-57600}
tags=${3:-50}
seconds=${4:-5}
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cat >"$work/scenario.json" <<JSON
{"folder": "$work/ports",
 "ports": [{"com": 6, "tags": {"generate": {"count": $tags}}, "faults": {"paceBitRate": $pace}}]}
JSON
"$build/sim/korvane-sim" --scenario "$work/scenario.json" >"$work/sim.out" &
sim=$!
for _ in $(seq 50); do [ -e "$work/ports/COM6" ] && break; sleep 0.1; done
export KORVANE_PORT_DIR=$work/ports
# CPU without strace, then the counts with it.
"$build/bench/korvane_many_readers_bench" --client 6 "$seconds"
# A run stops in the middle of an answer: let the reader finish sending it,
# or the next open meets its frames.
sleep 2
strace -f -c -o "$work/strace.txt" "$build/bench/korvane_many_readers_bench" --client 6 "$seconds" |
  tee "$work/client.txt"
cat "$work/strace.txt"
# The process's start, the open and the close, counted alone and left out.
sleep 2
strace -f -c -o "$work/start.txt" "$build/bench/korvane_many_readers_bench" --client 6 0 \
  >"$work/start-client.txt"
calls=$(awk '{print $2}' "$work/client.txt")
startCalls=$(awk '{print $2}' "$work/start-client.txt")
total=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
start=$(awk '$NF == "total" {print $4}' "$work/start.txt")
echo "pace $pace tags $tags: $total system calls for $calls frames: $(echo "scale=2; $total / $calls" | bc) per frame"
echo "without the start, open and close ($start calls, $startCalls frames):" \
  "$(echo "scale=2; ($total - $start) / ($calls - $startCalls)" | bc) per frame"
