# SPDX-License-Identifier: MIT
# Sourced by the tests: start_sim serves a reader at address 3A with three
# tags on COM7 with the installed korvane-sim, and exports KORVANE_PORT_DIR,
# the folder of COMn links that the library and the tool open.  The reader
# stops when the test's shell exits.
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}
start_sim() {
  cat >"$work/scenario.json" <<'JSON'
{"ports": [{"com": 7, "reader": {"address": 58}, "tags": {"generate": {"count": 3}}}]}
JSON
  korvane-sim --scenario "$work/scenario.json" >"$work/sim.out" &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    grep -q '^export KORVANE_PORT_DIR=' "$work/sim.out" && break
    sleep 0.1
  done
  grep -q '^export KORVANE_PORT_DIR=' "$work/sim.out" ||
    { cat "$work/sim.out"; echo "korvane-sim did not start" >&2; exit 1; }
  eval "$(grep '^export KORVANE_PORT_DIR=' "$work/sim.out")"
}
# expect TEXT PATTERN...: every extended regular expression matches a line.
expect() {
  text=$1
  shift
  for pattern in "$@"; do
    printf '%s\n' "$text" | grep -Eq "$pattern" ||
      { printf '%s\n' "$text"; echo "no line matches: $pattern" >&2; exit 1; }
  done
}
