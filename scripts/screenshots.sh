#!/usr/bin/env bash
# Shows every alert kind in English, Russian and Spanish under the virtual display and
# saves PNGs to docs/screens/ (linked from the README). Needs only the build tools, Wine
# and python3 (the pictures are taken by the program itself and converted here).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
build="${KV_BUILD_DIR:-$root/build}"
out="$root/docs/screens"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"; kv_stop_wineserver' EXIT
kv_start_wineserver

#   name              operation completed deadline style
shots=(
  "restart-install   1 1 30 Office2007"
  "restart-repair    2 1 30 Office2007"
  "running-install   1 0 0  Office2007"
  "unknown-operation 0 0 0  Office2007"
  "restart-windows7  4 1 0  Windows7"
  "restart-hc-black  2 1 30 HighContrastBlack"
  "running-hc-white  1 0 0  HighContrastWhite"
)
for language in en:1033 ru:1049 es:3082; do
  tag="${language%%:*}"; id="${language##*:}"
  for shot in "${shots[@]}"; do
    read -r name op completed minutes style <<<"$shot"
    bmp="$tmp/$tag-$name.bmp"
    wine "$build/bin/alert_gallery.exe" "$id" "$op" "$completed" "$minutes" "$style" "$(winepath -w "$bmp")" \
      >/dev/null 2>&1 || { echo "error: $tag-$name failed" >&2; exit 1; }
    python3 "$root/scripts/bmp2png.py" "$bmp" "$out/$tag-$name.png"
  done
done
echo "screenshots in $out"
