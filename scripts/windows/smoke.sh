#!/usr/bin/env bash
# The installed program under Wine and Xvfb: a fresh prefix, the setup silently, the window on
# COM5 (mapped to a pty of the Linux simulator), GO, screenshots, then the silent uninstall, which
# must leave nothing in Program Files. Screenshots land in build-windows/smoke/.
#   scripts/windows/smoke.sh [DISPLAY_NUMBER]   (default 77)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build-windows/smoke
setup=$(ls build-windows/KestraDuzuv-*-win64-setup.exe | tail -1)
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX=$out/prefix WINEDEBUG=-all DISPLAY=:${1:-77}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true' EXIT
Xvfb "$DISPLAY" -screen 0 1400x1000x24 >/dev/null 2>&1 &
pids+=($!)
build/bin/kestra-sim --pty "$out/tty5" --trigger-rate 320 >/dev/null 2>&1 &
pids+=($!)
wineboot -i >/dev/null 2>&1
wine "$setup" /S
program="$WINEPREFIX/drive_c/Program Files/KestraDuzuv"
[ -f "$program/KestraDuzuv.exe" ] && [ -f "$program/KestraDuzuv.installed" ] || {
    echo "the setup installed nothing" >&2
    exit 1
}
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$out/tty5" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/KestraDuzuv"
mkdir -p "$settings"
printf '0\r\n5\r\n4\r\n\r\n\r\n' >"$settings/ComSettings.cfg"
wine 'C:\Program Files\KestraDuzuv\KestraDuzuv.exe' >/dev/null 2>&1 &
pids+=($!)
sleep 25
import -window root "$out/connected.png"
xdotool mousemove 688 531 click 1 # GO, where the window opens without a window manager
sleep 5
import -window root "$out/live.png"
xdotool mousemove 754 531 click 1 # STOP
wineserver -k >/dev/null 2>&1 || true
wine 'C:\Program Files\KestraDuzuv\Uninstall.exe' /S
sleep 5
if [ -e "$program" ]; then
    echo "left in Program Files:" >&2
    find "$program" >&2
    exit 1
fi
echo "installed, connected over COM5, uninstalled without a trace; look at $out/*.png"
