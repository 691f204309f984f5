#!/usr/bin/env bash
# Installs the Debian packages the tool and its tests need, when any is missing.
#   scripts/setup.sh               what building and running the tool needs
#   scripts/setup.sh --package     also what building the Debian package needs (dpkg-dev and
#                                  file, for dpkg-shlibdeps, and help2man for the manual pages)
#   scripts/setup.sh --test        also what the tests need (clang and the libFuzzer runtime
#                                  of that clang, fonts, the package tools for the package
#                                  test with lintian, man-db and appstream, which check the
#                                  package, its manual pages and its metainfo, Qt 6, under
#                                  which the suite runs a second time, and a virtual display
#                                  for the check of the guide's pictures)
#   scripts/setup.sh --screenshots also a virtual display and the tools that drive it, for
#                                  the screenshots of the README and the guide
# The window's font, DejaVu Sans Condensed, is built into the tool from resources/fonts/;
# fonts-dejavu-extra installs the same family on the system. Qt Charts (libqt5charts5-dev,
# qt6-charts-dev) draws the plots of the window's visit history; Qt 6's Charts needs the
# OpenGL development files (libqt6opengl6-dev) to be found, which its package does not pull.
set -euo pipefail
# shellcheck source=scripts/fuzzer_runtime.sh
source "$(dirname "${BASH_SOURCE[0]}")/fuzzer_runtime.sh"

packages=(cmake g++ make pkg-config qtbase5-dev libqt5serialport5-dev libqt5charts5-dev
    fonts-dejavu-extra)
want_locales=()
want_fuzzer=0
for option in "$@"; do
    case "$option" in
    --package) packages+=(dpkg-dev file help2man) ;;
    --test)
        want_fuzzer=1
        packages+=(clang fonts-dejavu-core dpkg-dev file help2man lintian man-db appstream locales
            qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev xvfb xauth)
        want_locales=(de_DE ar_EG)
        ;;
    --screenshots) packages+=(xvfb xauth fonts-dejavu-core imagemagick xdotool) ;;
    *)
        echo "usage: $0 [--package] [--test] [--screenshots]" >&2
        exit 2
        ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The fuzz build needs the libFuzzer runtime of the clang just found, whatever its version.
if [[ $want_fuzzer -eq 1 ]] && ! fuzzer_runtime_present; then
    major=$(clang_major_version)
    if [[ -z $major ]]; then
        echo "setup.sh: cannot tell the version of clang from 'clang --version'" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    runtime=$(fuzzer_runtime_package "$major")
    if [[ -z $runtime ]]; then
        echo "setup.sh: no package with the libFuzzer runtime of clang $major is known" \
            "(looked for libclang-rt-$major-dev and libclang-common-$major-dev)" >&2
        exit 1
    fi
    echo "Installing the libFuzzer runtime of clang $major: $runtime"
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$runtime"
    if ! fuzzer_runtime_present; then
        echo "setup.sh: clang $major still cannot link a fuzz target after installing $runtime" >&2
        exit 1
    fi
fi

# The locale tests run the tool under German and Arabic; with the C library's own locales
# generated, a number formatted through printf would show a comma there and be caught.
for l in "${want_locales[@]}"; do
    if ! locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$"; then
        echo "Generating the locale ${l}.UTF-8"
        "${sudo_cmd[@]}" localedef -i "$l" -f UTF-8 "${l}.UTF-8"
    fi
done
