#!/usr/bin/env bash
# Builds everything and runs the benchmarks (bin/bench_*.exe) under Wine.
# Benchmarks are never part of the test run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
build="${KV_BUILD_DIR:-$root/build}"
# One persistent wineserver for the whole run; if one already serves this prefix, use it.
if wineserver -p 2>/dev/null; then
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi
wine cmd /c exit >/dev/null 2>&1 || true
cd "$build/bin"
for b in bench_*.exe; do
  [ -e "$b" ] || continue
  [ $# -gt 0 ] && [[ " $* " != *" ${b%.exe} "* ]] && continue
  echo "== ${b%.exe}"
  wine "./$b"
done
