#!/usr/bin/env bash
# The manual pages format without a single groff warning, in English and in Russian, and have the
# same sections. Exits 77 (skipped) when groff is not installed.
#   man_pages.sh PAGE...
set -euo pipefail
if ! command -v groff >/dev/null; then
    echo "groff is not installed (apt-get install groff-base): skipped"
    exit 77
fi
sections=()
for page in "$@"; do
    warnings=$(groff -k -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page:"
        echo "$warnings"
        exit 1
    fi
    sections+=("$(grep -c '^\.SH' "$page")")
done
if [ "$(printf '%s\n' "${sections[@]}" | sort -u | wc -l)" -ne 1 ]; then
    echo "the pages have different numbers of sections: ${sections[*]}"
    exit 1
fi
echo "$# pages, ${sections[0]} sections each, no warnings"
