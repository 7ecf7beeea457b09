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
    # An optional piece that was not found is no fault: name only what an error names too, and
    # every "Failed to find required" line.
    notfound=$(grep -oE 'Failed to find required [^.]*' "$log" | sort -u || true)
    for name in $(grep -oE 'Could NOT find [A-Za-z0-9_]+' "$log" | awk '{ print $4 }' | sort -u); do
        if grep -qE "dependency $name could not|Failed to find required [^.]*\"$name\"" "$log"; then
            notfound+=$'\n'"Could NOT find $name"
        fi
    done
    notfound=$(sed '/^$/d' <<<"$notfound")
    if [ -n "$notfound" ]; then
        echo "What cmake did not find:"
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
