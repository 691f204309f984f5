#!/usr/bin/env bash
# Checks a Debian package of the tool the way a technician's machine would see it: runs
# Debian's checker, lintian, on it (no error and no warning may remain), unpacks it into a
# temporary root (dpkg -x), checks what it installs and declares, renders both manual pages
# with man, asks the bash completion of kalvor-cli for words, validates the AppStream
# metainfo, runs every installed program's --version and starts the installed tool off screen
# to see that it finds and reads its icon file.
# Needs lintian, man-db and appstream (scripts/setup.sh --test installs them).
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
for lib in "libqt${qt}widgets${qt}" "libqt${qt}serialport${qt}" "libqt${qt}charts${qt}" libc6; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# Debian's checker: any error or warning fails. A tag that must stay would be overridden in
# usr/share/lintian/overrides/kalvor-drevis, with its reason in a comment beside it. Run as
# root, lintian first says that it should not be; that line is no tag.
if command -v lintian >/dev/null; then
    lintian_status=0
    lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
    root_line='running with root privileges is not recommended!'
    lintian_out=$(grep -vxF "$root_line" <<<"$lintian_out" || true)
    if [[ -n $lintian_out ]]; then
        echo "lintian on $(basename "$deb"):"
        echo "$lintian_out"
    fi
    if [[ $lintian_status -ne 0 ]] || grep -q '^[EW]: ' <<<"$lintian_out"; then
        fail "lintian found errors or warnings (exit status $lintian_status)"
    fi
else
    fail "lintian is missing (scripts/setup.sh --test installs it)"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp"
tmp=$(cd "$tmp" && pwd -P)

doc=usr/share/doc/kalvor-drevis
man1=usr/share/man/man1
completion=usr/share/bash-completion/completions/kalvor-cli
for f in usr/bin/KalvorDrevis usr/lib/kalvor-drevis/KalvorDrevis \
    usr/lib/kalvor-drevis/logo180.gif usr/share/applications/kalvor-drevis.desktop \
    $doc/README.md $doc/docs/guide.md $doc/copyright $doc/changelog.gz \
    $man1/KalvorDrevis.1.gz $man1/kalvor-cli.1.gz $completion; do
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

# The changelog's newest entry and the metainfo's newest release are this version; the
# copyright file is in Debian's machine-readable format and covers the bundled font.
if [[ -f "$tmp/$doc/changelog.gz" ]]; then
    newest=$(gzip -dc "$tmp/$doc/changelog.gz" | head -n 1)
    [[ "$newest" == "kalvor-drevis ($version) "* ]] || fail "changelog begins with '$newest'"
fi
if [[ -f "$tmp/$doc/copyright" ]]; then
    [[ "$(head -n 1 "$tmp/$doc/copyright")" == \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "copyright is not in the machine-readable format"
    grep -q '^Files: resources/fonts/\*$' "$tmp/$doc/copyright" ||
        fail "copyright does not cover the bundled font"
fi
metainfo=$(compgen -G "$tmp/usr/share/metainfo/*.metainfo.xml" || true)
if [[ $(wc -w <<<"$metainfo") -ne 1 ]]; then
    fail "not one metainfo file in usr/share/metainfo: $metainfo"
else
    component_id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
    [[ "$(basename "$metainfo")" == "$component_id.metainfo.xml" ]] ||
        fail "metainfo file not named after its id $component_id"
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
    [[ -n $launchable && -f "$tmp/usr/share/applications/$launchable" ]] ||
        fail "metainfo launches '$launchable', which is not installed"
    release=$(grep -m 1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
    [[ "$release" == "$version" ]] || fail "metainfo's newest release is '$release', not $version"
    no_net=()
    appstreamcli validate --help 2>&1 | grep -q -- --no-net && no_net=(--no-net)
    validation=$(appstreamcli validate "${no_net[@]}" "$metainfo" 2>&1) ||
        fail "appstreamcli validate refused the metainfo: $validation"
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

# Both manual pages render (wide, so that no option name is broken over a line); the one of
# kalvor-cli shows every command, every option and every exit status its help names.
render() { MANWIDTH=400 MANPAGER=cat man "$@" 2>&1 | col -bx; }
for page in KalvorDrevis kalvor-cli; do
    [[ -f "$tmp/$man1/$page.1.gz" ]] || continue
    text=$(render -l "$tmp/$man1/$page.1.gz") || fail "man -l $page.1.gz failed: $text"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
        grep -qx "$section" <<<"$text" || fail "$page's manual page has no $section"
    done
    help=$(cd "$tmp" && QT_QPA_PLATFORM=offscreen "$tmp/usr/bin/$page" --help)
    mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
    for option in "${options[@]}"; do
        grep -qF -- "$option" <<<"$text" || fail "$page's manual page lacks $option"
    done
done
# kalvor-cli's commands, as its help lists them.
cli=$tmp/usr/bin/kalvor-cli
cli_help=$("$cli" --help)
mapfile -t commands < <(sed -n 's/^  kalvor-cli \([a-z-]*\).*/\1/p' <<<"$cli_help" | sort -u)
[[ ${#commands[@]} -gt 0 ]] || fail "kalvor-cli --help names no command"
# command_options COMMAND: the options a command's help names, one a line.
command_options() { "$cli" "$1" --help | { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u; }
# Looked up by name, as `man kalvor-cli` finds it once installed.
if [[ -f "$tmp/$man1/kalvor-cli.1.gz" ]]; then
    by_name=$(render -M "$tmp/usr/share/man" kalvor-cli) || fail "man kalvor-cli failed: $by_name"
    grep -q '^EXIT STATUS$' <<<"$by_name" || fail "man kalvor-cli shows no EXIT STATUS"
    for command in "${commands[@]}"; do
        grep -q "^ *kalvor-cli $command\b" <<<"$by_name" ||
            fail "man kalvor-cli lacks the command $command"
        mapfile -t options < <(command_options "$command")
        for option in "${options[@]}"; do
            grep -qF -- "$option" <<<"$by_name" || fail "man kalvor-cli lacks $command's $option"
        done
    done
    # "Exit status: 0 done, 1 refused by the logger, ..., 6 the logger confirmed ...".
    mapfile -t statuses < <(sed -n 's/^Exit status: //p' <<<"$cli_help" |
        grep -oE '(^|, )[0-9]+ ' | tr -dc '0-9\n')
    [[ ${#statuses[@]} -gt 0 ]] || fail "kalvor-cli --help names no exit status"
    exit_section=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$by_name")
    for status in "${statuses[@]}"; do
        grep -qE "^ +$status +[a-z]" <<<"$exit_section" ||
            fail "man kalvor-cli lacks exit status $status"
    done
fi

# The completion of kalvor-cli, sourced into a plain bash and asked as bash would ask it:
# complete_words WORD... prints the words offered for the last one.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        shift
        completion_line=$(complete -p kalvor-cli) || exit 1
        function=${completion_line#*-F }
        function=${function%% *}
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        "$function" kalvor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$tmp/$completion" "$@" | sed '/^$/d' | sort
}
if [[ -f "$tmp/$completion" ]]; then
    words=$(complete_words kalvor-cli vi)
    [[ "$words" == visit ]] || fail "completion after 'kalvor-cli vi' offers '$words', not visit"
    # The commands and each command's options are those of the help.
    words=$(complete_words kalvor-cli '' | tr '\n' ' ')
    expected=$(printf '%s\n' "${commands[@]}" --help --version | sort | tr '\n' ' ')
    [[ "$words" == "$expected" ]] || fail "completion offers the commands '$words', not '$expected'"
    for command in "${commands[@]}"; do
        words=$(complete_words kalvor-cli "$command" -- | tr '\n' ' ')
        expected=$({ command_options "$command"; printf '%s\n' --help --diagnostics; } |
            sort -u | tr '\n' ' ')
        [[ "$words" == "$expected" ]] ||
            fail "completion offers '$words' for kalvor-cli $command, not '$expected'"
    done
    # An option's values, as its synopsis lists them ("[--acc-rate 10|25|50]").
    mapfile -t choices < <("$cli" config --help | grep -oE -- '\[--[a-z-]+ [a-z0-9|]+\]' |
        tr -d '[]' | tr ' ' '=')
    [[ ${#choices[@]} -gt 0 ]] || fail "kalvor-cli config --help names no values"
    for choice in "${choices[@]}"; do
        words=$(complete_words kalvor-cli config "${choice%%=*}" '' | tr '\n' '|')
        expected=$(tr '|' '\n' <<<"${choice#*=}" | sort | tr '\n' '|')
        [[ "$words" == "$expected" ]] || fail "completion offers '$words' after ${choice%%=*}"
    done
    for command in download erase; do
        words=$(complete_words kalvor-cli "$command" '' | tr '\n' ' ')
        [[ "$words" == "acc all light mag temp " ]] ||
            fail "completion offers '$words' as kalvor-cli $command's sensor"
    done
    # After --port: the serial ports present, then those named in KALVOR_PORTS.
    words=$(KALVOR_PORTS=/dev/kalvor-a:/dev/kalvor-b \
        complete_words kalvor-cli info --port /dev/kalvor | tr '\n' ' ')
    [[ "$words" == "/dev/kalvor-a /dev/kalvor-b " ]] ||
        fail "completion offers '$words' from KALVOR_PORTS"
    words=$(KALVOR_PORTS='' complete_words kalvor-cli info --port '' | tr '\n' ' ')
    expected=$(for p in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
        if [[ -e $p ]]; then echo "$p"; fi
    done | sort | tr '\n' ' ')
    [[ "$words" == "$expected" ]] || fail "completion offers the ports '$words', not '$expected'"
fi

size=$(stat -c %s "$deb")
if [[ $failures -ne 0 ]]; then
    echo "Package test: $failures failure(s) in $deb" >&2
    exit 1
fi
echo "Package test passed: $(basename "$deb"), $size bytes, $count program(s), icon found," \
    "lintian without errors or warnings, manual pages, completion and metainfo checked"
