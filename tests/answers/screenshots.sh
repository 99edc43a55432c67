#!/usr/bin/env bash
# Screenshots of the answers form in its four modes and of the feedback dialog, under Xvfb.
#   tests/answers/screenshots.sh [build dir] [output dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
demo="$build/tests/answers/answers_demo"
for kind in single keywords multiple ordering right partly wrong right-keywords; do
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
        '$demo' $kind & pid=\$!
        sleep 1.5
        import -window root '$out/$kind.png'
        kill \$pid" 
    echo "$out/$kind.png"
done
