#!/usr/bin/env bash
# Runs the end-to-end shards N times in a row, as the test command runs them (both
# shards side by side), and prints each failed run's failing cases; the output of
# every failed run is kept. Builds first, like the test command.
#
#   scripts/soak.sh N [ctest arguments...]     e.g. scripts/soak.sh 30
#
# GTEST_FILTER narrows the cases, e.g. GTEST_FILTER=-E2e.FinalWarning* leaves out the
# six-minute final-warning case.
#
# Exit code: 0 when every run passed, 1 otherwise. KV_WINEPREFIX, KV_XVFB_DISPLAY and
# KV_BUILD_DIR work as in scripts/test.sh; KV_SOAK_DIR picks where failed runs go.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:?usage: scripts/soak.sh N [ctest arguments...]}"
shift
export KV_WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine-test}"
export KV_XVFB_DISPLAY="${KV_XVFB_DISPLAY:-88}"
unset DISPLAY
build="${KV_BUILD_DIR:-$root/build}"
logs="${KV_SOAK_DIR:-$build/soak}"

"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
kv_start_wineserver
trap kv_stop_wineserver EXIT

mkdir -p "$logs"
failed=0
started=$SECONDS
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  begin=$SECONDS
  if (cd "$build" && ctest --output-on-failure -j2 -R '^e2e_test_[0-9]+$' "$@") >"$log" 2>&1; then
    echo "soak: run $run of $runs passed ($((SECONDS - begin)) s)"
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "soak: run $run of $runs FAILED ($((SECONDS - begin)) s), output in $log"
    grep -E '^\[  FAILED  \]|Failure$|gtest-check: FAILED' "$log" | sort -u | sed 's/^/  /' || true
  fi
done
echo "soak: $((runs - failed)) of $runs runs passed in $((SECONDS - started)) s"
[ "$failed" = 0 ]
