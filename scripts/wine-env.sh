# Sourced by our scripts: the Wine prefix, quiet Wine, a display and a persistent
# wineserver. KV_WINEPREFIX picks another prefix (e.g. one per developer sandbox),
# KV_XVFB_DISPLAY the number of the virtual display we start when we need one.
export WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine}"
export WINEDEBUG=-all
# No Mono/Gecko prompts; no winedbg: a crashing program would otherwise hang in the
# debugger until killed instead of ending with its exception code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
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

# One persistent wineserver for a whole script run: later process starts then cost
# ~0.05 s instead of ~0.5 s. A server that already serves the prefix (another
# script, a developer's session) is used as it is and left running; only a server
# started here is stopped by kv_stop_wineserver. `wineserver -p` fails when one
# already runs, which is how we tell.
KV_OWN_WINESERVER=
kv_start_wineserver() {
  if wineserver -p 2>/dev/null; then KV_OWN_WINESERVER=1; fi
  wine cmd /c exit >/dev/null 2>&1 || true # warm-up: the first start loads the prefix
}
kv_stop_wineserver() {
  if [ -n "$KV_OWN_WINESERVER" ]; then
    KV_OWN_WINESERVER=
    wineserver -k 2>/dev/null || true
  fi
}
