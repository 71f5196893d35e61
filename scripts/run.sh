#!/usr/bin/env bash
# Builds everything and starts KvTrayNotify.exe under Wine with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
build="${KV_BUILD_DIR:-$root/build}"
"$root/scripts/wine-run" "$build/bin/KvTrayNotify.exe" "$@"
echo "KvTrayNotify exit code: $?"
