#!/usr/bin/env bash
# The live loop and triggered runs of the command-line tool, the Linux build beside the Windows
# build under Wine, against the Linux simulator over TCP and over a serial line (a pty; for Wine
# COM5 mapped to it). Rows as report_bench prints them: samples/s against
# 1 / max(10 ms, a bare client's round trip) (the tool's turn starts every 10 ms), rows kept against the frames the simulator sent,
# CPU per sample or frame with a start-up (an identify on the same link) taken off.
# Under Wine the program's CPU is given, and the Wine server's CPU beside it.
#   cli_bench.sh LINUX_BIN_DIR ROUND_TRIP [KESTRA_EXE]
set -euo pipefail
bin=$1
round_trip=$2
exe=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
pids=()
prefix=
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)
live_count=${BENCH_LIVE_SAMPLES:-500}
pause_ms=10
export WINEDEBUG=-all
startups=()

row() { printf '| %-44s | %-26s | %s | %s |\n' "$1" "$2" "$3" "${4:-}"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# A simulator; prints what it serves on (a TCP address or the pty).
sim() {
    "$bin/kestra-sim" "$@" >"$work/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/sim.out" ] && { head -1 "$work/sim.out"; return; }
        sleep 0.05
    done
    echo "the simulator did not start: $(cat "$work/sim.out")" >&2
    exit 1
}
stop_sims() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    pids=()
    sleep 0.2
}

# CPU seconds (user + system) of one command, its output in $work/out.
cpu_of() {
    local t
    t=$({ TIMEFORMAT='%3U %3S'; time "$@" >"$work/out" 2>"$work/err"; } 2>&1) || true
    awk '{ print $1 + $2 }' <<<"${t##*$'\n'}"
}
server_cpu() { # the Wine server's CPU seconds so far, 0 for Linux
    [ -n "${server_pid:-}" ] || { echo 0; return; }
    awk -v t="$tick" '{ print ($14 + $15) / t }' "/proc/$server_pid/stat"
}
# Seconds since the epoch of monitor --json's first and last rows: their pace.
pace() {
    local first last
    first=$(tr -d '\r' <"$work/out" | head -1 | sed 's/.*"time": "\([^"]*\)".*/\1/')
    last=$(tr -d '\r' <"$work/out" | tail -1 | sed 's/.*"time": "\([^"]*\)".*/\1/')
    calc '%.1f' "($(wc -l <"$work/out") - 1) / ($(date -d "$last" +%s.%N) - $(date -d "$first" +%s.%N))"
}

# run NAME LINK...: every figure of one build; $tool runs the program.
run_build() {
    local name=$1 serial link rtt
    for serial in 0 1; do
        stop_sims
        if [ "$serial" = 1 ]; then
            rm -f "$work/tty5"
            sim --pty "$work/tty5" --baud 4 --latency-baud >/dev/null
            link=("${serial_link[@]}" --baud 4)
            rtt=$("$round_trip" --device "$work/tty5" 200)
            what="$name 115200 wire"
        else
            local address
            address=$(sim --tcp 0)
            link=(--tcp "$address")
            rtt=$("$round_trip" --tcp "${address##*:}" 300)
            what="$name TCP"
        fi
        local s0 c0 c1 s1 rate bound
        s0=$(server_cpu)
        startup=$(cpu_of "${tool[@]}" identify "${link[@]}" --timeout 60)
        s1=$(server_cpu)
        startup_server=$(calc '%.6f' "$s1 - $s0")
        startups[$serial]="$startup $startup_server"
        c0=$(server_cpu)
        c1=$(cpu_of "${tool[@]}" monitor --json --count "$live_count" "${link[@]}" --timeout 120)
        s1=$(server_cpu)
        rate=$(pace)
        bound=$(calc '%.1f' "1000 / ($rtt > $pause_ms ? $rtt : $pause_ms)")
        row "live loop $what, samples/s" "$rate" "1/max(10 ms, $rtt ms) = $bound" \
            "$(calc '%.3f' "$rate / $bound")"
        row "CPU per live sample $what" \
            "$(calc '%.3f ms' "($c1 - $startup) / $live_count * 1000")" \
            "$(per_server "$c0" "$s1" "$startup_server" "$live_count" sample)"
    done
    for case in "tcp 320" "tcp 1000" "serial 320"; do
        set -- $case
        local rate=$2 frames=$(($2 * 3)) out
        stop_sims
        read -r startup startup_server <<<"${startups[$([ "$1" = serial ] && echo 1 || echo 0)]}"
        if [ "$1" = serial ]; then
            rm -f "$work/tty5"
            sim --pty "$work/tty5" --trigger-rate "$rate" --trigger-burst "$frames" >/dev/null
            link=("${serial_link[@]}" --baud 4)
            what="$name COM at $rate frames/s"
            [ "$name" = Linux ] && what="$name pty at $rate frames/s"
        else
            link=(--tcp "$(sim --tcp 0 --trigger-rate "$rate" --trigger-burst "$frames")")
            what="$name TCP at $rate frames/s"
        fi
        rm -f "$work/rec.dat"
        out=$work/rec.dat
        [ -n "$wine_out" ] && out=$(winepath -w "$work/rec.dat" 2>/dev/null)
        local s0 s1 c1 rows
        s0=$(server_cpu)
        c1=$(cpu_of "${tool[@]}" record --triggered --count "$frames" --out "$out" "${link[@]}" \
            --timeout 30)
        s1=$(server_cpu)
        rows=$(grep -acP '^\d{4}-\d\d-\d\d\t\d\d:' "$work/rec.dat" || true)
        row "triggered $what, rows" "$rows" "$frames frames sent" \
            "$(calc '%.3f' "$rows / $frames")"
        row "CPU per frame $what" "$(calc '%.3f ms' "($c1 - $startup) / $frames * 1000")" \
            "$(per_server "$s0" "$s1" "$startup_server" "$frames" frame)"
    done
}
per_server() { # S0 S1 STARTUP COUNT WHAT: the Wine server's share, where there is one
    local goal=0.3
    [ "$5" = frame ] && goal=0.1
    if [ -z "${server_pid:-}" ]; then
        echo "goal $goal ms; a start-up of $(calc '%.0f' "$startup * 1000") ms taken off"
    else
        echo "Wine server $(calc '%.3f' "($2 - $1 - $3) / $4 * 1000") ms a $5 more; start-up $(calc '%.0f' "$startup * 1000") ms off"
    fi
}

echo
echo "The command-line tool, Linux and Windows (Wine) in one run, $live_count live samples:"
row what figure "bound or goal" share
row --- --- --- ---
tool=("$bin/kestra")
serial_link=(--device "$work/tty5")
wine_out=
server_pid=
run_build Linux
if [ -z "$exe" ]; then
    echo "(no Windows build: scripts/windows/build.sh kestra)"
    exit 0
fi
prefix=$root/build-windows/bench-wine
export WINEPREFIX=$prefix
run=$root/scripts/windows/wine-run.sh
"$run" reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$work/tty5" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 # stays between the runs: its start is no run's cost
for _ in $(seq 50); do
    for p in $(pgrep wineserver || true); do
        { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix" &&
            server_pid=$p
    done
    [ -n "$server_pid" ] && break
    sleep 0.1
done
tool=("$run" "$exe")
serial_link=(--com 5)
wine_out=1
"${tool[@]}" --help >/dev/null 2>&1 || true # the prefix's own services start once, not in a run
run_build Windows
