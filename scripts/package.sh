#!/usr/bin/env bash
# Installs the Debian packages needed to build (only those missing), builds the
# program alone (no tests, no benchmarks) into build-package/ and makes the
# Debian package there: build-package/greeting-show_<version>_<arch>.deb.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

gs_install_packages
dir="$GS_ROOT/build-package"
gs_as_owner cmake -S "$GS_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGS_BUILD_TESTS=OFF -DGS_BUILD_BENCH=OFF
gs_as_owner cmake --build "$dir" -j "$GS_JOBS"
rm -f "$dir"/greeting-show_*.deb
(cd "$dir" && gs_as_owner cpack -G DEB)
debs=("$dir"/greeting-show_*.deb)
gs_say ""
gs_say "Install it with:  sudo apt install ${debs[0]}"
