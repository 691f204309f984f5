#!/usr/bin/env bash
# Builds the tool and starts it.
#   scripts/run.sh          start the tool
#   scripts/run.sh --demo   start the logger emulator too and offer its port (KALVOR_PORTS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${KALVOR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target KalvorDrevis kalvor_sim_app
"$build/KalvorDrevis" --version

if [[ "${1:-}" != "--demo" ]]; then
    exec "$build/KalvorDrevis" "$@"
fi
shift

# The emulator prints its pseudo-terminal's path first and serves until its input closes,
# which happens however this script ends.
coproc SIM { exec "$build/sim/kalvor-sim" --until-stdin-eof; }
read -r port <&"${SIM[0]}"
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM HUP
echo "Logger emulator on $port: press R, choose it and press Connect."
KALVOR_PORTS="$port${KALVOR_PORTS:+:$KALVOR_PORTS}" "$build/KalvorDrevis" "$@"
