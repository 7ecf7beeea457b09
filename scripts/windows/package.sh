#!/usr/bin/env bash
# Packs the Windows build: build-windows/KestraDuzuv-VERSION-win64-setup.exe (NSIS) and
# build-windows/KestraDuzuv-VERSION-win64.zip (the same folder, portable). The Qt and MinGW DLLs
# and plugins are those the programs import, found by the Qt's deploy script.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build-windows
tree=$out/tree
for p in nsis zip; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ -n "${missing[*]:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; fi
fi
scripts/windows/build.sh KestraDuzuv kestra kestra-sim
version=$(sed -n 's/^project(KestraDuzuv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
qt=${KESTRA_WINDOWS_QT_DIR:-$out/qt}
stage=$out/stage/KestraDuzuv
rm -rf "$out/stage"
mkdir -p "$stage"
for exe in KestraDuzuv kestra kestra-sim; do
    "$qt/bin/deploy-mingw-app.sh" "$tree/bin/$exe.exe" "$stage" >/dev/null
done
cp KestraV10.ui logoNV.bmp "$stage/"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# One list to install and the same list to remove: the uninstaller deletes nothing else. A file
# in use (a running kestra.exe) goes when Windows restarts.
files=$out/stage/files.nsh
unfiles=$out/stage/unfiles.nsh
: >"$files"
: >"$unfiles"
(cd "$stage" && find . -type d | sort) | while read -r d; do
    d=${d#./}
    win=${d//\//\\}
    [ "$d" = . ] && win=
    echo "SetOutPath \"\$INSTDIR\\$win\"" >>"$files"
    (cd "$stage" && find "./$d" -maxdepth 1 -type f | sort) | while read -r f; do
        f=${f#./}
        echo "File \"$stage/$f\"" >>"$files"
        echo "Delete /REBOOTOK \"\$INSTDIR\\${f//\//\\}\"" >>"$unfiles"
    done
done
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    d=${d#./}
    echo "RMDir /REBOOTOK \"\$INSTDIR\\${d//\//\\}\"" >>"$unfiles"
done
setup=$out/KestraDuzuv-$version-win64-setup.exe
makensis -V2 -DVERSION="$version" -DFILES="$files" -DUNFILES="$unfiles" -DOUTFILE="$setup" \
    packaging/windows/installer.nsi
zipfile=$out/KestraDuzuv-$version-win64.zip
rm -f "$zipfile"
(cd "$out/stage" && zip -qr9 "$zipfile" KestraDuzuv)
ls -l "$setup" "$zipfile"
