#!/usr/bin/env bash
# Installs what is missing, builds, checks formatting and runs every test headless, one test
# program at a time (several check real time-outs).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure
