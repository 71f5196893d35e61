# Sourced by our scripts: the Wine prefix, quiet Wine, and a display.
# KV_WINEPREFIX picks another prefix (e.g. one per developer sandbox).
export WINEPREFIX="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# Xvfb on a fixed display of ours when no display is set.
kv_ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local n="${KV_XVFB_DISPLAY:-87}"
  export DISPLAY=":$n"
  if [ ! -e "/tmp/.X11-unix/X$n" ]; then
    (Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && return 0
      sleep 0.1
    done
    echo "error: Xvfb did not start on :$n" >&2
    return 1
  fi
}
