#!/usr/bin/env bash
# Builds everything and runs the benchmarks (bin/bench_*.exe) under Wine.
# Benchmarks are never part of the test run. Every figure is a ratio to a floor
# measured in the same run, so a busy machine slows both sides; the load is
# printed before and after, as a figure from a loaded machine is noisier.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
build="${KV_BUILD_DIR:-$root/build}"
kv_start_wineserver
trap kv_stop_wineserver EXIT
cd "$build/bin"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for b in bench_*.exe; do
  [ -e "$b" ] || continue
  [ $# -gt 0 ] && [[ " $* " != *" ${b%.exe} "* ]] && continue
  echo "== ${b%.exe}"
  wine "./$b"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
