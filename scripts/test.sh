#!/usr/bin/env bash
# Builds the tool and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the download and command-line tests under ThreadSanitizer, the parameter-set
# fuzzer for a bounded time, the whole suite built with Qt 6 (build-qt6), the Debian package
# of the normal build (unpacked into a temporary root and started there), and the suite in the
# normal build, whose CTest summary closes the run. The normal build and every stage but the
# Qt 6 one use Qt 5, the default; each stage says which Qt it uses. Every build treats
# warnings as errors (KALVOR_WERROR).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --test || exit 1
jobs=$(nproc)
# The tests mostly wait on the emulated logger's line, not on a processor: three at a time
# per core keep the suites short without loading the machine.
test_jobs=$((jobs * 3))
# The sanitizer and Qt 6 builds keep line tables only (-g1): their reports name file and line,
# and they compile a good deal faster than with full debug information.
light_debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1)
status=0
# Each stage's heading says when it began, so that a slow stage shows in the log.
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
# The Qt a configured build dir uses.
qt_of() { sed -n 's/^KALVOR_QT_VERSION:INTERNAL=/   with Qt /p' "$1/CMakeCache.txt"; }

stage "Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer), Qt 5"
cmake -S "$root" -B "$root/build-asan" "${light_debug[@]}" -DKALVOR_SANITIZE=ON \
    -DKALVOR_QT_MAJOR=5 -DKALVOR_WERROR=ON >/dev/null && qt_of "$root/build-asan" &&
    cmake --build "$root/build-asan" -j"$jobs" || exit 1
ctest --test-dir "$root/build-asan" --output-on-failure -j"$test_jobs" || status=1

stage "Download and command-line tests under ThreadSanitizer (several loggers at once), Qt 5"
cmake -S "$root" -B "$root/build-tsan" "${light_debug[@]}" -DKALVOR_TSAN=ON \
    -DKALVOR_QT_MAJOR=5 -DKALVOR_WERROR=ON >/dev/null && qt_of "$root/build-tsan" &&
    cmake --build "$root/build-tsan" -j"$jobs" --target test_download test_block_download \
        test_download_progress test_cli test_cli_findings test_cli_visit || exit 1
ctest --test-dir "$root/build-tsan" --output-on-failure -j"$test_jobs" \
    -R "test_download$|test_block_download|test_download_progress|test_cli" || status=1

stage "Fuzzing the parameter-set decoder, Qt 5"
KALVOR_WERROR=ON "$root/scripts/fuzz.sh" "${KALVOR_FUZZ_SECONDS:-30}" || status=1
qt_of "$root/build-fuzz"

stage "Build and suite with Qt 6"
cmake -S "$root" -B "$root/build-qt6" "${light_debug[@]}" -DKALVOR_QT_MAJOR=6 \
    -DKALVOR_WERROR=ON >/dev/null && qt_of "$root/build-qt6" && cmake --build "$root/build-qt6" -j"$jobs" || exit 1
ctest --test-dir "$root/build-qt6" --output-on-failure -j"$test_jobs" || status=1

stage "Normal build, Qt 5"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOR_QT_MAJOR=5 \
    -DKALVOR_WERROR=ON >/dev/null && qt_of "$root/build" &&
    cmake --build "$root/build" -j"$jobs" || exit 1

stage "Debian package of the normal build (Qt 5), unpacked and started"
rm -rf "$root/build/packages"
(cd "$root/build" && cpack -G DEB -B "$root/build/packages" >/dev/null) &&
    "$root/scripts/test_package.sh" "$root"/build/packages/kalvor-drevis_*.deb || status=1

stage "Normal suite, Qt 5"
ctest --test-dir "$root/build" --output-on-failure -j"$test_jobs" || status=1
echo "== Done after $((SECONDS / 60)) min $((SECONDS % 60)) s"
if [[ $status -ne 0 ]]; then
    echo "Some tests failed (see above)."
fi
exit $status
