#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-release/) and prints one table from one run.
# Runs under Xvfb when no display is set, so the window is painted as on a desktop;
# BENCH_OFFSCREEN=1 uses Qt's offscreen platform instead.
# BENCH_ONLY=live (or triggered, look, open, graph, wait, startup, windows) measures one group.
# windows: the command-line tool's live loop and triggered runs, the Linux build beside the
# Windows build under Wine (cross-built when the Qt for Windows is at hand, see README).
# BENCH_LOAD=N runs the look group beside N busy processes at the lowest priority (a loaded
# machine), with the bare pseudo-terminal and socket pair under the same load for comparison.
# They start in a session of their own, as a build started from another terminal does;
# BENCH_LOAD_SESSION=same starts them in the program's session instead, where the kernel
# shares one slice of the processor between them and the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
only=${BENCH_ONLY:-}
if [ "$only" != windows ]; then
    cmake --build build-release -j "$(nproc)" --target report_bench KestraDuzuv >/dev/null
fi
windows_exe=
if [ -z "$only" ] || [ "$only" = windows ]; then
    cmake --build build-release -j "$(nproc)" --target kestra kestra-sim round_trip >/dev/null
    if [ -f "${KESTRA_WINDOWS_QT:-../shared/windows/qt-6.4.2-mingw-w64-x86_64.tar.xz}" ] ||
        [ -d "${KESTRA_WINDOWS_QT:-/nonexistent}" ]; then
        scripts/windows/build.sh kestra >/dev/null && windows_exe=build-windows/tree/bin/kestra.exe
    fi
fi

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "Date: $(date '+%Y-%m-%d %H:%M %Z'); machine: ${cpu:-unknown CPU}, $(nproc) cores," \
    "$(uname -sr); build: Release"
if [ "$only" = windows ]; then
    :
elif [ "${BENCH_OFFSCREEN:-0}" = 1 ]; then
    echo "Display: Qt offscreen platform"
    QT_QPA_PLATFORM=offscreen build-release/bench/report_bench
elif [ -n "${DISPLAY:-}" ]; then
    echo "Display: $DISPLAY (xcb)"
    QT_QPA_PLATFORM=xcb build-release/bench/report_bench
else
    echo "Display: Xvfb 1280x1024x24 (xcb)"
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" build-release/bench/report_bench
fi
if [ -z "$only" ] || [ "$only" = windows ]; then
    bench/cli/cli_bench.sh build-release/bin build-release/bench/round_trip $windows_exe
fi
