#!/usr/bin/env bash
# The narrow test command for the lifecycle's one-line faults: builds and runs only
# the lifecycle and main-window tests, which are the ones that judge them.
#
#   KV_MUTATE_TEST=tests/mutants/lifecycle-tests.sh \
#     ../shared/tools/mutate tests/mutants/lifecycle.json
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log" >&2; exit 1; }
fi
cmake --build "$build" -j2 --target lifecycle_test mainwnd_test >"$build.build.log" 2>&1 \
  || { grep -E "error" "$build.build.log" | head -20 >&2; exit 1; }
. "$root/scripts/wine-env.sh"
kv_ensure_display
kv_start_wineserver
trap kv_stop_wineserver EXIT
cd "$build"
# The x64 executables only: the x86 ones are not built here.
ctest --output-on-failure -R "lifecycle|mainwnd" -L x64
