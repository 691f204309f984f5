#!/usr/bin/env bash
# The libFuzzer runtime of the installed clang; sourced by setup.sh and fuzz.sh.
# Debian packs it per clang version (libclang-rt-N-dev since clang 14, inside
# libclang-common-N-dev before), so the package follows the clang that is installed.

# The major version of `clang`, e.g. 14 for "Debian clang version 14.0.6"; empty without clang.
clang_major_version() {
    clang --version 2>/dev/null | sed -n '1s/.*clang version \([0-9][0-9]*\).*/\1/p'
}

# Succeeds when clang++ links a fuzz target: the runtime of this clang is installed.
fuzzer_runtime_present() {
    local dir status=0
    dir=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-fuzzer-probe.XXXXXX")
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }' \
        >"$dir/probe.cpp"
    clang++ -fsanitize=fuzzer "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1 || status=$?
    rm -rf "$dir"
    return "$status"
}

# The Debian package holding the fuzzer runtime of clang <major>: the first of the candidate
# names that the package lists know (run apt-get update first); empty when none is known.
fuzzer_runtime_package() {
    local major=$1 candidate
    for candidate in "libclang-rt-${major}-dev" "libclang-common-${major}-dev"; do
        if apt-cache show "$candidate" >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
}
