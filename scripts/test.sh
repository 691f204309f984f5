#!/usr/bin/env bash
# Builds the tool and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the download and command-line tests under ThreadSanitizer, the parameter-set
# fuzzer for a bounded time, the whole suite built with Qt 6 (build-qt6), the Debian package
# of the normal build (checked by lintian, unpacked into a temporary root and started there,
# its manual pages rendered and its completion asked), and the suite in the
# normal build, whose CTest summary closes the run. The normal build and every stage but the
# Qt 6 one use Qt 5, the default; each stage says which Qt it uses. Every build treats
# warnings as errors (KALVOR_WERROR).
#
# The suites mostly wait on the emulated logger's line, not on a processor. So each build's
# suite runs while the next build compiles at the lowest priority (nice 19): the tests get the
# processor whenever they want it, and their output is shown, whole, when they end.
#
#   scripts/test.sh --quick   only the normal build and its suite, for day-to-day work
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
case "${1:-}" in
"") ;;
--quick) quick=1 ;;
*)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac
"$root/scripts/setup.sh" --test || exit 1
jobs=$(nproc)
# Three tests at a time per core keep the suites short without loading the machine.
test_jobs=$((jobs * 3))
# The sanitizer and Qt 6 builds keep line tables only (-g1): their reports name file and line,
# and they compile a good deal faster than with full debug information. They also precompile
# Qt's headers (KALVOR_PCH); the normal build does not, so a missing include still shows.
light_debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKALVOR_PCH=ON)
status=0
logs=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$logs"' EXIT
# Each stage's heading says when it began, so that a slow stage shows in the log.
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
# The Qt a configured build dir uses.
qt_of() { sed -n 's/^KALVOR_QT_VERSION:INTERNAL=/   with Qt /p' "$1/CMakeCache.txt"; }
# configure <dir> <cmake options...>: configures quietly and says which Qt the build uses.
configure() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DKALVOR_WERROR=ON "$@" >/dev/null && qt_of "$dir"
}
# build <dir> [targets...]: compiles at the lowest priority, beside a suite that may run.
build() {
    local dir=$1
    shift
    local targets=()
    [[ $# -gt 0 ]] && targets=(--target "$@")
    nice -n 19 cmake --build "$dir" -j"$jobs" "${targets[@]}"
}
# A suite in the background: suite_start <name> <ctest options...>; suite_end <name> shows
# its output and counts its result.
suite_pid=()
suite_start() {
    local name=$1
    shift
    ctest "$@" >"$logs/$name.log" 2>&1 &
    suite_pid+=("$name:$!")
}
suite_end() {
    local entry
    for entry in "${suite_pid[@]}"; do
        if [[ ${entry%%:*} == "$1" ]]; then
            stage "Result of the $1 suite"
            wait "${entry#*:}" || status=1
            cat "$logs/$1.log"
        fi
    done
}
# The normal build, its suite, and the run's end.
normal_build() {
    stage "Normal build, Qt 5"
    configure "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_QT_MAJOR=5 &&
        build "$root/build"
}
normal_suite() {
    stage "Normal suite, Qt 5"
    ctest --test-dir "$root/build" --output-on-failure -j"$test_jobs" || status=1
}
finish() {
    echo "== Done after $((SECONDS / 60)) min $((SECONDS % 60)) s"
    if [[ $status -ne 0 ]]; then
        echo "Some tests failed (see above)."
    fi
    exit $status
}

if [[ $quick -eq 1 ]]; then
    normal_build || exit 1
    normal_suite
    finish
fi

stage "Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer), Qt 5"
configure "$root/build-asan" "${light_debug[@]}" -DKALVOR_SANITIZE=ON -DKALVOR_QT_MAJOR=5 &&
    build "$root/build-asan" || exit 1
suite_start sanitizer --test-dir "$root/build-asan" --output-on-failure -j"$test_jobs"

stage "Build for the download and command-line tests under ThreadSanitizer (several loggers at once), Qt 5"
configure "$root/build-tsan" "${light_debug[@]}" -DKALVOR_TSAN=ON -DKALVOR_QT_MAJOR=5 &&
    build "$root/build-tsan" test_download test_block_download test_download_progress test_cli \
        test_cli_findings test_cli_visit || exit 1
suite_end sanitizer
suite_start thread-sanitizer --test-dir "$root/build-tsan" --output-on-failure -j"$test_jobs" \
    -R "test_download$|test_block_download|test_download_progress|test_cli$|test_cli_findings|test_cli_visit"

stage "Fuzzing the parameter-set decoder, Qt 5"
KALVOR_WERROR=ON nice -n 19 "$root/scripts/fuzz.sh" "${KALVOR_FUZZ_SECONDS:-30}" || status=1
qt_of "$root/build-fuzz"

stage "Build with Qt 6"
configure "$root/build-qt6" "${light_debug[@]}" -DKALVOR_QT_MAJOR=6 && build "$root/build-qt6" ||
    exit 1
suite_end thread-sanitizer
suite_start qt6 --test-dir "$root/build-qt6" --output-on-failure -j"$test_jobs"

normal_build || exit 1
suite_end qt6

# The normal suite runs while the package is made and checked; its output, ending with CTest's
# summary, closes the run.
stage "Normal suite, Qt 5"
suite_start normal --test-dir "$root/build" --output-on-failure -j"$test_jobs"

stage "Debian package of the normal build (Qt 5): lintian, unpacked, started, manual pages and completion"
rm -rf "$root/build/packages"
(cd "$root/build" && cpack -G DEB -B "$root/build/packages" >/dev/null) &&
    "$root/scripts/test_package.sh" "$root"/build/packages/kalvor-drevis_*.deb || status=1

suite_end normal
finish
