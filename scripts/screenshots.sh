#!/usr/bin/env bash
# Screenshots of the window connected to the logger emulator, under a virtual display, at
# 96 dpi (100 %) and 120 dpi (Windows' 125 %), into docs/.
#   scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --screenshots
build="${KALVOR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target KalvorDrevis kalvor_sim_app

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x1300x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

# The emulator prints its pseudo-terminal's path first and serves until its input closes.
coproc SIM { exec "$build/sim/kalvor-sim" --until-stdin-eof; }
pids+=("$SIM_PID")
read -r port <&"${SIM[0]}"

shoot() {
    local dpi=$1 out=$2
    local scale
    scale=$(awk "BEGIN { print $dpi / 96 }")
    QT_FONT_DPI=$dpi KALVOR_PORTS="$port" "$build/KalvorDrevis" >/dev/null 2>&1 &
    local tool=$!
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --name '^KalvorDrevis$' 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && break
        sleep 0.1
    done
    [[ -n "$id" ]] || { echo "the window did not appear" >&2; kill "$tool"; return 1; }
    sleep 1
    # Points of the connection row, below the menu bar (docs/guide-start.layout.txt has the
    # places at 96 dpi), in the window's own pixels: R at its right end, Connect at its left,
    # the port list between.
    click() { xdotool mousemove --window "$id" "$(awk "BEGIN { printf \"%d\", $1 * $scale }")" \
        "$(awk "BEGIN { printf \"%d\", $2 * $scale }")" click 1; sleep 0.5; }
    click 243 34              # R: fills the port list, the emulator's port last
    click 170 34              # the port list opens
    xdotool key End Return    # choose the last entry
    sleep 0.5
    click 50 34               # Connect: opens the port and reads the parameters
    sleep 2
    import -window "$id" "$out"
    kill "$tool"
    wait "$tool" 2>/dev/null || true
    echo "$out"
}

shoot 96 "$root/docs/window-96dpi.png"
shoot 120 "$root/docs/window-120dpi.png"
