#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a build folder's tests: the unit tests once, the real-time ones (every
# test without the unit label: readers on pseudo-terminals, the program,
# the bridge) up to three times, as a test whose reader thread was late on a
# busy machine may pass again.  Only a test that fails every try fails.  The
# names of the tests that passed on a later try are appended to the file
# named by KORVANE_RETRIED (when set) as "folder: test", and printed.
#   ctest-tries.sh BUILD-FOLDER [ctest options, e.g. -j 4 or -E regex]
set -euo pipefail

build=$1
shift
failed_list="$build/Testing/Temporary/LastTestsFailed.log"

failures() {
  [ -f "$failed_list" ] && cut -d: -f2- "$failed_list" | sort || true
}

echo "-- unit tests, once"
ctest --test-dir "$build" --output-on-failure -L unit "$@"

echo "-- real-time tests, up to three tries"
rm -f "$failed_list"
if ctest --test-dir "$build" --output-on-failure -LE unit "$@"; then
  exit 0
fi
first=$(failures)
if [ -z "$first" ]; then
  echo "ctest failed without naming a failed test" >&2
  exit 1
fi
still=$first
for try in 2 3; do
  echo "-- try $try of: $(echo "$still" | tr '\n' ' ')"
  if ctest --test-dir "$build" --output-on-failure --rerun-failed "$@"; then
    still=""
    break
  fi
  still=$(failures)
done

retried=$(comm -23 <(echo "$first") <(echo "$still" | sed '/^$/d'))
if [ -n "$retried" ]; then
  echo "-- passed only on a later try:"
  echo "$retried" | sed 's/^/   /'
  if [ -n "${KORVANE_RETRIED:-}" ]; then
    echo "$retried" | sed "s|^|$(basename "$build"): |" >>"$KORVANE_RETRIED"
  fi
fi
if [ -n "$still" ]; then
  echo "-- failed every try:"
  echo "$still" | sed 's/^/   /'
  exit 1
fi
