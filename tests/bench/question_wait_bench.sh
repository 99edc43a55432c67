#!/usr/bin/env bash
# CPU time of the runner while a question waits 10 s with no limit counting and with a limit
# counting (goal: below 1 % of a core), against a peer measured in the same run: a loop that
# handles its messages and sleeps 10 ms, the way a polling wait would.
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
 "TimeLimit": -1, "QuestionCount": 2},
 "questions": [{"AnswerMode": 0, "Text": "free", "Answers": [{"Value": 1, "Text": "a"}]},
               {"AnswerMode": 0, "Text": "limited", "OwnTimeLimit": 60, "Answers": [{"Value": 1, "Text": "a"}]}]}
JSON
"$build/bin/quizpack" build "$work/src" -o "$work/wait-test" --runner "$build/bin/quizrun" >/dev/null

cat > "$work/measure.sh" <<'SH'
set -eu
work=$1
# CPU nanoseconds of all threads of a process.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f", s }'; }
measure() { # pid seconds -> percent of a core
    local a b; a=$(cpu "$1"); sleep "$2"; b=$(cpu "$1")
    awk -v a="$a" -v b="$b" -v s="$2" 'BEGIN { printf "%.3f", 100 * (b - a) / (s * 1e9) }'
}
TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$work/wait-test" 2>/dev/null &
pid=$!
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Регистрация нового пользователя$' >/dev/null && break; sleep 0.1; done
sleep 0.5
xdotool type --delay 40 bench; xdotool key Tab; xdotool type --delay 40 G; xdotool key Return
sleep 2
free=$(measure $pid 10)
xdotool key 1 ctrl+Return
sleep 2
limited=$(measure $pid 10)
kill $pid
python3 -c '
import time
end = time.monotonic() + 12
while time.monotonic() < end:
    time.sleep(0.01)' &
peer=$!
sleep 1
polling=$(measure $peer 10)
wait $peer
echo "question wait, 10 s: CPU in % of one core (goal < 1 %)"
printf "  no limit counting:     %6s %%\n" "$free"
printf "  a limit counting:      %6s %%\n" "$limited"
printf "  peer, 10 ms polling:   %6s %%\n" "$polling"
awk -v f="$free" -v l="$limited" -v p="$polling" \
    'BEGIN { if (p > 0) printf "  ratio to the peer: %.3f (no limit), %.3f (limit)\n", f / p, l / p }' 
SH
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/measure.sh" "$work"
