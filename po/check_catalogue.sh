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
    grep -v '^msgcmp: found ' "$work/missing" | grep -v '^\s*$' || true
    exit 1
fi
echo "$po: every message is translated"
