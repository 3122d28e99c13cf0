#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source and binary packages from the tracked tree
# (dpkg-buildpackage, tests left out: the main build ran them), holds them to
# lintian --pedantic with no error and no warning, checks their shape, and runs
# debian/tests/ against the packages unpacked into a temporary root, so the
# machine is left as it was: nothing is installed, no root is needed and no
# dpkg lock is taken.  Last, the build without Qt, GTest and the benchmark
# library configures, as a cross build does.
# Usage: tools/check-debian.sh [JOBS]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${1:-$(nproc)}
work=$(mktemp -d /tmp/korvane-debian-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-debian: $*" >&2; exit 1; }
step() { echo "-- $* ($(date +%T))"; }

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
triplet=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
src=$work/korvane-$version

# A part whose folder is not in this tree yet is left out by its profile.
profiles=nocheck
[ -f "$root/python/CMakeLists.txt" ] || profiles+=,pkg.korvane.nopython
[ -f "$root/bridge/CMakeLists.txt" ] || profiles+=,pkg.korvane.nobridge

step "dpkg-buildpackage -P$profiles in $src"
mkdir "$src"
# The tracked tree; from a release tarball (no git), the tree less its build
# folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar -cf - --null -T -) | tar -xf - -C "$src"
else
  (cd "$root" && find . \( -path './build*' -o -path './obj-*' \) -prune -o \( -type f -o -type l \) -print0 |
     tar -cf - --null -T -) | tar -xf - -C "$src"
fi
# Check level 4: a symbol that the libraries gain or lose and that
# debian/libkorvane1.symbols or debian/libkorvane++3.symbols does not list
# fails the build.
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DPKG_GENSYMBOLS_CHECK_LEVEL=4 \
   dpkg-buildpackage -us -uc -P"$profiles" >"$work/build.log" 2>&1) ||
  { tail -60 "$work/build.log"; fail "dpkg-buildpackage"; }
changes=$work/korvane_${version}_$arch.changes
mapfile -t debs < <(ls "$work"/*.deb)
for deb in "${debs[@]}"; do
  printf '   %-45s %s\n' "$(basename "$deb")" "$(du -h "$deb" | cut -f1)"
done

step "lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
cat "$work/lintian.log"

step "package shape"
deb() { ls "$work/$1_${version}_$arch.deb" 2>/dev/null || fail "no package $1"; }
for p in libkorvane1 libkorvane++3 libkorvane-dev korvane-tools; do deb "$p" >/dev/null; done
cppmajor=$(sed -n 's/^set(KORVANEPP_SOVERSION \([0-9]*\)).*/\1/p' "$root/cpp/CMakeLists.txt")
# Each library in its own package, named after its soname, so that a break
# in the C++ ABI renames libkorvane++N alone.
for pair in "libkorvane1 libKorvane.so.$version libKorvane.so.1 libkorvane++" \
            "libkorvane++$cppmajor libkorvane++.so.$cppmajor.0.0 libkorvane++.so.$cppmajor libKorvane"; do
  read -r p real soname other <<<"$pair"
  lib=$(deb "$p")
  [ "$(dpkg-deb -f "$lib" Multi-Arch)" = same ] || fail "$p is not Multi-Arch: same"
  contents=$(dpkg-deb -c "$lib")
  for f in "$real" "$soname"; do
    grep -q " \./usr/lib/$triplet/$f\( \|$\)" <<<"$contents" || fail "$p lacks $triplet/$f"
  done
  ! grep -q "/$other\.so" <<<"$contents" || fail "$p carries $other"
  mkdir "$work/control-$p"
  dpkg-deb -e "$lib" "$work/control-$p"
  grep -q "^${soname%.so.*}\.so\.${soname##*.so.} $p " "$work/control-$p/symbols" ||
    fail "$p has no symbols file for $soname"
  grep -q '^activate-noawait ldconfig$' "$work/control-$p/triggers" || fail "$p has no ldconfig trigger"
  ! grep -qs ldconfig "$work/control-$p/postinst" "$work/control-$p/postrm" ||
    fail "$p's maintainer scripts call ldconfig"
done
lib=$(deb libkorvane1)
cpplib=$(deb "libkorvane++$cppmajor")
grep -q "libkorvane1 (>= " <<<"$(dpkg-deb -f "$cpplib" Depends)" ||
  fail "libkorvane++$cppmajor does not depend on libkorvane1: $(dpkg-deb -f "$cpplib" Depends)"
for p in libkorvane1 "libkorvane++$cppmajor"; do
  grep -q "$p (= $version)" <<<"$(dpkg-deb -f "$(deb libkorvane-dev)" Depends)" ||
    fail "libkorvane-dev does not depend on $p"
done
grep -q ' \./usr/lib/'"$triplet"'/pkgconfig/korvane\.pc$' <<<"$(dpkg-deb -c "$(deb libkorvane-dev)")" ||
  fail "libkorvane-dev lacks korvane.pc"
if [ -f "$work/korvane-bridge_${version}_$arch.deb" ]; then
  bridge=$work/korvane-bridge_${version}_$arch.deb
  grep -q ' \./lib/systemd/system/korvane-bridge@\.service$' <<<"$(dpkg-deb -c "$bridge")" ||
    fail "korvane-bridge lacks its unit"
  [ "$(dpkg-deb --ctrl-tarfile "$bridge" | tar -xOf - ./conffiles)" = /etc/korvane/bridge.toml ] ||
    fail "/etc/korvane/bridge.toml is not korvane-bridge's conffile"
fi
if [ -f "$work/python3-korvane_${version}_$arch.deb" ]; then
  grep -q ' \./usr/lib/python3/dist-packages/korvane/__init__\.py$' \
    <<<"$(dpkg-deb -c "$work/python3-korvane_${version}_$arch.deb")" || fail "python3-korvane lacks korvane/"
fi
# What `apt install ./libkorvane-dev_*.deb ./libkorvane1_*.deb ./libkorvane++3_*.deb` would bring:
# the closure of their dependencies in the archive holds no Qt.
needs=$( (dpkg-deb -f "$(deb libkorvane-dev)" Depends; dpkg-deb -f "$lib" Depends
          dpkg-deb -f "$cpplib" Depends) |
  tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep -v '^libkorvane' | sort -u)
# shellcheck disable=SC2086
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $needs | grep -v '^ ' | sort -u)
echo "   libkorvane-dev, libkorvane1 and libkorvane++3 bring $(wc -l <<<"$closure") packages:" $needs "..."
! grep -qi 'qt\|libgl\|gtk\|mesa' <<<"$closure" || fail "libkorvane-dev brings $(grep -i 'qt\|libgl\|gtk\|mesa' <<<"$closure" | head -3 | xargs)"

step "debian/tests against the packages unpacked into $work/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
export PATH=$work/root/usr/bin:$PATH
export LD_LIBRARY_PATH=$work/root/usr/lib/$triplet
export PKG_CONFIG_PATH=$work/root/usr/lib/$triplet/pkgconfig
# The .pc files say prefix=/usr, as installed; pkg-config finds the
# unpacked root's headers and libraries as a sysroot.
export PKG_CONFIG_SYSROOT_DIR=$work/root
export CMAKE_PREFIX_PATH=$work/root/usr
[ "$(command -v korvane)" = "$work/root/usr/bin/korvane" ] || fail "korvane is not the packaged one"
for test in $(sed -n 's/^Tests: *//p' "$src/debian/tests/control"); do
  mkdir "$work/tmp-$test"
  (cd "$src" && AUTOPKGTEST_TMP=$work/tmp-$test "debian/tests/$test") >"$work/$test.log" 2>&1 ||
    { cat "$work/$test.log"; fail "debian/tests/$test"; }
  echo "   $test: $(tail -1 "$work/$test.log")"
done

step "configure without Qt, GTest and the benchmark library"
cmake -S "$root" -B "$work/minimal" -G Ninja -DBUILD_TESTING=OFF -DKORVANE_BUILD_APP=OFF \
  -DKORVANE_BUILD_BENCH=OFF -DKORVANE_BUILD_PYTHON=OFF -DKORVANE_BUILD_BRIDGE=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/minimal.log" 2>&1 ||
  { cat "$work/minimal.log"; fail "the library and tools do not configure without Qt and GTest"; }
step "Debian checks passed"
