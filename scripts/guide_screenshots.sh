#!/usr/bin/env bash
# Takes the guide's screenshots again (docs/guide-*.png): the tool's real window, connected
# to the logger emulator and driven through its buttons, on a virtual X display (Xvfb).
# Beside each picture goes its layout (docs/guide-*.layout.txt), which the test
# docs/guide_pictures compares with a fresh take. Commit pictures and layouts together.
# Prints the files it wrote; the tool's diagnostics on standard output are dropped.
#   scripts/guide_screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --screenshots
build="${KALVOR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target guide_shots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1024x24" \
    "$build/docs/shots/guide_shots" "$root/docs" >/dev/null
