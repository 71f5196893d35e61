#!/usr/bin/env bash
# The typical run of KvTrayNotify, played under Wine from installation to
# restart: builds, starts the notifier on a virtual display (or on $DISPLAY when
# set), drives it with the UI probe as an administrator would, prints what each
# step shows and saves a screenshot of each step.
#
#   scripts/run.sh [--lang ru|en|es] [--out DIR]
#
# Default language Russian; screenshots go to out/demo/ (PNG). Takes about 2.5 min:
# two minutes of it are real time (the deadline coming closer, the last countdown).
# The restart at the end is asked of Wine, which only pretends to restart.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lang=ru
out="$root/out/demo"
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) lang="${2:-}"; shift 2 ;;
    --lang=*) lang="${1#--lang=}"; shift ;;
    --out) out="${2:-}"; shift 2 ;;
    --out=*) out="${1#--out=}"; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "error: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
case "$lang" in
  ru) locale=ru-RU ;;
  en) locale=en-US ;;
  es) locale=es-ES ;;
  *) echo "error: --lang must be ru, en or es" >&2; exit 2 ;;
esac

echo "Building (first time: installs the toolchain and Wine, a few minutes)..."
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
kv_ensure_display
bin="${KV_BUILD_DIR:-$root/build}/bin"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/step*.png "$out"/step*.bmp

trace_key='HKLM\SYSTEM\CurrentControlSet\Services\KvTrace\Trace'
trace_dir="$out/trace"
notifier_pid=
own_trace_key=
cleanup() {
  if [ -n "$notifier_pid" ] && kill -0 "$notifier_pid" 2>/dev/null; then
    wine "$bin/kvprobe.exe" close-main >/dev/null 2>&1 || true
    sleep 1
    kill "$notifier_pid" 2>/dev/null || true
  fi
  if [ -n "$own_trace_key" ]; then
    wine reg delete "$own_trace_key" /f >/dev/null 2>&1 || true
  fi
  kv_stop_wineserver
}
kv_start_wineserver
trap cleanup EXIT

probe() { wine "$bin/kvprobe.exe" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The restart line is written by the notifier's own trace; point it at our folder
# unless an administrator configured tracing in this prefix already.
if ! wine reg query "$trace_key" >/dev/null 2>&1; then
  own_trace_key="$trace_key"
  wine reg query "${trace_key%\\Trace}" >/dev/null 2>&1 || own_trace_key="${trace_key%\\Trace}"
  mkdir -p "$trace_dir"
  rm -f "$trace_dir"/*.log
  wine reg add "$trace_key" /v EnableMask /t REG_DWORD /d 2 /f >/dev/null
  wine reg add "$trace_key" /v ParamsMask /t REG_DWORD /d 0x101 /f >/dev/null
  wine reg add "$trace_key" /v TracePath /t REG_SZ /d "$(winpath "$trace_dir")\\" /f >/dev/null
fi

to_png() { python3 "$root/scripts/bmp2png.py" "$1" "$2"; }

shot() {
  local name="$1" bmp="$out/$1.bmp"
  if probe screenshot "$(winpath "$bmp")" >/dev/null && to_png "$bmp" "$out/$name.png"; then
    rm -f "$bmp"
    echo "   screenshot: $out/$name.png"
  else
    echo "   (no screenshot)"
  fi
}

# Prints the alert the probe read, indented; remembers its window.
alert_popup=
show_alert() {
  local text
  text="$(probe alert 15000 "${1:-0}")" || { echo "   no alert appeared" >&2; return 1; }
  alert_popup="$(sed -n 's/^popup //p' <<<"$text")"
  echo "   alert title: $(sed -n 's/^title //p' <<<"$text")"
  echo "   \"Remind me later\" button: $(sed -n 's/^reminder //p' <<<"$text")"
  echo "   message:"
  sed -n '/^message$/,$p' <<<"$text" | tail -n +2 | sed 's/^/   | /'
}

if probe find >/dev/null 2>&1; then
  echo "A notifier from an earlier run is still running; closing it first."
  probe close-main --wait-exit 10000 >/dev/null || true
fi

started=$(date +%s)
echo
echo "Typical run of KvTrayNotify, language $lang (/locale:$locale), display $DISPLAY"
echo
echo "Step 1. The installer starts: KvTrayNotify /install /locale:$locale"
wine "$bin/KvTrayNotify.exe" /install "/locale:$locale" &
notifier_pid=$!
show_alert
echo "   the tray icon animates (icons in the notification area: $(probe tray-icons));"
echo "   this process is now the running instance ($(probe find))"
shot step1-installing

echo
echo "Step 2. The installation ends; the installer starts: KvTrayNotify /postinstall /timeout:16"
echo "   (16, not 15: with 15 the notice offers postponement only when no second ticks"
echo "    between completion and the notice, since whole minutes are truncated)"
completed_at=$(date +%s)
code=0
wine "$bin/KvTrayNotify.exe" /postinstall /timeout:16 || code=$?
echo "   that start found the running instance, handed WM_INSTALL_COMPLETE (lParam 16) over and exited with $code"

echo
echo "Step 3. The running instance marks the installation completed and shows the restart notice"
show_alert "$alert_popup"
echo "   the restart countdown runs for 16 minutes; the tray icon stands still"
shot step3-restart-notice

echo
echo "Step 4. The user picks \"Remind me later\" > first item (after 10 minutes)"
probe open-menu >/dev/null
sleep 0.5
echo "   the menu offers: after 10 minutes, after 1 hour, after 4 hours (the latter two greyed: the"
echo "   deadline is nearer than an hour plus the 5-minute margin)"
shot step4-reminder-menu
probe pick 0 >/dev/null
for _ in $(seq 1 50); do [ "$(probe alerts)" = 0 ] && break; sleep 0.1; done
echo "   the notice closed; alerts on screen: $(probe alerts); the reminder is due in 10 minutes"

echo
echo "Step 5. The reminder fires"
wait_until=$((completed_at + 63))
now=$(date +%s)
if [ "$now" -lt "$wait_until" ]; then
  echo "   (the demo fires the 10-minute reminder early, after letting one real minute pass so that"
  echo "    fewer than 15 whole minutes remain, as 10 minutes later fewer than 6 would: waiting $((wait_until - now)) s)"
  sleep $((wait_until - now))
fi
probe timer reminder >/dev/null
show_alert "$alert_popup"
echo "   fewer than 10 minutes would remain after the 5-minute margin: no postponement is offered"
shot step5-reminder

echo
echo "Step 6. Another program posts the restart timer's message 15 minutes early"
probe timer restart >/dev/null
sleep 1.5
echo "   nothing happens: the countdown only waits for the rest (running instance: $(probe find);"
echo "   alerts on screen: $(probe alerts))"

echo
echo "Step 7. The installer asks for the restart in one minute: KvTrayNotify /postinstall /timeout:1"
wine "$bin/KvTrayNotify.exe" /postinstall /timeout:1 || true
show_alert "$alert_popup"
echo "   the countdown runs out by itself at the time the notice shows (about one real minute)"
result="$(probe find --wait-exit 100000)" || true
echo "   the notice closed, the restart was asked for, the tray icon removed (icons in the notification"
echo "   area: $(probe tray-icons)); KvTrayNotify $(sed -n 's/^exit /exit code /p' <<<"$result")"
notifier_code=0
wait "$notifier_pid" || notifier_code=$?
notifier_pid=
if [ -n "$own_trace_key" ] && [ -f "$trace_dir/KvInstallLib.log" ]; then
  echo "   KvInstallLib trace: $(tr -d '\r' <"$trace_dir/KvInstallLib.log" | grep -a 'RestartOs' | tail -1)"
fi
shot step7-restarted

echo
echo "And Veskerapi: sandcheck /lang:$lang asks SandCheckSystem whether the sandbox may run here"
echo "   (this Wine prefix reports its own Windows version; the suite's libraries are absent)"
sandcheck_code=0
wine "$bin/sandcheck.exe" "/lang:$lang" 2>&1 | sed 's/^/   | /' || true
wine "$bin/sandcheck.exe" "/lang:$lang" >/dev/null 2>&1 || sandcheck_code=$?
echo "   sandcheck exit code: $sandcheck_code (0 may run, 1 may not)"

echo
echo "Done in $(( $(date +%s) - started )) s; screenshots in $out"
[ "$notifier_code" = 0 ]
