#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build needs (Debian 12), checks the formatting and the
# licence lines, builds everything, runs clang-tidy over lib/ and sim/ and
# every test, checks the install, the two ways of building against it and
# the Debian packages (lintian, debian/tests), cross-builds the library, its
# tools and tests for arm64 and runs them under qemu, then builds and
# runs the tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the library, C++ API and tag tests under ThreadSanitizer, and fuzzes
# the command decoders for a minute.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
# Every build below goes through ccache, so a second run compiles only what
# changed; paths below the checkout count as relative, and the build folder
# is left out of the hash, so another checkout of the same tree shares the
# objects.  Its cache lives in the home folder, so only where there is one.
if command -v ccache >/dev/null 2>&1 && [ -n "${HOME:-}" ] && [ -w "$HOME" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
         CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
# The tests run real readers on pseudo-terminals with real time limits; on a
# machine whose two cores are busy elsewhere a reader thread can be late.  A
# failed real-time test runs again, up to twice, and only a test that fails
# every time fails the run; unit tests run once (tools/ctest-tries.sh).  The
# tests that needed another try are listed at the end: each is a fault to
# mend or a timing to widen.
export KORVANE_RETRIED="$root/build/retried-tests.txt"
mkdir -p "$root/build"
: >"$KORVANE_RETRIED"
summary() {
  local count
  count=$(wc -l <"$KORVANE_RETRIED")
  echo "== tests that passed only on a later try: $count"
  sed 's/^/   /' "$KORVANE_RETRIED"
}
trap summary EXIT

echo "== formatting (clang-format --dry-run -Werror)"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | (cd "$root" && xargs -0 clang-format --dry-run -Werror)
else
  find "$root" -path "$root/build*" -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
       -print0 | xargs -0 clang-format --dry-run -Werror
fi

echo "== licence lines (tools/check-spdx.sh)"
"$root/tools/check-spdx.sh" "$root"

echo "== build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKORVANE_WERROR=ON
cmake --build "$root/build" -j "$jobs"

echo "== the bridge's systemd unit (systemd-analyze verify, security)"
"$root/tools/check-bridge-unit.sh" "$root/build"

echo "== clang-tidy over lib/ and sim/"
# .clang-tidy makes every finding an error; on failure only the findings show.
run-clang-tidy -p "$root/build" -j "$jobs" -quiet "^$root/(lib|sim)/" >"$root/build/clang-tidy.log" 2>&1 ||
  { sed 's/\x1b\[[0-9;]*m//g' "$root/build/clang-tidy.log" |
      grep -v '^clang-tidy-14 \|^[0-9]* warnings\? generated\|^Suppressed \|^Use -header-filter'; exit 1; }

echo "== tests"
"$root/tools/ctest-tries.sh" "$root/build" -j "$jobs"

echo "== install and consumers"
"$root/tools/check-install.sh" "$root/build"
echo "== Debian packages, lintian and debian/tests"
"$root/tools/check-debian.sh" "$jobs"

echo "== arm64: cross build, tests under qemu-aarch64"
"$root/tools/check-arm64.sh" "$root/build-arm64"

echo "== Windows: cross builds, export tables, tests under Wine against korvane-sim"
"$root/tools/check-windows.sh" "$root/build"

echo "== the operator program calls no POSIX function"
"$root/tools/check-app-portable.sh" "$root/app"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF
cmake --build "$root/build-sanitize" -j "$jobs"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/tools/ctest-tries.sh" "$root/build-sanitize" -j "$jobs"

echo "== build with ThreadSanitizer: the library, C++ API and tag tests only"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVANE_TSAN=ON -DKORVANE_BUILD_APP=OFF -DKORVANE_BUILD_PYTHON=OFF \
      -DKORVANE_BUILD_BRIDGE=OFF -DKORVANE_BUILD_BENCH=OFF
cmake --build "$root/build-tsan" -j "$jobs" --target korvane_lib_unit_tests korvane_lib_tests \
      korvane_tag_model_tests korvane_tag_tests korvanepp_unit_tests korvanepp_tests korvanepp_tds_tests \
      korvane-sim Korvane korvane-reader-info
echo "== tests under ThreadSanitizer"
for suite in lib tags cpp; do
  TSAN_OPTIONS=halt_on_error=1 "$root/tools/ctest-tries.sh" "$root/build-tsan/tests/$suite" -j "$jobs"
done

if [ -x "$root/tools/run-fuzz.sh" ]; then
  echo "== fuzzing the answer decoders"
  "$root/tools/run-fuzz.sh" 60
fi
echo "== all tests passed"
