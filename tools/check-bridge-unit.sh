#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bridge's systemd unit as Debian 12's systemd reads it: no warning from
# `systemd-analyze verify` (the ExecStart= pointed at the built program, as
# the verifier wants it to exist), and its exposure under 3.7, what
# chrony's unit scores.
#   tools/check-bridge-unit.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program="$build/bridge/korvane-bridge"
[ -x "$program" ] || { echo "no $program: build korvane-bridge first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/korvane-bridge|$program|" "$root/bridge/korvane-bridge@.service" \
  >"$work/korvane-bridge@.service"

# verify says "Invalid syntax, ignoring" and still succeeds: any output fails.
if ! systemd-analyze verify --man=no "$work/korvane-bridge@door1.service" >"$work/verify.log" 2>&1 ||
   [ -s "$work/verify.log" ]; then
  echo "systemd-analyze verify korvane-bridge@door1.service:" >&2
  cat "$work/verify.log" >&2
  exit 1
fi
score=$(systemd-analyze security --offline=yes "$work/korvane-bridge@door1.service" 2>&1 |
          sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "korvane-bridge@door1.service: verify clean, exposure $score"
awk -v s="$score" 'BEGIN { exit !(s != "" && s < 3.7) }' ||
  { echo "exposure $score is not below 3.7" >&2; exit 1; }
