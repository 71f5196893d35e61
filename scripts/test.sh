#!/usr/bin/env bash
# Builds everything and runs every test under Wine with one persistent wineserver.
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
wine cmd /c exit >/dev/null 2>&1 || true   # warm-up: later process starts are cheap

cd "$build"
ctest --output-on-failure "$@"
