#!/usr/bin/env bash
# Renders a report of a generated class (30 runs of a 12-question test) in headless Chromium and
# checks the picture: a PNG of 1200x1600 with more than one colour, and the page's texts found
# by the browser's own text dump (so the Cyrillic and the escaping survive a real renderer).
# Then the report of the class fixture (data/class, 25 runs) with its test's texts and marks: the
# page's own script runs under its security policy (the learner table sorted by a link's #sort=),
# and the page prints to a PDF of A4 pages.
# Exits 77 (skipped) when chromium is not installed. With SHOT, the PNG is kept there, and the
# fixture's screenshot, PDF and PNG pages beside it (SHOT without .png + -class.png, .pdf, -page-N.png).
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
        "${page:-file://$work/report.html}" 2>"$work/chromium.err"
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

# The class fixture with the test's own texts, marks, sorted by points (the third column) downwards.
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 "$quizpack" report "$here/data/class" \
    --test "$here/data/class" --marks 2:0,3:50,4:70,5:85 -o "$work/class.html"
page="file://$work/class.html#sort=2-down"
browse --screenshot="$work/class.png" --window-size=1200,2400 >/dev/null
browse --dump-dom >"$work/class-dom.html"
for text in "Сколько будет 1/2 + 1/4?" "Засчитываемые ключевые слова" "чеслитель" "Тестируемые и вопросы" \
    "Оценки" 'aria-sort="descending"'; do
    grep -qF -- "$text" "$work/class-dom.html" || { echo "not in the rendered class page: $text"; exit 1; }
done
# The script ran (the policy let it): the first row of the learner table now has the most points.
first=$(python3 - "$work/class-dom.html" <<'PY'
import re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
body = dom[dom.index('class="matrix"'):]
body = body[body.index("<tbody>"):]
print(re.search(r'data-v="([^"]*)"', body).group(1))
PY
)
[ "$first" = 5 ] || { echo "the learner table is not sorted by points (first row: $first)"; exit 1; }
page="file://$work/class.html"
browse --print-to-pdf="$work/class.pdf" --no-pdf-header-footer >/dev/null
pages=$(pdfinfo "$work/class.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
echo "class report: printed on ${pages:-?} pages"
[ "${pages:-0}" -ge 2 ] || { echo "the printed report is missing"; exit 1; }
if [ -n "$shot" ]; then
    base=${shot%.png}
    cp "$work/class.png" "$base-class.png"
    cp "$work/class.pdf" "$base.pdf"
    pdftoppm -r 50 -png "$work/class.pdf" "$base-page"
fi
