#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Korvane.dll, korvane++.dll and korvane.exe for 64-bit Windows
# and Korvane.dll for 32-bit Windows (Debian's mingw-w64), checks both DLLs'
# export tables against the header's list, runs the library's replay tests
# under wine64, and runs korvane.exe and the C client under wine64 against
# korvane-sim, which runs natively: its pseudo-terminals are linked as COMn
# into a Wine prefix that this script makes and removes.
#
# Usage: tools/check-windows.sh [native build folder with korvane-sim, default build]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:-$root/build}
jobs=$(nproc)
win64=$root/build-win64
win32=$root/build-win32
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)

started=$SECONDS
step() { echo "== windows: $1 (at $((SECONDS - started)) s)"; }
fail() { echo "check-windows: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/korvane-windows-XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
sim=
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
  [ -d "$WINEPREFIX" ] && "${wine%64}server" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$native/sim/korvane-sim" ] ||
  cmake --build "$native" -j "$jobs" --target korvane-sim >/dev/null

# Debian's libgtest-dev brings GoogleTest's sources, built once with the
# cross compiler.
gtest=$win64/_googletest
if [ ! -f "$gtest/installed/lib/cmake/GTest/GTestConfig.cmake" ]; then
  step "GoogleTest from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/installed" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

# Wine makes its prefix while the build runs.
step "Wine prefix in $WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1 &
boot=$!

step "64-bit: configure with the toolchain file alone, and build"
cmake -S "$root" -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DKORVANE_WERROR=ON -DBUILD_TESTING=ON \
      -DGTest_DIR="$gtest/installed/lib/cmake/GTest" >"$work/configure64.log" ||
  { cat "$work/configure64.log"; fail "configure (64-bit)"; }
grep '^-- Left out' "$work/configure64.log" || true
wait "$boot" || fail "wineboot"
cmake --build "$win64" -j "$jobs"

step "32-bit: configure and build the library and the C client"
cmake -S "$root" -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DKORVANE_WERROR=ON >/dev/null
cmake --build "$win32" -j "$jobs" --target Korvane korvane-reader-info

for dll in "$win64/bin/Korvane.dll" "$win64/bin/korvane++.dll" "$win64/bin/korvane.exe"; do
  objdump -f "$dll" | grep -q 'file format pei-x86-64' || fail "$dll is not a 64-bit Windows file"
done
objdump -f "$win32/bin/Korvane.dll" | grep -q 'file format pei-i386' ||
  fail "$win32/bin/Korvane.dll is not a 32-bit Windows file"

step "export tables against the header's list"
# The list of tests/lib/expected_exports.txt: C names plain, C++ names
# demangled.  On 32-bit the C exports are standard-call: OpenCom is
# "_OpenCom@8", every other C name plain, the C++ names decorated.
exports() {
  objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p'
}
expected=$(sort "$root/tests/lib/expected_exports.txt")
shown64=$(exports "$win64/bin/Korvane.dll" | x86_64-w64-mingw32-c++filt | sort -u)
[ "$shown64" = "$expected" ] ||
  { diff <(echo "$expected") <(echo "$shown64") || true; fail "64-bit Korvane.dll exports differ"; }
shown32=$(exports "$win32/bin/Korvane.dll" | sed 's/^\(_Z.*\)@[0-9]*$/\1/' | x86_64-w64-mingw32-c++filt | sort -u)
expected32=$(sed 's/^OpenCom$/_OpenCom@8/' <<<"$expected" | sort)
[ "$shown32" = "$expected32" ] ||
  { diff <(echo "$expected32") <(echo "$shown32") || true; fail "32-bit Korvane.dll exports differ"; }
for dir in "$win64" "$win32"; do
  for f in lib/Korvane.def lib/Korvane.lib; do [ -s "$dir/$f" ] || fail "no $dir/$f"; done
done
echo "   64-bit: $(wc -l <<<"$shown64") exports, 32-bit: $(wc -l <<<"$shown32"), as the header lists them"

step "library tests on the replay line under wine64"
ctest --test-dir "$win64" -L unit --output-on-failure -j "$jobs"

step "korvane-sim natively, its ports in the Wine prefix"
# COM3: a 500-tag field at 57600 bit/s, paced as the wire; COM7: a reader
# at address 3A.  Ports above 9 reach Windows programs as \\.\COM10 only.
cat >"$work/scenario.json" <<EOF
{ "folder": "$work/ports",
  "ports": [
    { "com": 3, "reader": { "baudCode": 5 }, "faults": { "paceBitRate": 57600 },
      "tags": { "generate": { "count": 500 } } },
    { "com": 7, "reader": { "address": 58 } },
    { "com": 11, "reader": { "address": 17 } } ] }
EOF
"$native/sim/korvane-sim" --scenario "$work/scenario.json" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$work/ports/COM11" ] && break; sleep 0.1; done
for com in 3 7 11; do
  ln -sfn "$(readlink -f "$work/ports/COM$com")" "$WINEPREFIX/dosdevices/com$com"
done
# Windows programs end their lines with CR LF.
run() { timeout 120 "$wine" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

step "korvane.exe info, on COM7 and on COM11"
report=$(run "$win64/bin/korvane.exe" --port COM7 info)
grep -Eq '^address +0x3A$' <<<"$report" || { echo "$report"; fail "korvane.exe info did not find the reader on COM7"; }
report=$(run "$win64/bin/korvane.exe" --port 11 info)
grep -Eq '^address +0x11$' <<<"$report" || { echo "$report"; fail "korvane.exe info did not find the reader on COM11"; }
status=0
run "$win64/bin/korvane.exe" --port COM5 info >/dev/null 2>"$work/absent.log" || status=$?
grep -q 'COM5 does not exist' "$work/absent.log" || { cat "$work/absent.log"; fail "no cause for an absent port"; }
[ "$status" -ne 0 ] || fail "an absent port gave exit status 0"

step "korvane.exe inventory of 500 tags paced at 57600 bit/s"
run "$win64/bin/korvane.exe" --port COM3 inventory --format csv >"$work/tags.csv"
tags=$(tail -n +2 "$work/tags.csv" | tr -d '\r' | cut -d, -f1 | sort -u | grep -c .)
[ "$tags" -eq 500 ] || fail "inventory saw $tags tags, not 500"
echo "   500 of 500 tags in one round"

step "Ctrl-C during korvane.exe inventory --watch"
# Wine turns SIGINT into the console's Ctrl-C event.
"$wine" "$win64/bin/korvane.exe" --port COM7 inventory --watch --csv "$work/watch.csv" \
  >"$work/watch.out" 2>"$work/watch.err" &
watch=$!
# Ctrl-C once the rounds are under way (tags on its output), not at a fixed
# time: Wine can take seconds to start a program on a busy machine.
for _ in $(seq 300); do [ -s "$work/watch.out" ] && break; sleep 0.1; done
sleep 0.5
kill -INT "$watch"
status=0
wait "$watch" || status=$?
[ "$status" -eq 0 ] || { cat "$work/watch.err"; fail "--watch ended with $status on Ctrl-C, not 0"; }
grep -q 'rounds/s' "$work/watch.err" || { cat "$work/watch.err"; fail "no summary after Ctrl-C"; }
head -1 "$work/watch.csv" | grep -q '^epc' || fail "no CSV after Ctrl-C"

step "the C client, built against the header and the import library"
report=$(run "$win64/bin/korvane-reader-info.exe" 7)
grep -q '^address    0x3A' <<<"$report" || { echo "$report"; fail "the C client did not find the reader"; }

step "the zip and the installer, installed and removed silently"
packages=$("$root/packaging/windows/make-packages.sh" "$win64" "$win32" "$work/packages")
zip=$(sed -n 1p <<<"$packages")
setup=$(sed -n 2p <<<"$packages")
version=$(sed -n 's/^#define KORVANE_VERSION_STRING "\(.*\)"$/\1/p' "$win64/lib/generated/korvane_version.h")
name=korvane-$version-windows
expected=$(sort <<EOF
LICENSE.txt
README-windows.txt
bin/Korvane.dll
bin/korvane++.dll
bin/korvane.exe
include/Korvane.h
include/korvane/korvane.hpp
include/korvane_version.h
lib/Korvane.def
lib/Korvane.lib
lib/korvane++.def
lib/korvane++.lib
x86/Korvane.dll
x86/Korvane.def
x86/Korvane.lib
EOF
)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort)
[ "$listed" = "$expected" ] || { diff <(echo "$expected") <(echo "$listed") || true; fail "the zip holds other files"; }
unzip -q "$zip" -d "$work/unzipped"
objdump -f "$work/unzipped/$name/x86/Korvane.dll" | grep -q 'file format pei-i386' || fail "x86/Korvane.dll is not 32-bit"
grep -q '^EXPORTS' "$work/unzipped/$name/lib/korvane++.def" || fail "korvane++.def has no EXPORTS"

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
envkey='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
ukey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane'
regvalue() { run reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
dir="$WINEPREFIX/drive_c/Program Files/Korvane"
bin='C:\Program Files\Korvane\bin'
path_before=$(regvalue "$envkey" PATH)
[ -n "$path_before" ] || fail "no PATH in the Wine prefix's registry"
# The uninstaller runs from a copy of itself that outlives it: wait for
# every Wine process to end.
uninstall() {
  local command
  command=$(regvalue "$ukey" QuietUninstallString)
  [ -n "$command" ] || fail "no uninstaller registered"
  run "$(sed 's/^"\(.*\)" \/S$/\1/' <<<"$command")" /S
  "$wineserver" -w
  [ ! -e "$dir" ] || { find "$dir"; fail "the uninstaller left $dir"; }
  ! run reg query "$ukey" >/dev/null 2>&1 || fail "the uninstaller left its registry key"
}
for option in "" /ADDTOPATH; do
  run "$setup" /S $option
  "$wineserver" -w
  diff -r -x Uninstall.exe "$work/unzipped/$name" "$dir" || fail "installed files differ from the zip's"
  [ -f "$dir/Uninstall.exe" ] || fail "no Uninstall.exe"
  shown=$(run "$dir/bin/korvane.exe" --version)
  [ "$shown" = "korvane $version" ] || fail "installed korvane.exe --version said '$shown'"
  [ "$(regvalue "$ukey" DisplayVersion)" = "$version" ] || fail "no Add/Remove Programs entry"
  path=$(regvalue "$envkey" PATH)
  if [ -z "$option" ]; then
    [ "$path" = "$path_before" ] || fail "PATH changed without /ADDTOPATH: $path"
    uninstall
  else
    [ "$path" = "$path_before;$bin" ] || fail "/ADDTOPATH gave PATH $path"
    # An entry added after ours stays when ours goes.
    run reg add "$envkey" /v PATH /t REG_EXPAND_SZ /d "$path;C:\\later" /f >/dev/null
    uninstall
    path=$(regvalue "$envkey" PATH)
    [ "$path" = "$path_before;C:\\later" ] || fail "the uninstaller left PATH $path"
  fi
done
echo "   $(basename "$zip") and $(basename "$setup"): installed, korvane $version ran, removed"

step "done"
