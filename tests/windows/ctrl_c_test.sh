#!/usr/bin/env bash
# Ctrl+C ends a counted `kestra.exe` run as SIGINT does on Linux: rows whole, exit 130. Wine turns
# a SIGINT to the program's process into the console's Ctrl+C event, so the console handler is
# what ends the run here, as at a Windows console.
#   ctrl_c_test.sh KESTRA_EXE LINUX_KESTRA_SIM
set -euo pipefail
exe=$1
sim=$2
[ -x "$sim" ] || { echo "no Linux simulator at $sim: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../scripts/windows/wine-run.sh
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sim" --tcp 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
address=$(head -1 "$work/sim.out")

"$run" "$exe" monitor --count 1000000 --tcp "$address" >"$work/rows.txt" 2>"$work/err.txt" &
program=$!
pids+=($program)
# Some rows first: the stop must come in the middle of the run.
for _ in $(seq 600); do
    [ "$(wc -l <"$work/rows.txt")" -ge 50 ] && break
    kill -0 "$program" 2>/dev/null || fail "kestra.exe ended by itself: $(cat "$work/err.txt")"
    sleep 0.2
done
[ "$(wc -l <"$work/rows.txt")" -ge 50 ] || fail "no rows within 120 s"
grep -q 'kestra.exe' "/proc/$program/cmdline" || fail "process $program is not kestra.exe"
kill -INT "$program"
code=0
wait "$program" || code=$?
[ "$code" -eq 130 ] || fail "exit $code after Ctrl+C, not 130: $(cat "$work/err.txt")"
grep -q 'stopped by SIGINT' "$work/err.txt" || fail "it said: $(cat "$work/err.txt")"
[ "$(tail -c 1 "$work/rows.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last row is cut"
# Eight fields a row: raw, reference, temperature, output and the four threshold lines.
bad=$(tr -d '\r' <"$work/rows.txt" | awk -F'\t' 'NF != 8' | head -3)
[ -z "$bad" ] || fail "rows not whole: $bad"
echo "Ctrl+C: exit 130 after $(wc -l <"$work/rows.txt") whole rows"
