#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a configured and built tree into a temporary prefix and checks what
# a user of the library gets: the files, tools/reader_info.c built through
# pkg-config and through find_package(Korvane), both run against the
# installed korvane-sim, examples/inventory.cpp (the C++ API) built both
# ways and run against a crowded korvane-sim.  The tree is checked after it
# has been moved elsewhere, so the pkg-config files and the CMake package
# prove that they find their prefix from where they lie.
# Usage: tools/check-install.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/korvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check-install: $*" >&2; exit 1; }

echo "-- cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
version=$(sed -n 's/^project(Korvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
libdir=$(dirname "$(find "$prefix" -name korvane.pc)")/..
libdir=$(cd "$libdir" && pwd)
major=${version%%.*}
# The C++ API has a soname of its own.
cppmajor=$(sed -n 's/^set(KORVANEPP_SOVERSION \([0-9]*\)).*/\1/p' "$root/cpp/CMakeLists.txt")
for f in include/Korvane.h include/korvane_version.h include/korvane/korvane.hpp \
         bin/korvane-sim bin/korvane \
         share/man/man1/korvane-sim.1.gz share/man/man1/korvane.1.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ -f "$libdir/libKorvane.so.$version" ] || fail "no libKorvane.so.$version in $libdir"
[ "$(readlink "$libdir/libKorvane.so.$major")" = "libKorvane.so.$version" ] || fail "soname link"
[ "$(readlink "$libdir/libKorvane.so")" = "libKorvane.so.$major" ] || fail "development link"
[ -f "$libdir/libkorvane++.so.$cppmajor.0.0" ] || fail "no libkorvane++.so.$cppmajor.0.0 in $libdir"
[ "$(readlink "$libdir/libkorvane++.so")" = "libkorvane++.so.$cppmajor" ] || fail "C++ development link"
# The C++ library exports its API alone.
others=$(nm -DC --defined-only "$libdir/libkorvane++.so.$cppmajor" |
         grep -v -e ' korvane::' -e ' KORVANEPP_' -e 'std::hash<korvane::' -e ' for korvane::Error' || true)
[ -z "$others" ] || fail "libkorvane++ exports more than its API: $others"
soname=$(readelf -d "$libdir/libKorvane.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libKorvane.so.$major" ] || fail "soname is $soname, not libKorvane.so.$major"
for f in KorvaneConfig.cmake KorvaneConfigVersion.cmake KorvaneTargets.cmake; do
  [ -f "$libdir/cmake/Korvane/$f" ] || fail "not installed: cmake/Korvane/$f"
done
for pc in korvane korvane++ Korvane; do
  [ -f "$libdir/pkgconfig/$pc.pc" ] || fail "not installed: pkgconfig/$pc.pc"
done
for pc in korvane korvane++; do
  grep -qx "prefix=$prefix" "$libdir/pkgconfig/$pc.pc" || fail "$pc.pc does not name the prefix $prefix"
done

echo "-- staged for /usr: pkg-config gives no system folder"
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/stage.log"
pcdir=$(dirname "$(find "$work/stage" -name korvane.pc)")
grep -rq "$work" "$pcdir" && fail "the staged .pc files name the staging folder"
for pc in korvane Korvane; do
  got=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs $pc | xargs)
  [ "$got" = "-lKorvane" ] || fail "pkg-config --cflags --libs $pc under /usr gives '$got'"
done
got=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs korvane++ | xargs)
[ "$got" = "-lkorvane++ -lKorvane" ] || fail "pkg-config --cflags --libs korvane++ under /usr gives '$got'"

# The version macros, as a client sees them through the installed header.
export PKG_CONFIG_PATH=$libdir/pkgconfig
for pc in korvane Korvane; do
  [ "$(pkg-config --modversion $pc)" = "$version" ] || fail "pkg-config $pc version"
done
cat >"$work/version.c" <<C
#include <Korvane.h>
#include <stdio.h>
int main(void) {
  printf("%d.%d.%d %s\n", KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR, KORVANE_VERSION_PATCH,
         KORVANE_VERSION_STRING);
  return 0;
}
C
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/version" "$work/version.c" $(pkg-config --cflags --libs korvane)
[ "$(LD_LIBRARY_PATH=$libdir "$work/version")" = "$version $version" ] || fail "version macros"

echo "-- tools/reader_info.c through pkg-config (korvane, and its old name Korvane)"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/reader-info-pc" "$root/tools/reader_info.c" \
   $(pkg-config --cflags --libs korvane)
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/reader-info-old-pc" "$root/tools/reader_info.c" \
   $(pkg-config --cflags --libs Korvane)

echo "-- tools/reader_info.c through find_package(Korvane)"
cmake -S "$root/tools/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "consumer project does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "consumer project does not build"; }

echo "-- both against the installed korvane-sim"
for client in "$work/reader-info-pc" "$work/reader-info-old-pc" "$work/consumer/reader_info"; do
  loads=$(LD_LIBRARY_PATH=$libdir ldd "$client")
  grep -q "libKorvane.so.$major => $libdir/" <<<"$loads" ||
    fail "$client does not load the installed library"
  LD_LIBRARY_PATH=$libdir "$root/tests/lib/console_check.sh" "$prefix/bin/korvane-sim" "$client" \
    >"$work/run.log" || { cat "$work/run.log"; fail "$client against korvane-sim"; }
done
LD_LIBRARY_PATH=$libdir "$prefix/bin/korvane" --help >/dev/null || fail "installed korvane does not start"

echo "-- examples/inventory.cpp through pkg-config and find_package(Korvane)"
[ "$(pkg-config --modversion korvane++)" = "$version" ] || fail "pkg-config korvane++ version"
# The compiler's own standard first, then C++17 and C++20 asked for.
# shellcheck disable=SC2046
c++ -Wall -Wextra -Werror -o "$work/inventory-pc" "$root/examples/inventory.cpp" \
    $(pkg-config --cflags --libs korvane++)
for std in c++17 c++20; do
  # shellcheck disable=SC2046
  c++ -std=$std -Wall -Wextra -Werror -o "$work/inventory-pc-$std" "$root/examples/inventory.cpp" \
      $(pkg-config --cflags --libs korvane++) || fail "pkg-config consumer under -std=$std"
done
mkdir "$work/consumer-cpp"
cat >"$work/consumer-cpp/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(korvane_cpp_consumer LANGUAGES CXX)
find_package(Korvane $version REQUIRED)
add_executable(inventory $root/examples/inventory.cpp)
target_link_libraries(inventory PRIVATE Korvane::korvanepp)
CMAKE
for std in "" 17 20; do
  cmake -S "$work/consumer-cpp" -B "$work/consumer-cpp/build$std" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" ${std:+-DCMAKE_CXX_STANDARD=$std} \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/consumer-cpp.log" ||
    { cat "$work/consumer-cpp.log"; fail "C++ consumer project does not configure (${std:-default})"; }
  cmake --build "$work/consumer-cpp/build$std" >>"$work/consumer-cpp.log" ||
    { cat "$work/consumer-cpp.log"; fail "C++ consumer project does not build (${std:-default})"; }
done

echo "-- both against the installed korvane-sim with 500 tags"
cat >"$work/crowd.json" <<JSON
{"ports": [{"com": 7, "tags": {"generate": {"count": 500}}}]}
JSON
"$prefix/bin/korvane-sim" --scenario "$work/crowd.json" >"$work/sim.out" &
simpid=$!
for _ in $(seq 50); do grep -q '^export KORVANE_PORT_DIR=' "$work/sim.out" && break; sleep 0.1; done
portdir=$(sed -n 's/^export KORVANE_PORT_DIR=//p' "$work/sim.out")
for client in "$work/inventory-pc" "$work/consumer-cpp/build/inventory"; do
  grep -q "libkorvane++.so.$cppmajor => $libdir/" <<<"$(LD_LIBRARY_PATH=$libdir ldd "$client")" ||
    { kill "$simpid"; fail "$client does not load the installed C++ library"; }
  for port in "" COM7 "$portdir/COM7"; do
    args=()
    [ -z "$port" ] || args=("$port")
    report=$(KORVANE_PORT_DIR=$portdir LD_LIBRARY_PATH=$libdir "$client" "${args[@]}") ||
      { kill "$simpid"; fail "$client ${port:-(scan)} against korvane-sim"; }
    if ! grep -q '^reader Korvane 03.12 on COM7$' <<<"$report" ||
       ! grep -q '^E20000000000000000000001$' <<<"$report" ||
       ! grep -q '^E200000000000000000001F4$' <<<"$report" ||
       ! grep -q '^500 tags in [0-9]* frames$' <<<"$report" ||
       [ "$(grep -c '^E2' <<<"$report")" != 500 ]; then
      echo "$report" | tail -3
      kill "$simpid"
      fail "$client ${port:-(scan)}: not every tag"
    fi
  done
done
kill "$simpid"
wait "$simpid" 2>/dev/null || true
tail -1 <<<"$report"

echo "-- install checks passed"
