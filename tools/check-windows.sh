#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Korvane.dll, korvane++.dll and korvane.exe for 64-bit Windows
# and Korvane.dll for 32-bit Windows (Debian's mingw-w64), checks both DLLs'
# export tables against the header's list, runs the library's replay tests
# under wine64, and runs the library's line tests, korvane.exe and the C and
# C++ consumers built against the installed tree under wine64 against
# korvane-sim, which runs natively: its pseudo-terminals are linked as COMn
# into a Wine prefix that this script makes and removes.  Then the zip and
# the installer.
#
# Usage: tools/check-windows.sh [native build folder with korvane-sim, default build]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:-$root/build}
jobs=${KORVANE_JOBS:-$(nproc)}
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

# Wine makes its prefix while the build runs.  Its server is started here,
# so that what it prints (Debian's build dumps its object table on SIGHUP)
# goes to a log of its own, not into the test output.
step "Wine prefix in $WINEPREFIX"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir "$WINEPREFIX"
"$wineserver" -p >"$work/wineserver.log" 2>&1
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

step "32-bit: configure and build the whole tree"
cmake -S "$root" -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DKORVANE_WERROR=ON >/dev/null
cmake --build "$win32" -j "$jobs"

for dll in "$win64/bin/Korvane.dll" "$win64/bin/korvane++.dll" "$win64/bin/korvane.exe"; do
  objdump -f "$dll" | grep -q 'file format pei-x86-64' || fail "$dll is not a 64-bit Windows file"
done
for dll in "$win32/bin/Korvane.dll" "$win32/bin/korvane++.dll" "$win32/bin/korvane.exe"; do
  objdump -f "$dll" | grep -q 'file format pei-i386' || fail "$dll is not a 32-bit Windows file"
done

step "export tables against the header's list"
# The list of tests/lib/expected_exports.txt: C names plain, C++ names
# demangled.  On 32-bit the C exports are standard-call: OpenCom is
# "_OpenCom@8", every other C name plain, the C++ names decorated.
exports() {
  objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p'
}
expected=$(sort "$root/tests/lib/expected_exports.txt")
# The C++-linkage exports also under Microsoft's names, on both: the same
# eight on each, apart from the list.
for dll in "$win64/bin/Korvane.dll" "$win32/bin/Korvane.dll"; do
  msvc=$(exports "$dll" | grep '^?' | sed 's/@.*//' | sort | xargs)
  [ "$msvc" = "??0CKorvane ??4CKorvane ?CheckCRC ?GetCRC ?GetDataFromPort ?SendDataToPort ?fnKorvane ?nKorvane" ] ||
    fail "$dll exports Microsoft's names '$msvc'"
done
shown64=$(exports "$win64/bin/Korvane.dll" | grep -v '^?' | x86_64-w64-mingw32-c++filt | sort -u)
[ "$shown64" = "$expected" ] ||
  { diff <(echo "$expected") <(echo "$shown64") || true; fail "64-bit Korvane.dll exports differ"; }
shown32=$(exports "$win32/bin/Korvane.dll" | grep -v '^?' | sed 's/^\(_Z.*\)@[0-9]*$/\1/' |
          x86_64-w64-mingw32-c++filt | sort -u)
expected32=$(sed 's/^OpenCom$/_OpenCom@8/' <<<"$expected" | sort)
[ "$shown32" = "$expected32" ] ||
  { diff <(echo "$expected32") <(echo "$shown32") || true; fail "32-bit Korvane.dll exports differ"; }
for dir in "$win64" "$win32"; do
  for f in lib/Korvane.def lib/Korvane.lib; do [ -s "$dir/$f" ] || fail "no $dir/$f"; done
done
echo "   64-bit: $(wc -l <<<"$shown64") exports, 32-bit: $(wc -l <<<"$shown32"), as the header lists them"

step "library tests on the replay line under wine64"
ctest --test-dir "$win64" -L unit --output-on-failure -j "$jobs"

# Starts korvane-sim natively on a scenario (its folder given here) and
# links each of its ports as comN into the Wine prefix.
serve() {
  local ports com
  ports=$work/ports-$(basename "$1" .json)
  rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
  sed "0,/{/s|{|{ \"folder\": \"$ports\",|" "$1" >"$ports.json"
  "$native/sim/korvane-sim" --scenario "$ports.json" >"$work/sim.log" 2>&1 &
  sim=$!
  for com in $2; do
    for _ in $(seq 100); do [ -e "$ports/COM$com" ] && break; sleep 0.1; done
    [ -e "$ports/COM$com" ] || { cat "$work/sim.log"; fail "korvane-sim does not serve COM$com"; }
    ln -sfn "$(readlink -f "$ports/COM$com")" "$WINEPREFIX/dosdevices/com$com"
  done
}
unserve() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=
  rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
}

step "library line tests under wine64 against korvane-sim"
# tests/windows/line_test.cpp: open, busy, close, exchanges, time-outs, late
# and slow answers, bit rates, multi-frame inventories, ports beyond COM9.
# Not run under Wine, each for one reason:
# - the pty suites of tests/lib and tests/tags build the simulator into the
#   test and change a reader's faults, answers and field while it serves, or
#   read what it heard; Windows has no pseudo-terminal for it to serve, so
#   their line cases are here as ports of line_scenario.json with fixed faults;
# - hang-up (vanished_device_test, the unplug cases): Wine 8's server does
#   not take a terminal whose other side closes under a waiting read (it
#   dumps its object table and later reads fail with unrelated errors);
# - flock and permission cases (open_failure_test): Windows has neither;
# - a port held by another program (ports_test): Wine opens a serial device
#   twice, where Windows refuses the second open.
serve "$root/tests/windows/line_scenario.json" "$(seq 2 11)"
# As tools/run-tests.sh does for the real time limits of a busy machine: a
# failed run goes again, up to twice.
ctest --test-dir "$win64" -L line --output-on-failure --repeat until-pass:3
unserve

step "korvane-sim natively, its ports in the Wine prefix"
# COM3: a 500-tag field at 57600 bit/s, paced as the wire; COM7: a reader
# at address 3A with three tags, which --watch shows as it starts; COM15,
# as USB adapters are often numbered, past the twelve numbered ports.
# Ports above 9 reach Windows programs as \\.\COM10 only.
cat >"$work/cli.json" <<EOF
{ "ports": [
    { "com": 3, "reader": { "baudCode": 5 }, "faults": { "paceBitRate": 57600 },
      "tags": { "generate": { "count": 500 } } },
    { "com": 7, "reader": { "address": 58 }, "tags": { "generate": { "count": 3 } } },
    { "com": 11, "reader": { "address": 17 } },
    { "com": 12, "reader": { "address": 21 } } ] }
EOF
# The simulator numbers its ports 1 to 12: its COM12 is Windows's COM15.
serve_cli() {
  serve "$work/cli.json" "3 7 11 12"
  mv "$WINEPREFIX/dosdevices/com12" "$WINEPREFIX/dosdevices/com15"
}
serve_cli
cat >"$work/field.json" <<EOF
{ "ports": [ { "com": 4, "tags": { "generate": { "count": 300 } } } ] }
EOF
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

step "korvane.exe ports, and info with no --port"
# Found as the library opens them: a file test fails for device names.
report=$(run "$win64/bin/korvane.exe" ports)
# Wine keeps COM1 for a device of its own.
readers=$(awk '$3 == "reader" {print $1}' <<<"$report" | xargs)
absent=$(awk '$3 == "absent" {print $1}' <<<"$report" | xargs)
[ "$readers" = "COM3 COM7 COM11" ] && [ "$absent" = "COM2 COM4 COM5 COM6 COM8 COM9 COM10 COM12" ] ||
  { echo "$report"; fail "korvane.exe ports found readers on '$readers', absent '$absent'"; }
report=$(run "$win64/bin/korvane.exe" info)
grep -Eq '^port +COM3$' <<<"$report" || { echo "$report"; fail "korvane.exe info found no reader by itself"; }
echo "   ports: readers on $readers, absent $absent; info: the reader on COM3"

step 'korvane.exe on COM15, named COM15 and \\.\COM15'
for name in COM15 '\\.\COM15'; do
  report=$(run "$win64/bin/korvane.exe" --port "$name" info)
  grep -Eq '^port +COM15$' <<<"$report" && grep -Eq '^address +0x15$' <<<"$report" ||
    { echo "$report"; fail "korvane.exe --port $name info did not reach COM15"; }
done

step "the files as Windows shows them, and a file name beyond the ANSI code page"
release=$(sed -n 's/^#define KORVANE_VERSION_STRING "\(.*\)"$/\1/p' "$win64/lib/generated/korvane_version.h")
for f in "$win64"/bin/{Korvane.dll,korvane++.dll,korvane.exe} "$win32"/bin/{Korvane.dll,korvane++.dll,korvane.exe}; do
  shown=$(strings -el "$f")
  grep -qx 'Korvane' <<<"$shown" && grep -qx "$release" <<<"$shown" && grep -q '^Korvane .' <<<"$shown" ||
    fail "$f has no VERSIONINFO with the product, $release and its description"
done
grep -q '<activeCodePage [^>]*>UTF-8<' <<<"$(strings "$win64/bin/korvane.exe")" ||
  fail "korvane.exe has no manifest with the UTF-8 code page"
LC_ALL=C.UTF-8 run "$win64/bin/korvane.exe" --port COM7 inventory --csv 'C:\users\Public\Ωμέγα.csv' >/dev/null
[ "$(wc -l <"$WINEPREFIX/drive_c/users/Public/Ωμέγα.csv")" -eq 4 ] || fail "no CSV under a Greek file name"
echo "   VERSIONINFO in the six files, the manifest in korvane.exe; Ωμέγα.csv written"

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

step "the C and C++ consumers, built against the installed tree alone"
# As a user builds them: the header and import library of a prefix that
# cmake --install filled, nothing of the build tree; the DLLs found through
# the prefix's bin folder only.
stage=$work/stage
cmake --install "$win64" --prefix "$stage" >"$work/install.log"
for f in include/Korvane.h include/korvane_version.h include/korvane/korvane.hpp \
         lib/Korvane.lib lib/korvane++.lib bin/Korvane.dll bin/korvane++.dll bin/korvane.exe \
         lib/cmake/Korvane/KorvaneConfig.cmake; do
  [ -f "$stage/$f" ] || fail "not installed: $f"
done
cmake -S "$root/tools/consumer" -B "$work/consumer" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
      -DKorvane_DIR="$stage/lib/cmake/Korvane" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
      >"$work/consumer.log" && cmake --build "$work/consumer" >>"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "the C consumer does not build against $stage"; }
x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -static \
  -o "$work/inventory.exe" "$root/examples/inventory.cpp" -I"$stage/include" \
  "$stage/lib/korvane++.lib" "$stage/lib/Korvane.lib" || fail "the C++ consumer does not build"
# (grep reads all of objdump's output: under pipefail an early exit of
# grep -q would fail the pipe.)
grep -q 'DLL Name: Korvane.dll' <<<"$(objdump -p "$work/consumer/reader_info.exe")" ||
  fail "reader_info.exe does not load Korvane.dll"
grep -q 'DLL Name: korvane++.dll' <<<"$(objdump -p "$work/inventory.exe")" ||
  fail "inventory.exe does not load korvane++.dll"
report=$(WINEPATH="$stage/bin" run "$work/consumer/reader_info.exe" 7)
grep -q '^address    0x3A' <<<"$report" || { echo "$report"; fail "the C consumer did not find the reader"; }
report=$(WINEPATH="$stage/bin" run "$work/inventory.exe" COM3)
grep -q '^500 tags in [0-9]* frames$' <<<"$report" && [ "$(grep -c '^E2' <<<"$report")" = 500 ] ||
  { tail -3 <<<"$report"; fail "the C++ consumer did not see every tag"; }
echo "   reader_info.exe: reader 0x3A on COM7; inventory.exe: $(tail -1 <<<"$report")"

step "a reader lost in a round, and its port opened again at once"
# tests/windows/lost_reader.c runs rounds on COM7 until the simulator is
# stopped under it, waits until it is back, and opens COM7 again: the
# library must have let go of the line, not answer 0x35 (already open).
# What Wine cannot show: the errors of a USB adapter pulled out
# (ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE); under Wine the hung-up terminal
# reads as silence and fails every other call with ERROR_NOT_READY.
x86_64-w64-mingw32-gcc-posix -Wall -Wextra -Werror -o "$work/lost_reader.exe" \
  "$root/tests/windows/lost_reader.c" -I"$stage/include" "$stage/lib/Korvane.lib" ||
  fail "lost_reader.exe does not build"
mkfifo "$work/back"
WINEPATH="$stage/bin" "$wine" "$work/lost_reader.exe" 7 <"$work/back" >"$work/lost.out" 2>&1 &
lost=$!
exec 9>"$work/back"
for _ in $(seq 300); do grep -q '^open' "$work/lost.out" && break; sleep 0.1; done
grep -q '^open' "$work/lost.out" || { cat "$work/lost.out"; fail "lost_reader.exe did not open COM7"; }
sleep 0.5
unserve
for _ in $(seq 300); do grep -q '^lost' "$work/lost.out" && break; sleep 0.1; done
serve_cli
echo back >&9
exec 9>&-
timeout 60 tail -f --pid="$lost" /dev/null || true
wait "$lost" || true
tr -d '\r' <"$work/lost.out" >"$work/lost.txt"
grep -q '^lost 0x30' "$work/lost.txt" && grep -q '^reopen 0x00$' "$work/lost.txt" &&
  grep -Eq '^round 0x(01|02|04)$' "$work/lost.txt" ||
  { cat "$work/lost.txt"; fail "COM7 did not open again once its reader was back"; }
echo "   $(grep '^lost' "$work/lost.txt"); reopened at the first OpenComPort"

unserve
# The installer's steps wait for the server to end (wineserver -w): from here
# on it starts with each program, and ends a few seconds after it.
"$wineserver" -k

step "the zip and the installer, installed and removed silently"
packages=$("$root/packaging/windows/make-packages.sh" "$win64" "$win32" "$work/packages")
zip=$(sed -n 1p <<<"$packages")
setup=$(sed -n 2p <<<"$packages")
symbols=$(sed -n 3p <<<"$packages")
echo "   sizes: $(for f in "$zip" "$setup" "$symbols"; do echo "$(basename "$f") $(stat -c %s "$f")"; done | xargs)"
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
include/korvane/operations.hpp
include/korvane/presence.hpp
include/korvane/tds.hpp
include/korvane/watcher.hpp
include/korvane_version.h
lib/Korvane.def
lib/Korvane.lib
lib/korvane++.def
lib/korvane++.lib
lib/cmake/Korvane/KorvaneConfig.cmake
lib/cmake/Korvane/KorvaneConfigVersion.cmake
lib/cmake/Korvane/KorvaneTargets-release.cmake
lib/cmake/Korvane/KorvaneTargets.cmake
lib/pkgconfig/korvane++.pc
lib/pkgconfig/korvane.pc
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
for f in bin/Korvane.dll bin/korvane++.dll bin/korvane.exe x86/Korvane.dll; do
  ! objdump -h "$work/unzipped/$name/$f" | grep -q '\.debug_' || fail "$f is not stripped"
done
unzip -Z1 "$symbols" | grep -q 'bin/korvane.exe.debug$' || fail "no debug file of korvane.exe in $(basename "$symbols")"

step "a program built with clang-cl, linked through the shipped .def files"
# As Microsoft's toolchain builds it: clang-cl, import libraries from the
# zip's .def files alone (lld-link /def as lib /def does on x64;
# llvm-dlltool on x86), no C runtime.  tests/windows/msvc_inventory.cpp also
# takes the C++-linkage exports by Microsoft's names.  The x86 program is
# linked and its imports checked, not run (no 32-bit Wine here).
unzipped=$work/unzipped/$name
clang_cl=$(command -v clang-cl || command -v clang-cl-14) || fail "no clang-cl (clang-tools-14)"
for arch in x64 x86; do
  case $arch in
    x64) target=x86_64 def=$unzipped/lib/Korvane.def mingw=x86_64-w64-mingw32 ;;
    x86) target=i686 def=$unzipped/x86/Korvane.def mingw=i686-w64-mingw32 ;;
  esac
  out=$work/msvc-$arch
  mkdir -p "$out"
  "$clang_cl" --target=$target-pc-windows-msvc /nologo /c /GS- /GR- /EHs-c- /W4 /WX /std:c++17 \
    -I "$unzipped/include" /Fo"$out/msvc_inventory.obj" -- "$root/tests/windows/msvc_inventory.cpp" ||
    fail "clang-cl ($arch) does not compile msvc_inventory.cpp"
  if [ $arch = x64 ]; then
    lld-link /nologo /def:"$def" /machine:x64 /out:"$out/Korvane.lib" || fail "lld-link takes no x64 Korvane.def"
  else
    llvm-dlltool -m i386 -k -d "$def" -l "$out/Korvane.lib" || fail "llvm-dlltool takes no x86 Korvane.def"
  fi
  lld-link /nologo /entry:entry /subsystem:console /nodefaultlib /safeseh:no /out:"$out/msvc_inventory.exe" \
    "$out/msvc_inventory.obj" "$out/Korvane.lib" "/usr/$mingw/lib/libkernel32.a" ||
    fail "msvc_inventory.exe ($arch) does not link against the shipped .def"
  imports=$(objdump -p "$out/msvc_inventory.exe" | sed -n '/DLL Name: Korvane.dll/,/^$/p' |
            awk '$1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort | xargs)
  [ "$(wc -w <<<"$imports")" = 9 ] && grep -q 'Inventory_G2 OpenComPort' <<<"$imports" ||
    fail "msvc_inventory.exe ($arch) imports '$imports'"
done
# A server of its own, whose output (Wine's dump when the simulator's
# terminals hang up) goes to its log.
"$wineserver" -p >>"$work/wineserver.log" 2>&1
serve "$work/field.json" 4
report=$(WINEPATH="$unzipped/bin" run "$work/msvc-x64/msvc_inventory.exe" 4) ||
  { echo "$report"; fail "msvc_inventory.exe failed"; }
unserve
"$wineserver" -k
grep -q '^absent COM2: 48 lasterror 2$' <<<"$report" && grep -q '^crc ok$' <<<"$report" &&
  grep -q '^300 tags$' <<<"$report" || { echo "$report"; fail "msvc_inventory.exe: not 300 tags"; }
echo "   clang-cl x64: 300 tags; x86: links; both import $(wc -w <<<"$imports") names"

# The 32-bit C client, built with the i686 compiler against the zip's header
# and x86 import library: its standard-call calls (decorated names) must
# bind to the DLL's plain export names.  It is not run: Debian's wine32
# (i386) installs, but this machine's kernel runs no 32-bit x86 program
# ("Exec format error"), so Wine's 32-bit side cannot start.
x86=$work/unzipped/$name/x86
i686-w64-mingw32-gcc-posix -Wall -Wextra -Werror -o "$work/reader_info32.exe" "$root/tools/reader_info.c" \
  -I"$work/unzipped/$name/include" "$x86/Korvane.lib" || fail "the 32-bit C client does not build"
imports=$(objdump -p "$work/reader_info32.exe" | sed -n '/DLL Name: Korvane.dll/,/^$/p' |
          awk '$1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort | xargs)
[ "$imports" = "AutoOpenComPort CloseSpecComPort GetReaderInformation OpenComPort" ] ||
  fail "the 32-bit C client imports '$imports' from Korvane.dll"
echo "   32-bit C client: binds $imports by their plain names"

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

# A second install into another folder takes the first, and its PATH entry,
# away; a PATH too long for the installer's strings is left alone, with a
# failing exit status.
path_before=$(regvalue "$envkey" PATH)
run "$setup" /S /ADDTOPATH
"$wineserver" -w
run "$setup" /S /ADDTOPATH '/D=C:\Korvane2'
"$wineserver" -w
[ ! -e "$dir" ] || fail "a second install left the first in $dir"
path=$(regvalue "$envkey" PATH)
[ "$path" = "$path_before;C:\Korvane2\bin" ] || fail "after a second install PATH is $path"
dir="$WINEPREFIX/drive_c/Korvane2" uninstall
[ "$(regvalue "$envkey" PATH)" = "$path_before" ] || fail "the second install's uninstaller left PATH $(regvalue "$envkey" PATH)"
long="$path_before;C:\\$(printf 'x%.0s' $(seq 1100))"
run reg add "$envkey" /v PATH /t REG_EXPAND_SZ /d "$long" /f >/dev/null
status=0
run "$setup" /S /ADDTOPATH || status=$?
"$wineserver" -w
[ "$status" -eq 3 ] || fail "/ADDTOPATH with a PATH of ${#long} characters gave exit status $status, not 3"
[ "$(regvalue "$envkey" PATH)" = "$long" ] || fail "/ADDTOPATH changed a PATH too long for it"
uninstall
run reg add "$envkey" /v PATH /t REG_EXPAND_SZ /d "$path_before" /f >/dev/null
echo "   a second install moved the first; a PATH of ${#long} characters: left alone, exit status 3"

step "done"
