#!/bin/sh
# Fails when the sensor core reaches for a window. Arguments: the command's binary, the core's
# archives, the window's archives, the core's link libraries.
binary=$1 core=$2 window=$3 links=$4
status=0

case " $links " in
*Widgets* | *Gui* | *Charts* | *UiTools* | *kestra_platform\ * | *kestra_core\ *)
    echo "the core links a window library: $links"
    status=1
    ;;
esac

if ldd "$binary" | grep -E 'libQt6(Widgets|Gui|Charts|UiTools)'; then
    echo "$binary loads a window library"
    status=1
fi

defined() { nm -C --defined-only "$@" 2>/dev/null | sed -n 's/^[0-9a-f]* [TDBRVWu] //p' | sort -u; }
undefined() { nm -C --undefined-only "$@" 2>/dev/null | sed -n 's/^ *U //p' | sort -u; }

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2086
undefined $core >"$tmp/wanted"
# shellcheck disable=SC2086
defined $core >"$tmp/own"
comm -23 "$tmp/wanted" "$tmp/own" >"$tmp/outside"
if [ ! -s "$tmp/outside" ]; then
    echo "no undefined symbols found: nm did not read the archives"
    exit 1
fi
if grep -E '\bQ(Widget|Application|GuiApplication|Pixmap|Painter|Color|Cursor|Screen|Chart)' "$tmp/outside"; then
    echo "the core's objects use the symbols above of Qt Widgets or Gui"
    status=1
fi
# shellcheck disable=SC2086
defined $window >"$tmp/window"
if comm -12 "$tmp/outside" "$tmp/window" | grep .; then
    echo "the core's objects use the symbols above of the window's libraries"
    status=1
fi
exit $status
