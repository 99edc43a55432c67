#!/usr/bin/env bash
# quizpack results --csv, quizpack report (the HTML page a teacher opens) and quizpack report --json
# over 100,000 runs of a 50-question test (a generated Results.jsonl of about 550 MB), against
# Python's json + csv reading the same file.
# Ours and the peer alternate for ROUNDS rounds (default 7); each prints min/median/max of time
# and peak RSS, and the ratio of the medians. Goal for quizpack: < 2 s and < 256 MiB each.
#   quizpack_results_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
quizpack="$build/bin/quizpack"
here=$(cd "$(dirname "$0")" && pwd)
rounds=${ROUNDS:-7}
runs=${RUNS:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "generating $runs runs of a 50-question test..."
python3 "$here/results_gen.py" "$work/Results.jsonl" "$runs" 50
echo "Results.jsonl: $(( $(stat -c %s "$work/Results.jsonl") / 1048576 )) MiB"

# "seconds peak-KiB" of a command.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/time"
}
# min/median/max of the numbers on stdin.
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f/%.2f/%.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() { # label "our command" "peer command"
    local label=$1 ours=$2 peer=$3 i a b
    # ONLY=WORD measures only the rows whose label holds WORD (e.g. ONLY=HTML).
    case "$label" in *"${ONLY:-}"*) ;; *) return 0 ;; esac
    : >"$work/ours" && : >"$work/peer"
    for ((i = 0; i < rounds; i++)); do
        a=$(measure bash -c "$ours") && echo "$a" >>"$work/ours"
        b=$(measure bash -c "$peer") && echo "$b" >>"$work/peer"
    done
    local ot op om pt pm
    ot=$(cut -d' ' -f1 "$work/ours" | stats)
    om=$(cut -d' ' -f2 "$work/ours" | awk '{ print $1 / 1024 }' | stats)
    pt=$(cut -d' ' -f1 "$work/peer" | stats)
    pm=$(cut -d' ' -f2 "$work/peer" | awk '{ print $1 / 1024 }' | stats)
    op=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / max(float(sys.argv[2]), 0.001)))" \
        "$(cut -d' ' -f1 "$work/ours" | median)" "$(cut -d' ' -f1 "$work/peer" | median)")
    printf '%-26s quizpack %s s, %s MiB | python json+csv %s s, %s MiB | time ratio %s (goal: < 2 s, < 256 MiB)\n' \
        "$label" "$ot" "$om" "$pt" "$pm" "$op"
}

echo "min/median/max over $rounds alternating rounds"
compare "results --csv" "'$quizpack' results '$work/Results.jsonl' --csv -o '$work/ours.csv'" \
    "python3 '$here/results_peer.py' csv '$work/Results.jsonl' '$work/peer.csv'"
compare "report (HTML page)" "'$quizpack' report '$work/Results.jsonl' -o '$work/ours.html'" \
    "python3 '$here/results_peer.py' report '$work/Results.jsonl' '$work/peer.json'"
compare "report --json" "'$quizpack' report '$work/Results.jsonl' --json -o '$work/ours.json'" \
    "python3 '$here/results_peer.py' report '$work/Results.jsonl' '$work/peer.json'"
# The two agree on what both compute.
[ -f "$work/ours.json" ] || "$quizpack" report "$work/Results.jsonl" --json -o "$work/ours.json"
python3 - "$work/ours.json" "$work/peer.json" <<'PY'
import json, sys
ours, peer = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
for t, u in zip(ours["tests"], peer["tests"]):
    assert t["runs"] == u["runs"], (t["runs"], u["runs"])
    for q, r in zip(t["questions"], u["questions"]):
        assert q["asked"] == r["asked"] and abs(q["facility"] - r["facility"]) < 1e-9, (q, r)
print("report figures agree with the peer's")
PY
