#!/usr/bin/env bash
# Configures the tree DIR (further arguments go to cmake) and stays quiet when that works. When
# it fails it shows cmake's whole output and names what was not found, and whether the package
# list of scripts/install-deps.sh is to blame.
#   scripts/configure.sh DIR [CMAKE ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if cmake -S . -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
    exit 0
fi
cat "$log" >&2
{
    echo
    echo "Configuring $dir failed."
    notfound=$(grep -oE 'Could NOT find [A-Za-z0-9_]+|Failed to find required [^.]*' "$log" | sort -u)
    if [ -n "$notfound" ]; then
        echo "What cmake did not find (a required one stops it):"
        sed 's/^/  /' <<<"$notfound"
    fi
    if scripts/install-deps.sh --check >/dev/null; then
        echo "Every package scripts/install-deps.sh names is installed, so its list lacks the one"
        echo "that provides what is named above. Please report these lines; until the list is"
        echo "mended, \"apt-file search <Name>Config.cmake\" finds the package to install by hand."
    else
        echo "Missing packages: run scripts/install-deps.sh first ($(scripts/install-deps.sh --check))."
    fi
} >&2
exit 1
