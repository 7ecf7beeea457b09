#!/usr/bin/env bash
# Installs the Debian packages that are missing. Without an argument: everything the build, the
# tests, the demo and the benchmarks need. "package" adds what scripts/package.sh needs.
# "--check" installs nothing: it lists what is missing and fails if anything is.
# Every package is named here, nothing comes from a recommends: the installs skip them.
set -euo pipefail
# libqt6opengl6-dev holds Qt6OpenGL's CMake files, which UiTools needs and qt6-base-dev only
# recommends. clang with its runtime builds the fuzz targets; llvm names the frames of sanitizer
# reports; xvfb to imagemagick run and photograph the window; desktop-file-utils checks the
# desktop entry; poppler-utils reads the commissioning report back as text and pictures.
packages=(cmake g++ make ninja-build
          qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-tools-dev
          libgtest-dev libgmock-dev libbenchmark-dev clang-format ccache
          clang libclang-rt-14-dev llvm
          xvfb xauth xdotool x11-utils imagemagick desktop-file-utils poppler-utils)
check_only=0
case "${1:-}" in
"") ;;
package) packages+=(dpkg-dev file lintian) ;;
--check) check_only=1 ;;
*)
    echo "usage: $0 [package | --check]" >&2
    exit 1
    ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ $check_only = 1 ]; then
    echo "Not installed: ${missing[*]}"
    exit 1
fi
install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${install[@]}"
elif command -v sudo >/dev/null; then
    echo "Installing through sudo: ${missing[*]}"
    # sudo resets the environment, so the variable goes after it.
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
    echo "These Debian packages are missing and sudo is not installed to add them." >&2
    echo "Run as root, then start this script again:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
