#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs each for SECONDS
# (default 20) from its committed seed corpus. Finds land in build-fuzz/fuzz/finds/.
#   scripts/fuzz.sh            # the short run of ./test.sh
#   scripts/fuzz.sh 3600 -R panel_settings   # an hour on one target (ctest arguments follow)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD"
scripts/configure.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRA_FUZZ=ON -DKESTRA_FUZZ_SECONDS="$seconds" "${launcher[@]}"
cmake --build build-fuzz -j "$(nproc)" --target kestra_fuzzers
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-fuzz --output-on-failure "$@"
