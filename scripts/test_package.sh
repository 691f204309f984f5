#!/usr/bin/env bash
# Checks a Debian package of the tool the way a technician's machine would see it: unpacks
# it into a temporary root (dpkg -x), checks what it installs and declares, runs every
# installed program's --version and starts the installed tool off screen to see that it
# finds and reads its icon file.
#   scripts/test_package.sh <package.deb> [5|6]    (the Qt it was built with; 5 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:?usage: $0 <package.deb> [5|6]}
qt=${2:-5}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -nE 's/^project\([^ ]+ VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[[ -n "$version" ]] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
[[ "$(dpkg-deb -f "$deb" Package)" == kalvor-drevis ]] || fail "package name"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in "libqt${qt}widgets${qt}" "libqt${qt}serialport${qt}" libc6; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp"
tmp=$(cd "$tmp" && pwd -P)

for f in usr/bin/KalvorDrevis usr/lib/kalvor-drevis/KalvorDrevis \
    usr/lib/kalvor-drevis/logo180.gif usr/share/applications/kalvor-drevis.desktop \
    usr/share/doc/kalvor-drevis/README.md usr/share/doc/kalvor-drevis/docs/guide.md; do
    [[ -e "$tmp/$f" ]] || fail "missing $f"
done

# The menu entry starts an installed program and shows an installed icon.
desktop="$tmp/usr/share/applications/kalvor-drevis.desktop"
if [[ -f "$desktop" ]]; then
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [[ -n "$exec_name" && -x "$tmp/usr/bin/$exec_name" ]] || fail "Exec=$exec_name is not installed"
    compgen -G "$tmp/usr/share/icons/hicolor/*/apps/$icon_name.png" >/dev/null ||
        fail "Icon=$icon_name is not installed"
fi

# Every installed program answers --version with its name and the version.
count=0
for program in "$tmp"/usr/bin/*; do
    name=$(basename "$program")
    out=$(cd "$tmp" && QT_QPA_PLATFORM=offscreen "$program" --version) || fail "$name --version failed"
    [[ "$out" == "$name $version" ]] || fail "$name --version printed '$out'"
    count=$((count + 1))
done
[[ $count -ge 1 ]] || fail "no program in usr/bin"

# The installed tool, started off screen from a folder without the icon, finds it beside
# its real path (usr/bin holds a link) and reads it.
out=$(cd "$tmp" && QT_QPA_PLATFORM=offscreen "$tmp/usr/bin/KalvorDrevis" --check-install 2>/dev/null) ||
    fail "KalvorDrevis --check-install failed: $out"
[[ "$out" == "icon found: $tmp/usr/lib/kalvor-drevis/logo180.gif" ]] ||
    fail "KalvorDrevis --check-install printed '$out'"

size=$(stat -c %s "$deb")
if [[ $failures -ne 0 ]]; then
    echo "Package test: $failures failure(s) in $deb" >&2
    exit 1
fi
echo "Package test passed: $(basename "$deb"), $size bytes, $count program(s), icon found"
