#!/usr/bin/env bash
# Fuzzes every input surface under Wine: the command line, messages to the main window,
# the trace settings and the product locale in the registry, SandErrorDescription.
#
#   scripts/fuzz.sh [--seconds N] [--seed S] [--inputs M] [--surface NAME] [--first K]
#
# Each surface runs until N seconds (default 60) or M inputs (default no limit) have
# gone by, from seed S (default 1); prints per surface the inputs, seconds and findings,
# with the first findings as "input K: what" (replay one with --first K --inputs 1).
# Exits 0 when nothing was found, 1 on findings, another code on a crash (its exception
# code) or a hang (124). Uses the test prefix and display (KV_WINEPREFIX, KV_XVFB_DISPLAY,
# as scripts/test.sh); the registry values it changes are put back afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds|--seed|--inputs|--surface|--first)
      [ $# -ge 2 ] || { echo "error: $1 needs a value" >&2; exit 2; }
      args+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "error: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
export KV_WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine-test}"
export KV_XVFB_DISPLAY="${KV_XVFB_DISPLAY:-88}"
unset DISPLAY

KV_BUILD_TARGETS="fuzz_test" "$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
build="${KV_BUILD_DIR:-$root/build}"

kv_start_wineserver
trap kv_stop_wineserver EXIT
cd "$build/bin"
wine ./fuzz_test.exe --fuzz "${args[@]}"
