#!/usr/bin/env bash
# Builds build-tsan/ with clang and ThreadSanitizer and runs the test programs of the threads:
# the recorder's, the link's (the link reader thread, the simulated sensor and the adversarial
# peer) and the fault suite's (runs while the record viewer reads a file on its own thread). Only
# these and what they link are built. Qt is not instrumented: what its own code does with memory
# (its queues, its image and folder threads) is left out of the check, every access of this
# program's code is checked. Any report fails the run; tests/sanitizer/tsan.supp names each
# hand-over inside Qt that the checker still cannot see, with its reason. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD"
programs=(recorder_tests link_tests faults_tests)
scripts/configure.sh build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DKESTRA_TSAN=ON "${launcher[@]}"
targets=()
for p in "${programs[@]}"; do targets+=(--target "$p"); done
cmake --build build-tsan -j "$(nproc)" "${targets[@]}"
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=4:ignore_noninstrumented_modules=1"
export QT_QPA_PLATFORM=offscreen
pattern="^($(IFS='|'; echo "${programs[*]}"))\$"
ctest --test-dir build-tsan --output-on-failure -R "$pattern" "$@"
