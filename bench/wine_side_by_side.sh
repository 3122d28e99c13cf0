#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Linux library and Korvane.dll under wine64, side by side against one
# korvane-sim: records per second of a 500-tag field paced at 57600 bit/s
# (and what the wire allows), and GetReaderInformation unpaced, median and
# p99.  Reported, never asserted.
# Usage: bench/wine_side_by_side.sh [native build, default build] [64-bit Windows build,
#        default build-win64] [rounds, default 10] [calls, default 2000]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
win64=$(cd "${2:-$root/build-win64}" && pwd)
rounds=${3:-10}
calls=${4:-2000}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
fail() { echo "wine_side_by_side: $*" >&2; exit 1; }
for f in "$native/sim/korvane-sim" "$native/lib/libKorvane.so" "$win64/bin/Korvane.dll" "$win64/lib/Korvane.lib"; do
  [ -e "$f" ] || fail "no $f: build korvane-sim and Korvane natively, and tools/check-windows.sh first"
done

work=$(mktemp -d /tmp/korvane-wine-bench-XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
sim=
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
  "${wine%64}server" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's server logs on its own (Debian's dumps its object table on SIGHUP
# and as it ends).
mkdir "$WINEPREFIX"
"${wine%64}server" -p >"$work/wineserver.log" 2>&1
"$wine" wineboot -i >/dev/null 2>&1 &
boot=$!
source=$root/bench/wine_side_by_side.c
cc -O2 -Wall -Wextra -o "$work/linux" "$source" -I"$root/lib/include" -I"$native/lib/generated" \
   -L"$native/lib" -lKorvane -Wl,-rpath,"$native/lib"
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -o "$work/windows.exe" "$source" \
   -I"$root/lib/include" -I"$win64/lib/generated" "$win64/lib/Korvane.lib"
cp "$win64/bin/Korvane.dll" "$work/"
wait "$boot" || fail "wineboot"

# COM3 paced as the wire, COM7 as fast as the pseudo-terminal goes.
cat >"$work/scenario.json" <<JSON
{ "folder": "$work/ports",
  "ports": [
    { "com": 3, "faults": { "paceBitRate": 57600 }, "tags": { "generate": { "count": 500 } } },
    { "com": 7 } ] }
JSON
"$native/sim/korvane-sim" --scenario "$work/scenario.json" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$work/ports/COM7" ] && break; sleep 0.1; done
for com in 3 7; do
  ln -sfn "$(readlink -f "$work/ports/COM$com")" "$WINEPREFIX/dosdevices/com$com"
done

# Wine first: after the Linux library has set a terminal's rate (termios2),
# Wine's own settings of the same terminal leave the simulated reader deaf.
"$wine" "$work/windows.exe" 3 7 "$rounds" "$calls" | tr -d '\r' >"$work/windows.txt" ||
  fail "the Wine run failed"
KORVANE_PORT_DIR=$work/ports "$work/linux" 3 7 "$rounds" "$calls" >"$work/linux.txt" ||
  fail "the Linux run failed"

value() { sed -n "s/^$2 //p" "$1"; }
echo "korvane-sim, 500 tags paced at 57600 bit/s ($rounds rounds), GetReaderInformation unpaced ($calls calls)"
printf '%-32s %12s %12s\n' "" "Linux" "Wine"
for key in records_per_round records_per_second wire_records_per_second info_median_us info_p99_us; do
  printf '%-32s %12s %12s\n' "$key" "$(value "$work/linux.txt" $key)" "$(value "$work/windows.txt" $key)"
done
