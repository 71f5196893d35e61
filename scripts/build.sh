#!/usr/bin/env bash
# Configures and builds everything into build/ (or $KV_BUILD_DIR); KV_BUILD_TARGETS
# (space-separated) builds only those targets and what they need.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="${KV_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log" >&2; exit 1; }
fi
targets=()
for target in ${KV_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}" >"$build.build.log" 2>&1 || { grep -E "error|Error|warning" "$build.build.log" | head -40 >&2; echo "error: build failed; see $build.build.log" >&2; exit 1; }
