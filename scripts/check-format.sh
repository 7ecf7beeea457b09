#!/usr/bin/env bash
# Fails when a C++ file differs from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
[ -z "$files" ] && exit 0
if ! clang-format --dry-run --Werror $files; then
    echo "Formatting differs: run clang-format -i on the files above." >&2
    exit 1
fi
