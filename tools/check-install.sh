#!/usr/bin/env bash
# Installs a configured and built tree into a temporary prefix and checks what
# a user of the library gets: the files, tools/reader_info.c built through
# pkg-config and through find_package(Korvane), both run against the
# installed korvane-sim, then the .deb and its contents.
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
libdir=$(dirname "$(find "$prefix" -name Korvane.pc)")/..
libdir=$(cd "$libdir" && pwd)
major=${version%%.*}
for f in include/Korvane.h include/korvane_version.h bin/korvane-sim bin/korvane \
         share/man/man1/korvane-sim.1.gz share/man/man1/korvane.1.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ -f "$libdir/libKorvane.so.$version" ] || fail "no libKorvane.so.$version in $libdir"
[ "$(readlink "$libdir/libKorvane.so.$major")" = "libKorvane.so.$version" ] || fail "soname link"
[ "$(readlink "$libdir/libKorvane.so")" = "libKorvane.so.$major" ] || fail "development link"
soname=$(readelf -d "$libdir/libKorvane.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libKorvane.so.$major" ] || fail "soname is $soname, not libKorvane.so.$major"
for f in KorvaneConfig.cmake KorvaneConfigVersion.cmake KorvaneTargets.cmake; do
  [ -f "$libdir/cmake/Korvane/$f" ] || fail "not installed: cmake/Korvane/$f"
done
grep -q "^prefix=$prefix\$" "$libdir/pkgconfig/Korvane.pc" || fail "Korvane.pc names another prefix"

# The version macros, as a client sees them through the installed header.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion Korvane)" = "$version" ] || fail "pkg-config version"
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
cc -Wall -Werror -o "$work/version" "$work/version.c" $(pkg-config --cflags --libs Korvane)
[ "$(LD_LIBRARY_PATH=$libdir "$work/version")" = "$version $version" ] || fail "version macros"

echo "-- tools/reader_info.c through pkg-config"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/reader-info-pc" "$root/tools/reader_info.c" \
   $(pkg-config --cflags --libs Korvane)

echo "-- tools/reader_info.c through find_package(Korvane)"
cmake -S "$root/tools/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "consumer project does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" ||
  { cat "$work/consumer.log"; fail "consumer project does not build"; }

echo "-- both against the installed korvane-sim"
for client in "$work/reader-info-pc" "$work/consumer/reader_info"; do
  loads=$(LD_LIBRARY_PATH=$libdir ldd "$client")
  grep -q "libKorvane.so.$major => $libdir/" <<<"$loads" ||
    fail "$client does not load the installed library"
  LD_LIBRARY_PATH=$libdir "$root/tests/lib/console_check.sh" "$prefix/bin/korvane-sim" "$client" \
    >"$work/run.log" || { cat "$work/run.log"; fail "$client against korvane-sim"; }
done
LD_LIBRARY_PATH=$libdir "$prefix/bin/korvane" --help >/dev/null || fail "installed korvane does not start"

echo "-- cpack -G DEB"
(cd "$build" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/packages/korvane_"$version"_*.deb)
dpkg-deb -f "$deb" Package Version Architecture Depends
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libc6 <<<"$depends" || fail "the package declares no runtime dependencies"
contents=$(dpkg-deb -c "$deb")
awk '{print $1, $6, $7, $8}' <<<"$contents"
for f in "usr/lib/libKorvane.so.$version" usr/include/Korvane.h usr/include/korvane_version.h \
         usr/lib/pkgconfig/Korvane.pc usr/lib/cmake/Korvane/KorvaneConfig.cmake \
         usr/bin/korvane-sim usr/bin/korvane; do
  grep -q " \./$f\( \|$\)" <<<"$contents" || fail "$f missing from $deb"
done
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
grep -q '^prefix=/usr$' "$work/deb/usr/lib/pkgconfig/Korvane.pc" || fail "packaged Korvane.pc prefix"
echo "-- install checks passed: $deb"
