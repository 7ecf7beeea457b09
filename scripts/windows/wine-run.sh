#!/usr/bin/env bash
# Runs a Windows program of build-windows/ under Wine, headless and quiet, with the Qt and MinGW
# runtime DLLs on its path. The Wine prefix is build-windows/wine unless WINEPREFIX names one.
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qt=${KESTRA_WINDOWS_QT_DIR:-$root/build-windows/qt}
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
winpath() { echo "Z:${1//\//\\}"; }
gcc_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -1)
export WINEPATH="$(winpath "$qt/bin");$(winpath "$gcc_dir");$(winpath /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH=$(winpath "$qt/plugins")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # One start at a time makes the prefix: parallel tests would race to create it.
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
