#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the parameter-set decoder fuzzer for a bounded time.
#   scripts/fuzz.sh [seconds]      (default 30)
# Build dir: $KALVOR_BUILD_ROOT/build-fuzz (KALVOR_BUILD_ROOT defaults to the repo root).
# KALVOR_WERROR=ON in the environment makes warnings errors in that build too.
# Exits non-zero when the fuzzer finds a crash; the crashing input is kept in
# <build dir>/fuzz-artifacts/.
set -euo pipefail

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [seconds]   (a whole number of seconds, at least 1)" >&2
    exit 2
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALVOR_BUILD_ROOT:-$repo}/build-fuzz"

for tool in clang clang++ cmake; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz.sh: $tool not found; install it (Debian: apt-get install clang cmake)" >&2
        exit 2
    fi
done

# shellcheck source=scripts/fuzzer_runtime.sh
source "$repo/scripts/fuzzer_runtime.sh"
if ! fuzzer_runtime_present; then
    major=$(clang_major_version)
    echo "fuzz.sh: clang ${major:-?} cannot link a fuzz target: its libFuzzer runtime is" \
        "missing; scripts/setup.sh --test installs it (Debian: libclang-rt-${major:-N}-dev)" >&2
    exit 2
fi

CXX=clang++ cmake -S "$repo" -B "$build" -DKALVOR_FUZZ=ON \
    -DKALVOR_WERROR="${KALVOR_WERROR:-OFF}" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j2 --target fuzz_chunks

# The fuzzer adds what it finds to its corpus dir: run on a scratch copy.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kalvor-fuzz-corpus.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cp "$repo"/tests/fuzz/corpus/* "$scratch"/
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

echo "fuzz_chunks: running for ${seconds} s"
status=0
log="$build/fuzz.log"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/tests/fuzz/fuzz_chunks" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz_chunks FAILED (exit $status); crashing inputs in $artifacts, log in $log" >&2
    exit "$status"
fi
grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
echo "fuzz_chunks: no crash in ${seconds} s"
