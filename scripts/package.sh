#!/usr/bin/env bash
# Builds the Debian package of the tool in a fresh build folder and prints its path.
#   scripts/package.sh [cmake options]    (e.g. -DKALVOR_QT_MAJOR=6 for a package built with Qt 6)
# Build dir: $KALVOR_BUILD_ROOT/build-package (KALVOR_BUILD_ROOT defaults to the repo root);
# the package lands there as kalvor-drevis_<version>_<architecture>.deb.
# Install it with: sudo apt install ./build-package/kalvor-drevis_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --package
build="${KALVOR_BUILD_ROOT:-$root}/build-package"
rm -rf "$build"
# Only the tool: no emulator, tests or benchmark.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVOR_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kalvor-drevis_*.deb
