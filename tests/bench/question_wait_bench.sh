#!/usr/bin/env bash
# CPU time while a question waits, with no limit counting and with a limit counting, against the
# peer a user would pick: a stock QProgressBar in a window that changes once a second (bench_peer
# bar), as the limit's bar does. The X server's share is counted too: its CPU time over the same
# window. The test asks its questions in order (the free one, then the limited one). Ours and the
# peer alternate over 7 rounds (ours first in even rounds), 4 s each, after a dropped warm-up round
# of both; prints min / median / max and the ratio of the medians (goal: <= 1.0x the bar).
#   tests/bench/question_wait_bench.sh [build dir]     (BENCH_DISPLAY=:N picks the X display)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
work=$(mktemp -d)
. "$top/tests/bench/own_xvfb.sh"
start_own_xvfb
xpid=$XVFB_PID
trap 'stop_own_xvfb; rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
cat > "$work/src/test.json" <<'JSON'
{"name": "wait", "settings": {"AnimationSteps": 1, "OtherInfoCaption": "G", "KeepAnswerOrder": true,
 "SequentialOrder": true, "TimeLimit": -1, "QuestionCount": 2},
 "questions": [{"AnswerMode": 0, "Text": "free", "Answers": [{"Value": 1, "Text": "a"}]},
               {"AnswerMode": 0, "Text": "limited", "OwnTimeLimit": 600, "Answers": [{"Value": 1, "Text": "a"}]}]}
JSON
"$build/bin/quizpack" build "$work/src" -o "$work/wait-test" --runner "$build/bin/quizrun" >/dev/null

rounds=7
window=4
# CPU nanoseconds of all threads of a process.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f", s }'; }
# Percent of a core used by pid and by the X server over the next `window` seconds: "ours x".
measure() {
    local a b xa xb
    a=$(cpu "$1"); xa=$(cpu "$xpid"); sleep "$window"; b=$(cpu "$1"); xb=$(cpu "$xpid")
    awk -v a="$a" -v b="$b" -v xa="$xa" -v xb="$xb" -v s="$window" \
        'BEGIN { printf "%.3f %.3f\n", 100 * (b - a) / (s * 1e9), 100 * (xb - xa) / (s * 1e9) }'
}
ours() {
    rm -f "$work/Results.txt"
    TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$work/wait-test" 2>/dev/null &
    local pid=$!
    for _ in $(seq 100); do xdotool search --onlyvisible --name '^Регистрация нового пользователя$' >/dev/null && break; sleep 0.1; done
    sleep 0.5
    xdotool type --delay 40 bench; xdotool key Tab; xdotool type --delay 40 G; xdotool key Return
    sleep 1.5
    measure $pid >> "$work/free.$1"
    xdotool key 1 ctrl+Return
    sleep 1.5
    measure $pid >> "$work/limited.$1"
    kill $pid; wait $pid 2>/dev/null || true
}
peer() {
    "$build/tests/bench/bench_peer" bar 600 2>/dev/null &
    local pid=$!
    for _ in $(seq 100); do xdotool search --onlyvisible --name '^Peer bar$' >/dev/null && break; sleep 0.1; done
    sleep 1.5
    measure $pid >> "$work/peer.$1"
    kill $pid; wait $pid 2>/dev/null || true
}
ours warmup; peer warmup
for r in $(seq 0 $((rounds - 1))); do
    if [ $((r % 2)) -eq 0 ]; then ours kept; peer kept; else peer kept; ours kept; fi
done
# min / median / max of column c of a file.
stats() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
median() { stats "$1" "$2" | awk '{ print $2 }'; }
echo "question wait, $window s x $rounds rounds alternating, load $(cut -d' ' -f1-3 /proc/loadavg): CPU in % of one core, min / median / max"
row() { printf "  %-34s %s %%   X server %s %%\n" "$1" "$(stats "$2" 1 | sed 's/ / \/ /g')" "$(stats "$2" 2 | sed 's/ / \/ /g')"; }
row "no limit counting:" "$work/free.kept"
row "a limit counting:" "$work/limited.kept"
row "peer, stock QProgressBar 1/s:" "$work/peer.kept"
awk -v l="$(median "$work/limited.kept" 1)" -v lx="$(median "$work/limited.kept" 2)" \
    -v p="$(median "$work/peer.kept" 1)" -v px="$(median "$work/peer.kept" 2)" \
    'BEGIN { if (p > 0 && p + px > 0) printf "  ratio of the medians, limit counting / bar: %.2fx (with the X server %.2fx; goal <= 1.0x)\n", l / p, (l + lx) / (p + px) }'
