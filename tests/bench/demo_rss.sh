#!/usr/bin/env bash
# Peak resident memory of the runner through the whole demo test, taken from the keyboard under
# Xvfb (goal: under 150 MiB), against the peer: the same runner through the same questions
# without their attachments, so the difference is what pictures, sounds, videos and documents
# cost. Rounds alternate ours and the peer.
#   tests/bench/demo_rss.sh [build dir] [rounds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-7}
ours=() peer=()
run() {
    xvfb-run -a -s "-screen 0 1024x768x24" python3 "$top/tests/e2e/run_e2e.py" demo_media --rss "$@" \
        --quizrun "$build/bin/quizrun" --quizpack "$build/bin/quizpack" | sed -n 's/^peak RSS \([0-9]*\) KiB$/\1/p'
}
for ((i = 0; i < rounds; i++)); do
    ours+=("$(run)")
    peer+=("$(run --strip-media)")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%8.1f %8.1f %8.1f", a[1]/1024, a[int((NR+1)/2)]/1024, a[NR]/1024}'; }
echo "peak RSS through the demo test, $rounds rounds (goal: < 150 MiB)"
printf '%-36s %8s %8s %8s\n' "" min median max
printf '%-36s %s MiB\n' "quizrun, demo with attachments" "$(stats "${ours[@]}")"
printf '%-36s %s MiB\n' "peer: the same without attachments" "$(stats "${peer[@]}")"
mo=$(printf '%s\n' "${ours[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
mp=$(printf '%s\n' "${peer[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
awk -v o="$mo" -v p="$mp" 'BEGIN {printf "ratio of medians (ours / peer): %.2f\n", o / p}'
