#!/usr/bin/env bash
# The Windows check, for CI and developers alike: the Linux simulator (it serves the COM port
# test through a pseudo-terminal), the cross-build, then the Windows suite under Wine, headless.
# A fresh Wine prefix is made in build-windows/ on first use.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
nice scripts/build.sh kestra-sim
nice scripts/windows/build.sh
built=$(date +%s)
# Wine's start-up is slow: two tests at a time keep both cores busy.
ctest --test-dir build-windows/tree --output-on-failure -j 2 --timeout 900
end=$(date +%s)
echo "Windows check: build $((built - start)) s, Wine suite $((end - built)) s"
