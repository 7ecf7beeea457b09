#!/usr/bin/env bash
# Installs into a fresh prefix, checks where everything lands, validates the desktop entry and
# starts the program. MODE "portable": a copy of the build's program folder finds its panels and
# its settings beside itself. MODE "installed": the installed program, started through bin/,
# takes its settings from the user's configuration folder although it could write its own
# folder (as root can). MODE "read-only": so it does with a read-only program folder; exits 77
# (skipped) where no mount namespace can be made; there kestra, in a read-only folder, writes
# its default record file into the user's documents folder.
# Usage: install_test.sh BUILD_DIR PROGRAM_SUBDIR BIN_SUBDIR MODE
set -euo pipefail
build=$1 progsub=$2 binsub=$3 mode=$4
work=$(mktemp -d)
pids=()
cleanup()
{
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
prog=$prefix/$progsub

[ -x "$prog/KestraDuzuv" ] || fail "program not installed in $progsub"
for f in KestraV10.ui logoNV.bmp; do
    cmp -s "$build/bin/$f" "$prog/$f" || fail "$f not beside the program"
done
[ -f "$prog/KestraDuzuv.installed" ] || fail "no marker of an installed program"
[ -L "$prefix/$binsub/KestraDuzuv" ] || fail "no link in $binsub"
[ "$(readlink -f "$prefix/$binsub/KestraDuzuv")" = "$(readlink -f "$prog/KestraDuzuv")" ] ||
    fail "the link in $binsub does not reach the program"

entry=$prefix/share/applications/kestraduzuv.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_name=$(sed -n 's/^Exec=//p' "$entry")
[ -e "$prefix/$binsub/$exec_name" ] || fail "Exec=$exec_name is not in $binsub"
hicolor=$prefix/share/icons/hicolor
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
for size in 48 256; do
    [ "$(identify -format '%wx%h' "$hicolor/${size}x${size}/apps/$icon.png")" = "${size}x${size}" ] ||
        fail "icon $icon.png missing or not ${size}x${size}"
done

# The simulated sensor; the program's connection shows up as an established socket to it.
sim_out=$work/sim.out
"$build/bin/kestra-sim" --tcp 0 --quiet-signal >"$sim_out" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$sim_out" ] && break
    sleep 0.05
done
port=$(sed -n 's/^127\.0\.0\.1://p' "$sim_out")
[ -n "$port" ] || fail "simulator did not start"
hexport=$(printf '%04X' "$port")
settings_for()
{
    printf '1\r\n1\r\n1\r\n127.0.0.1\r\n%s\r\n' "$1"
}
connected_within()
{
    for _ in $(seq "$(($1 * 10))"); do
        grep -qE "^ *[0-9]+: [0-9A-F]+:[0-9A-F]{4} 0100007F:$hexport 01 " /proc/net/tcp && return 0
        sleep 0.1
    done
    return 1
}
stop()
{
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

mkdir -p "$work/config/KestraDuzuv"
# Each start gets settings that point where nothing listens in the folder it must not read, so
# reading the wrong folder shows, and a fault never reaches a serial port.
started_from()
{
    local exe=$1 why=$2
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config "$exe" &
    pid=$!
    pids+=("$pid")
    connected_within 10 || fail "$why"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    stop "$pid"
}
case $mode in
portable)
    copy=$work/copy
    mkdir -p "$copy"
    cp "$build/bin/KestraDuzuv" "$build/bin/KestraV10.ui" "$build/bin/logoNV.bmp" "$copy/"
    settings_for "$port" >"$copy/ComSettings.cfg"
    settings_for 1 >"$work/config/KestraDuzuv/ComSettings.cfg"
    started_from "$copy/KestraDuzuv" "a copied program folder: settings not taken from beside it"
    echo "install layout, desktop entry and a portable copy: ok"
    exit 0
    ;;
installed)
    settings_for 1 >"$prog/ComSettings.cfg"
    settings_for "$port" >"$work/config/KestraDuzuv/ComSettings.cfg"
    started_from "$prefix/$binsub/KestraDuzuv" \
        "installed program: settings not taken from the user's folder"
    echo "install layout, desktop entry and an installed start: ok"
    exit 0
    ;;
esac

# A program folder without the marker on a read-only mount (a copy on a read-only medium).
if ! unshare -m true 2>/dev/null; then
    echo "read-only start skipped: no mount namespace here"
    exit 77
fi
rm "$prog/KestraDuzuv.installed"
settings_for 1 >"$prog/ComSettings.cfg"
settings_for "$port" >"$work/config/KestraDuzuv/ComSettings.cfg"
unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" &&
    exec env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$2" "$3"' \
    sh "$prog" "$work/config" "$prefix/$binsub/KestraDuzuv" &
pid=$!
pids+=("$pid")
connected_within 10 || fail "read-only program folder: settings not taken from the user folder"
stop "$pid"

# kestra in a folder it cannot write puts its default record file into the documents folder.
mkdir -p "$work/home"
unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" &&
    exec env HOME="$2" XDG_CONFIG_HOME="$3" "$1/kestra" record --count 1 --interval 0 \
        --tcp "127.0.0.1:$4"' \
    sh "$prefix/$binsub" "$work/home" "$work/config" "$port" ||
    fail "kestra record without --out failed in a read-only program folder"
record=$work/home/Documents/KestraDuzuv/RecordFile.dat
printf 'DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n' | cmp -s - <(head -c 25 "$record") ||
    fail "no record file with its header in the documents folder"
[ "$(tr -cd '\n' <"$record" | wc -c)" = 2 ] || fail "not one row in $record"
echo "install layout, desktop entry and a read-only start: ok"
