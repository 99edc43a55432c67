#!/usr/bin/env bash
# Screenshots of the answers form in its four modes and of the feedback dialog, under Xvfb,
# and of an ordering drag done with the real pointer (xdotool): hover, while dragging, after.
#   tests/answers/screenshots.sh [build dir] [output dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
demo="$build/tests/answers/answers_demo"
screen="-screen 0 1280x1024x24"
for kind in single keywords multiple ordering right partly wrong right-keywords; do
    xvfb-run -a -s "$screen" bash -c "
        '$demo' $kind & pid=\$!
        sleep 1.5
        import -window root '$out/$kind.png'
        kill \$pid"
    echo "$out/$kind.png"
done
# On a 1280 x 1024 screen the form starts at 660, 307 and its client area 21 pixels lower, below
# the caption; its first row is centred near y 357 and the third near y 466.
xvfb-run -a -s "$screen" bash -c "
    '$demo' ordering & pid=\$!
    sleep 1.5
    xdotool mousemove 900 351; sleep 0.2; xdotool mousemove 900 357; sleep 0.3
    import -window root '$out/drag-hover.png'
    xdotool mousedown 1; sleep 0.2; xdotool mousemove 900 421; sleep 0.2; xdotool mousemove 900 466; sleep 0.3
    import -window root '$out/drag-during.png'
    xdotool mouseup 1; sleep 0.2; xdotool mousemove 900 700; sleep 0.3
    import -window root '$out/drag-after.png'
    kill \$pid"
echo "$out/drag-*.png"
