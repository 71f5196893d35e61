#!/usr/bin/env bash
# Shows every alert kind in English, Russian and Spanish under the virtual display, and
# the tray icon lost by a rebuilt notification area and put back by the running
# notifier, and saves PNGs to docs/screens/ (linked from the README). Needs only the build tools, Wine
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

# Wine's tray cannot be restarted under a running program (its desktop goes with it): the
# icon is taken out of the tray as a rebuilt notification area loses it, then the shell's
# "TaskbarCreated" broadcast is sent. Wine shows its tray as a small window at the top left.
probe="$build/bin/kvprobe.exe"
icons() { wine "$probe" tray-icons 2>/dev/null | tr -d '\r'; }
wait_icons() { for _ in $(seq 1 50); do [ "$(icons)" = "$1" ] && return 0; sleep 0.2; done; return 1; }
wine "$build/bin/KvTrayNotify.exe" /install /locale:en-US >/dev/null 2>&1 &
notifier=$!
wait_icons 1 || { echo "error: the notifier's icon did not appear" >&2; exit 1; }
wine "$probe" lose-tray-icon >/dev/null
wait_icons 0 || { echo "error: the icon could not be taken out of the tray" >&2; exit 1; }
wine "$probe" screenshot "$(winepath -w "$tmp/tray-lost.bmp")" >/dev/null
wine "$probe" taskbar-created >/dev/null
wait_icons 1 || { echo "error: the icon did not come back" >&2; exit 1; }
sleep 0.5
wine "$probe" screenshot "$(winepath -w "$tmp/tray-back.bmp")" >/dev/null
wine "$probe" close-main >/dev/null
wait "$notifier" || true
for shot in tray-lost tray-back; do
  python3 "$root/scripts/bmp2png.py" "$tmp/$shot.bmp" "$out/$shot.png" 0 0 200 60
done
echo "screenshots in $out"
