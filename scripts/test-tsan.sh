#!/usr/bin/env bash
# Builds build-tsan/ with clang and ThreadSanitizer and runs the test programs of the threads:
# the recorder's and the link's (the link reader thread, the simulated sensor and the
# adversarial peer). Only these two and what they link are built. The fault suite is left out
# until the record viewer's worker hands its views over in a way the checker can see: today
# they pass through Qt's queued calls, which are not instrumented, and show as races.
# Any report fails the run; tests/sanitizer/tsan.supp names each hand-over inside Qt that the
# checker cannot see (Qt is not instrumented), with its reason. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD"
programs=(recorder_tests link_tests)
scripts/configure.sh build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DKESTRA_TSAN=ON "${launcher[@]}"
targets=()
for p in "${programs[@]}"; do targets+=(--target "$p"); done
cmake --build build-tsan -j "$(nproc)" "${targets[@]}"
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=4"
export QT_QPA_PLATFORM=offscreen
pattern="^($(IFS='|'; echo "${programs[*]}"))\$"
ctest --test-dir build-tsan --output-on-failure -R "$pattern" "$@"
