#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test under Wine with one
# persistent wineserver. Extra arguments go to ctest (e.g. -R mainwnd, -j1).
#
# Tests never touch the demo's prefix or a user's display: they run in a prefix of
# their own (~/.cache/korvessa/wine-test) on a virtual display of their own (:88),
# unless KV_WINEPREFIX / KV_XVFB_DISPLAY say otherwise; KV_BUILD_DIR picks the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export KV_WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine-test}"
export KV_XVFB_DISPLAY="${KV_XVFB_DISPLAY:-88}"
unset DISPLAY

# Every C++ source follows .clang-format; a drifted file fails the run before the build.
# The files are checked as git holds them (staged or committed), so an edit in the
# working tree alone, such as a mutant of ../shared/tools/mutate, is judged by the
# tests only.
if ! command -v clang-format >/dev/null; then "$root/scripts/setup.sh"; fi
staged="$(mktemp -d)"
(cd "$root" && git ls-files -z -- '*.cpp' '*.h' .clang-format | git checkout-index -z --stdin --prefix="$staged/")
if ! (cd "$staged" && find . -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror); then
  rm -rf "$staged"
  echo "error: the files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi
rm -rf "$staged"

"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
build="${KV_BUILD_DIR:-$root/build}"

kv_start_wineserver
trap kv_stop_wineserver EXIT

# Test executables that share state of the prefix hold a resource lock (tests/CMakeLists.txt
# and docs/testing-under-wine.md say which); the rest run two at a time.
cd "$build"
ctest --output-on-failure -j2 "$@"
