#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, if any is missing.
# clang with its runtime builds the fuzz targets (libFuzzer); llvm names the frames of
# sanitizer reports.
set -euo pipefail
packages=(cmake g++ make ninja-build qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-tools-dev
          libgtest-dev libgmock-dev libbenchmark-dev clang-format
          xvfb xauth xdotool x11-utils imagemagick ccache desktop-file-utils
          clang libclang-rt-14-dev llvm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
