#!/usr/bin/env bash
# A long run of the whole program against the simulated sensor (not part of ./test.sh): GO for
# 10 minutes, then a CONTINUOUS recording at 1 s and a triggered recording at 1,000 frames a
# second. Prints resident memory at start and end and rows written against frames sent; fails
# on memory growth beyond the signal graph's cost per sample or on a frame not recorded.
# Durations (seconds) and rate from the environment, e.g. a one-minute check:
#   SOAK_GO_SECONDS=20 SOAK_INTERVAL_SECONDS=20 SOAK_TRIGGER_SECONDS=20 scripts/soak.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh soak_driver
exec build/tests/soak_driver
