#!/usr/bin/env bash
# CPU time of the runner while a question waits with no limit counting and with a limit counting
# (goal: below 1 % of a core), against a peer measured in the same run: a loop that handles its
# messages and sleeps 10 ms, the way a polling wait would. The test asks its questions in order
# (the free one, then the limited one). Ours and the peer alternate over 7 rounds (ours first in
# even rounds), 4 s each; prints min / median / max and the ratio of the medians to the peer.
#   tests/bench/question_wait_bench.sh [build dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
cat > "$work/src/test.json" <<'JSON'
{"name": "wait", "settings": {"AnimationSteps": 1, "OtherInfoCaption": "G", "KeepAnswerOrder": true,
 "SequentialOrder": true, "TimeLimit": -1, "QuestionCount": 2},
 "questions": [{"AnswerMode": 0, "Text": "free", "Answers": [{"Value": 1, "Text": "a"}]},
               {"AnswerMode": 0, "Text": "limited", "OwnTimeLimit": 60, "Answers": [{"Value": 1, "Text": "a"}]}]}
JSON
"$build/bin/quizpack" build "$work/src" -o "$work/wait-test" --runner "$build/bin/quizrun" >/dev/null

cat > "$work/measure.sh" <<'SH'
set -eu
work=$1
rounds=7
window=4
# CPU nanoseconds of all threads of a process.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f", s }'; }
measure() { # pid seconds -> percent of a core
    local a b; a=$(cpu "$1"); sleep "$2"; b=$(cpu "$1")
    awk -v a="$a" -v b="$b" -v s="$2" 'BEGIN { printf "%.3f", 100 * (b - a) / (s * 1e9) }'
}
ours() {
    rm -f "$work/Results.txt"
    TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$work/wait-test" 2>/dev/null &
    local pid=$!
    for _ in $(seq 100); do xdotool search --onlyvisible --name '^Регистрация нового пользователя$' >/dev/null && break; sleep 0.1; done
    sleep 0.5
    xdotool type --delay 40 bench; xdotool key Tab; xdotool type --delay 40 G; xdotool key Return
    sleep 1.5
    echo "$(measure $pid $window)" >> "$work/free"
    xdotool key 1 ctrl+Return
    sleep 1.5
    echo "$(measure $pid $window)" >> "$work/limited"
    kill $pid; wait $pid 2>/dev/null || true
}
peer() {
    python3 -c '
import time, sys
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    time.sleep(0.01)' $((window + 1)) &
    local pid=$!
    sleep 0.5
    echo "$(measure $pid $window)" >> "$work/peer"
    wait $pid
}
for r in $(seq 0 $((rounds - 1))); do
    if [ $((r % 2)) -eq 0 ]; then ours; peer; else peer; ours; fi
done
stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
read -r fmin fmed fmax <<< "$(stats "$work/free")"
read -r lmin lmed lmax <<< "$(stats "$work/limited")"
read -r pmin pmed pmax <<< "$(stats "$work/peer")"
echo "question wait, $window s x $rounds rounds alternating: CPU in % of one core, min / median / max (goal < 1 %)"
printf "  no limit counting:     %6s / %6s / %6s %%\n" "$fmin" "$fmed" "$fmax"
printf "  a limit counting:      %6s / %6s / %6s %%\n" "$lmin" "$lmed" "$lmax"
printf "  peer, 10 ms polling:   %6s / %6s / %6s %%\n" "$pmin" "$pmed" "$pmax"
awk -v f="$fmed" -v l="$lmed" -v p="$pmed" \
    'BEGIN { if (p > 0) printf "  ratio of the medians to the peer: %.3f (no limit), %.3f (limit)\n", f / p, l / p }'
SH
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/measure.sh" "$work"
