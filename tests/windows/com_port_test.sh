#!/usr/bin/env bash
# kestra.exe over a COM port that Wine maps to a pseudo-terminal of the Linux simulator: the
# Win32 serial backend and the triggered run's reader thread on it. In its own Wine prefix, as
# mapping a port restarts the prefix's Wine server.
#   com_port_test.sh KESTRA_EXE LINUX_KESTRA_SIM
set -euo pipefail
exe=$1
sim=$2
[ -x "$sim" ] || { echo "no Linux simulator at $sim: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../scripts/windows/wine-run.sh
work=$(mktemp -d)
export WINEPREFIX=${KESTRA_COM_PREFIX:-$(dirname "$exe")/../../wine-com}
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_sim() { # LINK ARGS...: a Linux simulator on a pty linked at LINK
    local link=$1
    shift
    "$sim" --pty "$link" "$@" >"$work/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$link" ] && return 0; sleep 0.1; done
    fail "the simulator made no pty"
}

start_sim "$work/tty5" --trigger-rate 320 --trigger-burst 960
"$run" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$work/tty5" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
cd "$work"

# The identification, a parameter sent to the EEPROM and read back.
out=$("$run" "$exe" identify --com 5 --baud 4 --timeout 60) || fail "identify: $?"
grep -q 'KESTRA SIM' <<<"$out" || fail "identify said: $out"
"$run" "$exe" send --set HOLD=37 --eeprom --com 5 --baud 4 --timeout 60 || fail "send: $?"
"$run" "$exe" get --eeprom --com 5 --baud 4 --timeout 60 >"$work/get.txt" || fail "get: $?"
tr -d '\r' <"$work/get.txt" | grep -qx $'HOLD\t37' || fail "the EEPROM read back: $(cat "$work/get.txt")"

# A triggered run at 320 frames/s keeps every frame: the simulator sends exactly 960.
"$run" "$exe" record --triggered --count 960 --out "$(winepath -w "$work/rec.dat")" \
    --com 5 --baud 4 --timeout 120 || fail "triggered record: $?"
rows=$(grep -acP '^\d{4}-\d\d-\d\d\t\d\d:' "$work/rec.dat" || true)
[ "$rows" -eq 960 ] || fail "triggered record kept $rows of 960 rows"

# A port another program holds is refused in plain words.
"$run" "$exe" monitor --count 400 --com 5 --baud 4 >/dev/null 2>&1 &
holder=$!
pids+=($holder)
sleep 3
if err=$("$run" "$exe" identify --com 5 --baud 4 --timeout 30 2>&1); then
    fail "a second program opened COM5: $err"
fi
grep -q 'busy\|in use' <<<"$err" || fail "a held port said: $err"
wait "$holder" || true
echo "COM5: identify, EEPROM send and get, 960 of 960 triggered frames, held port refused"
