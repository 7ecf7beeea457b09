#!/usr/bin/env bash
# Builds the Debian package build-package/kestraduzuv_<version>_<arch>.deb from a Release tree
# and checks it with lintian (an error fails the script; its warnings are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD"
# Only the three programs are built: the package's install step must not wait for the tests.
scripts/configure.sh build-package -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}"
cmake --build build-package -j "$(nproc)" --target KestraDuzuv kestra kestra-sim
rm -f build-package/kestraduzuv_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/kestraduzuv_*.deb)
echo "$deb"
lintian --fail-on error --suppress-tags-from-file packaging/lintian-kept "$deb"
