#!/usr/bin/env bash
# Fails, naming them, when a message of the sources has no finished translation in a catalogue
# (missing, untranslated or fuzzy).
#   check_catalogue.sh LANG.po XGETTEXT MSGCMP XGETTEXT-OPTIONS... -- SOURCES...
set -euo pipefail
po=$1 xgettext=$2 msgcmp=$3
shift 3
options=()
while [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$xgettext" "${options[@]}" -o "$work/sources.pot" "$@"
# msgcmp counts fuzzy and untranslated entries of the catalogue as missing and names each one.
if ! "$msgcmp" "$po" "$work/sources.pot" 2>"$work/missing"; then
    echo "$po lacks a finished translation of these messages (cmake --build BUILD --target quizpack-pot," \
        "then translate them and clear their fuzzy marks):"
    # "FILE:LINE: why" for each; the msgid at that line names the message.
    grep -v ': warning: ' "$work/missing" | while IFS=: read -r file line why; do
        case "$line" in
        '' | *[!0-9]*) continue ;;
        esac
        # The message is the msgid at or above that line (msgcmp points at its msgstr or msgid).
        msgid=$(awk -v n="$line" 'NR > n { exit } /^msgid / { m = $0; more = 1; next }
            /^"/ && more { m = m $0; next } { more = 0 } END { print m }' "$file")
        echo "  $msgid:${why}"
    done
    exit 1
fi
echo "$po: every message is translated"
