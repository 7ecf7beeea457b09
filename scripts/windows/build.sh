#!/usr/bin/env bash
# Cross-builds the program, kestra, the simulator and the test programs for Windows x86_64 into
# build-windows/, with Debian's MinGW-w64 and the prebuilt Qt for Windows. Arguments name targets
# (default: everything); arguments starting with - go to ninja. KESTRA_WINDOWS_QT names the Qt
# tarball or an unpacked copy of it (default: ../shared/windows/qt-6.4.2-mingw-w64-x86_64.tar.xz
# beside the repository). The COM port test uses the Linux simulator of build/ when it is there.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=build-windows

# fonts-wine (only recommended by wine): without its Tahoma a new prefix maps the dialog font to
# whatever the host has first, here a math font whose tall lines push edits' text out of sight.
packages=(cmake ninja-build ccache qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev googletest wine wine64 fonts-wine xvfb xauth socat xz-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${install[@]}"
    elif command -v sudo >/dev/null; then
        sudo apt-get update -qq
        sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
    else
        echo "Missing Debian packages and no sudo: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi

qt_source=${KESTRA_WINDOWS_QT:-$root/../shared/windows/qt-6.4.2-mingw-w64-x86_64.tar.xz}
mkdir -p "$out"
if [ -d "$qt_source" ]; then
    qt=$(cd "$qt_source" && pwd)
else
    [ -f "$qt_source" ] || { echo "No Qt for Windows at $qt_source (set KESTRA_WINDOWS_QT)" >&2; exit 1; }
    qt=$root/$out/qt
    stamp=$(stat -c '%s %Y' "$qt_source")
    if [ "$(cat "$qt/.unpacked" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "$qt"
        mkdir -p "$qt"
        tar -xJf "$qt_source" -C "$qt" --strip-components=1
        echo "$stamp" >"$qt/.unpacked"
    fi
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$root"
if [ ! -f "$out/tree/build.ninja" ]; then
    cmake -S . -B "$out/tree" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DKESTRA_GTEST_SOURCE=/usr/src/googletest \
        -DKESTRA_LINUX_SIM="$root/build/bin/kestra-sim" "${launcher[@]}" >"$out/configure.log" 2>&1 ||
        { cat "$out/configure.log" >&2; exit 1; }
fi
targets=()
tool=()
for t in "$@"; do
    case "$t" in
    -*) tool+=("$t") ;; # to ninja, e.g. -k 0
    *) targets+=(--target "$t") ;;
    esac
done
cmake --build "$out/tree" -j "$(nproc)" "${targets[@]}" -- "${tool[@]}"
