#!/usr/bin/env bash
# Writes the manual pages of KalvorDrevis and kalvor-cli, compressed with gzip -9n, into
# PREFIX/share/man/man1. help2man makes each from the --help and --version of the program in
# PREFIX/bin, with the extra sections of packaging/man/<program>.h2m. kalvor-cli's
# description, its commands with their options, and its exit statuses come from its help as
# well: `kalvor-cli --help` and each `kalvor-cli COMMAND --help`.
#   packaging/man_pages.sh PREFIX
# The pages carry the date of the changelog's newest entry (SOURCE_DATE_EPOCH, unless set), so
# that a rebuild makes the same pages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:?usage: $0 PREFIX}
if ! command -v help2man >/dev/null; then
    echo "man_pages.sh: help2man is missing; scripts/setup.sh --package installs it" >&2
    exit 1
fi
if [[ -z ${SOURCE_DATE_EPOCH-} ]]; then
    newest=$(sed -n 's/^ -- .*>  //p' "$here/changelog" | head -n 1)
    SOURCE_DATE_EPOCH=$(date -u -d "$newest" +%s)
    export SOURCE_DATE_EPOCH
fi
# The programs answer --help and --version before they would need a display.
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kalvor-man.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
man1=$prefix/share/man/man1
mkdir -p "$man1"

# roff: a backslash is \e, a hyphen \-, and a line may not begin with a control character
# (nor, in a help2man include file, with "[" or "/").
roff_text='
function roff(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.'"'"'[\/]/) s = "\\&" s
    return s
}'

# One command's help as a subsection: its usage lines, its paragraphs, its option lines.
command_section() {
    awk "$roff_text"'
    NR == 1 { sub(/^Usage: /, ""); print ".SS \"" roff($2) "\""; usage = 1 }
    usage && /^$/ { usage = 0; next }
    usage {
        sub(/^ +/, "")
        if (NR > 1) print ".br"
        rest = $0; sub(/^[^ ]+ [^ ]+ ?/, "", rest)
        print "\\fB" roff($1 " " $2) "\\fR" (rest == "" ? "" : " " roff(rest))
        next
    }
    /^  --/ {
        line = $0; sub(/^  /, "", line)
        tag = line; sub(/  .*/, "", tag)
        text = line; sub(/^[^ ]+( [^ ]+)?  +/, "", text)
        name = tag; sub(/ .*/, "", name)
        arg = tag; sub(/^[^ ]+ ?/, "", arg)
        print ".TP"
        print "\\fB" roff(name) "\\fR" (arg == "" ? "" : " \\fI" roff(arg) "\\fR")
        print roff(text)
        next
    }
    { print ".PP"; print roff($0) }
    '
}

# kalvor-cli's own sections: the description (the paragraphs before the command list), the
# commands, and the exit statuses, one item each.
cli_sections() {
    local cli=$1 help
    help=$("$cli" --help)
    echo "[=DESCRIPTION]"
    awk "$roff_text"'
    NR == 1 || /^$/ { next }
    /^Commands:$/ { exit }
    { print ".PP"; print roff($0) }' <<<"$help"
    awk "$roff_text"'index($0, "COMMAND --help") { print ".PP"; print roff($0) }' <<<"$help"
    echo
    echo "[COMMANDS]"
    local name names
    names=$(sed -n 's/^  kalvor-cli \([a-z-]*\).*/\1/p' <<<"$help" | awk '!seen[$0]++')
    [[ -n $names ]] || { echo "man_pages.sh: no commands in kalvor-cli --help" >&2; return 1; }
    for name in $names; do
        "$cli" "$name" --help | command_section
    done
    echo
    echo "[EXIT STATUS]"
    # "Exit status: 0 done, 1 refused ..., 6 the logger confirmed .... With several ...": the
    # items run up to the first full stop, each begins with its number after a comma.
    local statuses
    statuses=$(sed -n 's/^Exit status: //p' <<<"$help")
    [[ -n $statuses ]] || { echo "man_pages.sh: no exit statuses in kalvor-cli --help" >&2; return 1; }
    awk "$roff_text"'
    {
        end = index($0, ". ")
        items = end ? substr($0, 1, end) : $0
        rest = end ? substr($0, end + 2) : ""
        sub(/\.$/, "", items)
        n = 0
        while (match(items, /, [0-9]+ /)) {
            item[n++] = substr(items, 1, RSTART - 1)
            items = substr(items, RSTART + 2)
        }
        item[n++] = items
        for (i = 0; i < n; i++) {
            number = item[i]; sub(/ .*/, "", number)
            if (number != i) { print "exit status " i " not found" > "/dev/stderr"; exit 1 }
            text = item[i]; sub(/^[0-9]+ /, "", text)
            print ".TP"; print ".B " number; print roff(text)
        }
        if (rest != "") { print ".PP"; print roff(rest) }
    }' <<<"$statuses"
}

# make_page PROGRAM NAME-LINE [INCLUDE...]
make_page() {
    local program=$1 name=$2
    shift 2
    local includes=()
    for include in "$@" "$here/man/$program.h2m"; do
        includes+=(--include "$include")
    done
    help2man --no-info --name "$name" "${includes[@]}" --output "$tmp/$program.1" \
        "$prefix/bin/$program"
    gzip -9n -c "$tmp/$program.1" >"$man1/$program.1.gz"
    chmod 644 "$man1/$program.1.gz"
}

cli_sections "$prefix/bin/kalvor-cli" >"$tmp/kalvor-cli-help.h2m"
make_page kalvor-cli "command-line service tool for the Kalvor Drevis sensor logger" \
    "$tmp/kalvor-cli-help.h2m"
make_page KalvorDrevis "service tool for the Kalvor Drevis sensor logger"
