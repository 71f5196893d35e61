# Sourced by our scripts: the Wine prefix, quiet Wine, and a display.
# KV_WINEPREFIX picks another prefix (e.g. one per developer sandbox).
export WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# True when an X server answers on the local display $1 (":N" or ":N.S").
# A socket file alone proves nothing: a killed Xvfb leaves it behind.
kv_display_answers() {
  local n="${1#:}"
  n="${n%%.*}"
  case "$n" in '' | *[!0-9]*) return 0 ;; esac # not local: trust it
  python3 - "/tmp/.X11-unix/X$n" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(2)
s.connect(sys.argv[1])
PY
}

# Xvfb on a fixed display of ours when no working display is set.
kv_ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then
    if kv_display_answers "$DISPLAY"; then return 0; fi
    echo "warning: no X server answers on DISPLAY=$DISPLAY; using our Xvfb" >&2
  fi
  local n="${KV_XVFB_DISPLAY:-87}"
  export DISPLAY=":$n"
  if kv_display_answers "$DISPLAY"; then return 0; fi
  # Whatever a dead server left behind would make a new one refuse the display.
  rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
  (Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &)
  for _ in $(seq 1 50); do
    kv_display_answers "$DISPLAY" && return 0
    sleep 0.1
  done
  echo "error: Xvfb did not start on :$n" >&2
  return 1
}
