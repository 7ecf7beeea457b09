#!/usr/bin/env bash
# The installed program under Wine and Xvfb: a fresh prefix, the setup silently, the window on
# COM5 (mapped to a pty of the Linux simulator), GO, a triggered recording of the simulator's
# 960 frames at 320 frames/s that must keep all of them, SEND to the EEPROM and GET, the
# commissioning report written as a PDF; then over TCP, the identification and a SEND to RAM;
# screenshots, then the silent uninstall, which must leave nothing in Program Files. Screenshots
# land in build-windows/smoke/. Clicks are placed relative to the window, which opens without a
# window manager; popups are answered with their default button.
#   scripts/windows/smoke.sh [DISPLAY_NUMBER]   (default 77)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build-windows/smoke
setup=$(ls build-windows/KestraDuzuv-*-win64-setup.exe | tail -1)
rm -rf "$out"
mkdir -p "$out/home"
# Wine links the user's folders (Documents...) into HOME: a home of its own keeps them here.
export HOME=$out/home WINEPREFIX=$out/prefix WINEDEBUG=-all DISPLAY=:${1:-77}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true' EXIT
fail() {
    echo "FAIL: $*" >&2
    import -window root "$out/failed.png" 2>/dev/null || true
    exit 1
}
# The installed window, started now: sets `window`.
start_window() {
    wine 'C:\Program Files\KestraDuzuv\KestraDuzuv.exe' >/dev/null 2>&1 &
    pids+=($!)
    window=
    for _ in $(seq 120); do
        window=$(xdotool search --onlyvisible --name '^KESTRA-Duzuv' 2>/dev/null | head -1) || true
        [ -n "$window" ] && return
        sleep 0.5
    done
    fail "no window $1"
}
# Another's display would take our clicks and give us its screen.
if [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ]; then
    echo "display $DISPLAY is taken: name a free one" >&2
    exit 1
fi
Xvfb "$DISPLAY" -screen 0 1400x1000x24 >/dev/null 2>&1 &
pids+=($!)
build/bin/kestra-sim --pty "$out/tty5" --trigger-rate 320 --trigger-burst 960 >"$out/sim.log" 2>&1 &
pids+=($!)
wineboot -i >/dev/null 2>&1
wine "$setup" /S
program="$WINEPREFIX/drive_c/Program Files/KestraDuzuv"
[ -f "$program/KestraDuzuv.exe" ] && [ -f "$program/KestraDuzuv.installed" ] ||
    fail "the setup installed nothing"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$out/tty5" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/KestraDuzuv"
mkdir -p "$settings"
printf '0\r\n5\r\n4\r\n\r\n\r\n' >"$settings/ComSettings.cfg"
start_window "over COM5"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-1}"; }
# The popup that has just opened: its default button.
answer() {
    sleep 1.5
    local popup
    popup=$(xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$window" | tail -1) ||
        fail "no popup"
    xdotool windowfocus "$popup" key Return
    sleep 1
}
sleep 15 # the identification over COM5
import -window root "$out/connected.png"

click 685 509 5 # GO
import -window root "$out/live.png"
click 750 509 3 # STOP; on a loaded machine the live loop takes a moment to end

click 236 76 2    # the recorder
# Its mode: TRIGGERED, the list's last, by turning the wheel over the closed list (the open
# list's rows are as tall as the font makes them, and keys go where the pointer is).
xdotool mousemove --window "$window" 200 116 click --repeat 8 --delay 150 5
sleep 2
click 80 363 0    # Start Triggered
answer            # the right file? Yes
answer            # a file another program holds cannot be written: OK
sleep 8           # 960 frames at 320 frames/s, and some time to spare
click 207 363 1.5 # Stop Triggered
import -window root "$out/triggered.png"
answer # saved
record=$(find "$WINEPREFIX/drive_c/users" "$HOME" -name RecordFile.dat 2>/dev/null | head -1)
[ -n "$record" ] || fail "no record file"
rows=$(grep -acP '^\d{4}-\d\d-\d\d\t\d\d:' "$record" || true)
[ "$rows" -eq 960 ] || fail "the triggered recording kept $rows of 960 frames"

click 143 76 # the parameters
click 387 509 # EEPROM
click 539 509 3 # SEND
click 608 509 3 # GET
import -window root "$out/eeprom.png"
log="$settings/ChangeLog.tsv"
tr -d '\r' <"$log" | grep -qP '\twindow\tCOM5 .*\tEEPROM\t.*\tconfirmed$' ||
    fail "no confirmed EEPROM send in the change log: $(cat "$log")"

# The commissioning report: its window from the shortcut, a note, Write PDF..., the proposed name.
xdotool windowfocus "$window" key ctrl+shift+r
sleep 2
report=$(xdotool search --onlyvisible --name '^Commissioning report' 2>/dev/null | head -1) ||
    fail "no report window"
xdotool getwindowgeometry "$report" >"$out/report-window.txt"
xdotool mousemove --window "$report" 280 60 click 1 type 'Smoke run under Wine'
sleep 1
xdotool mousemove --window "$report" 48 310 click 1 # Write PDF...
answer # the file chooser, at the proposed name
sleep 3
import -window root "$out/report.png"
pdf=$(find "$WINEPREFIX/drive_c/users" "$HOME" -name '*.pdf' 2>/dev/null | head -1)
[ -n "$pdf" ] || fail "no report PDF"
[ "$(head -c 4 "$pdf")" = %PDF ] && [ "$(stat -c %s "$pdf")" -gt 10000 ] ||
    fail "the report $pdf is no PDF of substance ($(stat -c %s "$pdf") bytes)"
cp "$pdf" "$out/report.pdf"

# The same installed program over TCP: the simulator on a loopback port the settings name, the
# identification, then a SEND to RAM that the change log must show for that link.
wineserver -k >/dev/null 2>&1 || true
build/bin/kestra-sim --tcp 0 >"$out/sim-tcp.log" 2>&1 &
pids+=($!)
tcp=
for _ in $(seq 50); do
    tcp=$(grep -om1 '^127\.0\.0\.1:[0-9]*' "$out/sim-tcp.log" 2>/dev/null) && break
    sleep 0.2
done
[ -n "$tcp" ] || fail "the TCP simulator did not start"
printf '1\r\n5\r\n4\r\n127.0.0.1\r\n%s\r\n' "${tcp#*:}" >"$settings/ComSettings.cfg"
start_window "over TCP"
sleep 10 # the identification over TCP
import -window root "$out/tcp.png"
click 319 509   # RAM
click 539 509 3 # SEND
tr -d '\r' <"$log" | grep -qP "\twindow\t.*${tcp//./\\.}.*\tRAM\t" ||
    fail "no RAM send over $tcp in the change log: $(cat "$log")"

wineserver -k >/dev/null 2>&1 || true
wine 'C:\Program Files\KestraDuzuv\Uninstall.exe' /S
sleep 5
if [ -e "$program" ]; then
    echo "left in Program Files:" >&2
    find "$program" >&2
    exit 1
fi
echo "installed; over COM5: connected, live values, 960 of 960 triggered frames recorded, an"
echo "EEPROM send confirmed, the report PDF written; over TCP: connected, a RAM send logged;"
echo "uninstalled without a trace; look at $out/*.png"
