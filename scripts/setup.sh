#!/usr/bin/env bash
# Makes a fresh Debian 12 machine (as root) ready to build and test:
# packages, the Wine prefix (created once, reused), the display.
# Idempotent and quiet when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64 g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64 g++-mingw-w64-i686-posix)
command -v wine >/dev/null || need+=(wine)
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
# The x86 binaries run in the same (WoW64) prefix: Wine's 32-bit loader and libraries
# come from Debian's i386 architecture, added to dpkg for them.
i386=
[ -x /usr/lib/wine/wine ] || { need+=(wine32:i386); i386=1; }
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xauth >/dev/null || need+=(xauth)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v python3 >/dev/null || need+=(python3)
command -v clang-format >/dev/null || need+=(clang-format)
command -v git >/dev/null || need+=(git)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "error: missing packages (${need[*]}); run as root or install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  if ! { apt-get update -q && apt-get install -y -q "${need[@]}"; } >/tmp/korvessa-apt.log 2>&1; then
    echo "error: apt-get failed; see /tmp/korvessa-apt.log" >&2
    tail -20 /tmp/korvessa-apt.log >&2
    exit 1
  fi
fi

. "$here/wine-env.sh"
kv_ensure_display

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  if ! wineboot -i >/tmp/korvessa-wineboot.log 2>&1; then
    echo "error: wineboot failed; see /tmp/korvessa-wineboot.log" >&2
    exit 1
  fi
  wineserver -w
fi
# A prefix made before Wine's 32-bit side was installed has an empty 32-bit system
# folder (syswow64): no x86 program starts there, and `wine`, now the 32-bit loader,
# fails at once ("could not load kernel32.dll"). `wineboot -u` leaves the folder empty;
# the update Wine runs by itself when the prefix's timestamp is gone fills it, started
# through the 64-bit loader.
if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  echo "setup: adding the 32-bit system to the Wine prefix $WINEPREFIX"
  wine64=/usr/lib/wine/wine64
  [ -x "$wine64" ] || wine64=wine64
  rm -f "$WINEPREFIX/.update-timestamp"
  if ! "$wine64" cmd /c exit >/tmp/korvessa-wineboot.log 2>&1; then
    echo "error: updating the prefix failed; see /tmp/korvessa-wineboot.log" >&2
    exit 1
  fi
  wineserver -w
  if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "error: the prefix $WINEPREFIX still has no 32-bit system; remove it to have it made anew" >&2
    exit 1
  fi
fi
# Without a window manager Wine stalls ~2 s per hidden managed window; we want none.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
fi
