#!/usr/bin/env bash
# Renders a report of a generated class (30 runs of a 12-question test) in headless Chromium and
# checks the picture: a PNG of 1200x1600 with more than one colour, and the page's texts found
# by the browser's own text dump (so the Cyrillic and the escaping survive a real renderer).
# Exits 77 (skipped) when chromium is not installed. With SHOT, the PNG is kept there.
#   report_screenshot.sh QUIZPACK [SHOT]
set -euo pipefail
quizpack=${1:?quizpack}
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null; then
    echo "chromium is not installed (apt-get install chromium): skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../bench/results_gen.py" "$work/Results.jsonl" 30 12
# The page in Russian, as a teacher here reads it.
if ! locale -a | grep -qix 'ru_RU\.utf-\?8'; then
    echo "the locale ru_RU.UTF-8 is not generated (scripts/setup.sh generates it)"
    exit 1
fi
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 "$quizpack" report "$work" -o "$work/report.html"
browse() {
    # A private profile and home in the work folder: nothing is written elsewhere.
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" timeout 120 \
        chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" "$@" \
        "file://$work/report.html" 2>"$work/chromium.err"
}
browse --screenshot="$work/out.png" --window-size=1200,1600 >/dev/null
browse --dump-dom >"$work/dom.html"
read -r width height colours < <(identify -format '%w %h %k\n' "$work/out.png")
echo "screenshot: ${width}x${height}, $colours colours"
[ "$width" = 1200 ] && [ "$height" = 1600 ] || { echo "unexpected size"; exit 1; }
[ "$colours" -gt 1 ] || { echo "a blank page"; exit 1; }
for text in "Разбор теста «Дроби и проценты»" "Альфа Кронбаха" "Решаемость вопросов" "Q0000012.QST" \
    "плохо различает"; do
    grep -qi -- "$text" "$work/dom.html" || { echo "not in the rendered page: $text"; exit 1; }
done
# The parts of the page are where a teacher looks: the two charts are drawn (not blank) — the
# top third of the picture holds the histogram's blue and the middle the facility bars' green.
blue=$(convert "$work/out.png" -crop 1200x500+0+0 +repage -fill black +opaque '#3b6fb6' -format '%[fx:mean*w*h]' info:)
green=$(convert "$work/out.png" -crop 1200x500+0+400 +repage -fill black +opaque '#2e8b57' -format '%[fx:mean*w*h]' info:)
echo "histogram pixels: $blue, facility bar pixels: $green"
awk -v b="$blue" -v g="$green" 'BEGIN { exit !(b > 1000 && g > 1000) }' || { echo "a chart is missing"; exit 1; }
if [ -n "$shot" ]; then
    cp "$work/out.png" "$shot"
fi
