#!/usr/bin/env bash
# Peak resident memory of the runner through the whole demo test, taken from the keyboard under
# Xvfb, against two peers measured in the same run: the same runner through the same questions
# without their attachments (goal: ours <= 1.5x it, so the difference is what pictures, sounds,
# videos and documents cost), and a bare QDialog (bench_peer dialog: what any Qt window costs).
# Rounds alternate ours and the peers, their order turning, after a dropped warm-up round of each.
#   tests/bench/demo_rss.sh [build dir] [rounds]        (BENCH_DISPLAY=:N picks the X display)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-7}
. "$top/tests/bench/own_xvfb.sh"
start_own_xvfb
trap stop_own_xvfb EXIT
ours=() stripped=() bare=()
run() {
    python3 "$top/tests/e2e/run_e2e.py" demo_media --rss "$@" \
        --quizrun "$build/bin/quizrun" --quizpack "$build/bin/quizpack" | sed -n 's/^peak RSS \([0-9]*\) KiB$/\1/p'
}
dialog() {
    "$build/tests/bench/bench_peer" dialog 2>/dev/null &
    local pid=$!
    for _ in $(seq 100); do xdotool search --onlyvisible --name '^Peer dialog$' >/dev/null && break; sleep 0.1; done
    sleep 0.5
    sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status"
    kill $pid; wait $pid 2>/dev/null || true
}
run >/dev/null; run --strip-media >/dev/null; dialog >/dev/null
for ((i = 0; i < rounds; i++)); do
    case $((i % 3)) in
    0) ours+=("$(run)"); stripped+=("$(run --strip-media)"); bare+=("$(dialog)") ;;
    1) stripped+=("$(run --strip-media)"); bare+=("$(dialog)"); ours+=("$(run)") ;;
    2) bare+=("$(dialog)"); ours+=("$(run)"); stripped+=("$(run --strip-media)") ;;
    esac
done
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%8.1f %8.1f %8.1f", a[1]/1024, a[int((NR+1)/2)]/1024, a[NR]/1024}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "peak RSS through the demo test, $rounds rounds alternating, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %8s %8s %8s\n' "" min median max
printf '%-40s %s MiB\n' "quizrun, demo with attachments" "$(stats "${ours[@]}")"
printf '%-40s %s MiB\n' "peer: the same without attachments" "$(stats "${stripped[@]}")"
printf '%-40s %s MiB\n' "peer: bare QDialog" "$(stats "${bare[@]}")"
awk -v o="$(median "${ours[@]}")" -v s="$(median "${stripped[@]}")" -v b="$(median "${bare[@]}")" \
    'BEGIN {printf "ratio of medians: %.2fx the demo without attachments (goal <= 1.5x), %.2fx the bare dialog\n", o / s, o / b}'
