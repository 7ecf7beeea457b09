#!/usr/bin/env bash
# Configures and builds into build/; arguments name targets (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
# A compiler cache makes rebuilds after a branch switch cheap; the build works without it.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD" # hits across checkouts in other folders
scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
