#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# korvane-sim serves a reader on COM7; the C console client finds it through
# the port folder and prints its information.
set -euo pipefail
sim=$1 info=$2
out=$(mktemp)
"$sim" --com 7 --address 3A >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do grep -q '^export KORVANE_PORT_DIR=' "$out" && break; sleep 0.1; done
eval "$(grep '^export KORVANE_PORT_DIR=' "$out")"
report=$("$info")
echo "$report"
grep -q '^port       COM7$' <<<"$report"
grep -q '^address    0x3A$' <<<"$report"
grep -q '^version    03.12$' <<<"$report"
