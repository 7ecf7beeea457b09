#!/usr/bin/env bash
# Installs what is missing, builds, checks formatting and runs every test headless, one test
# program at a time (several check real time-outs); then the whole suite again in a tree built
# with the address and undefined-behaviour sanitizers, the test programs of the threads (the
# recorder's, the link's, the fault suite) under ThreadSanitizer, and each fuzz target for a
# short while (KESTRA_FUZZ_SECONDS, default 20). Every part runs; any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build --output-on-failure || status=1
scripts/test-sanitized.sh || status=1
scripts/test-tsan.sh || status=1
scripts/fuzz.sh "${KESTRA_FUZZ_SECONDS:-20}" || status=1
exit $status
