#!/bin/sh
# Fails when a source of the sensor core, or its header, includes a header of the window: any
# header of the tree that is neither the header of a core source nor itself listed among the
# core's sources. Arguments: the source tree, then the core's sources relative to it. Prints
# file:line of each such include.
root=$1
shift
core=" $* "
status=0
scanned=0
for source in "$@"; do
    for file in "$source" "${source%.cpp}.h"; do
        [ -f "$root/$file" ] || continue
        scanned=$((scanned + 1))
        awk -v file="$file" -v core="$core" '
            /^[ \t]*#[ \t]*include[ \t]*"/ {
                header = $0
                sub(/^[^"]*"/, "", header)
                sub(/".*/, "", header)
                stem = header
                sub(/\.h$/, "", stem)
                if (!index(core, " " stem ".cpp ") && !index(core, " " header " ")) {
                    printf "%s:%d: includes %s, a header of the window\n", file, FNR, header
                    bad = 1
                }
            }
            END { exit bad }' "$root/$file" || status=1
    done
done
if [ "$scanned" -eq 0 ]; then
    echo "no core source found under $root"
    exit 1
fi
exit $status
