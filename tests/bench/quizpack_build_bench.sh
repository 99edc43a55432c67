#!/usr/bin/env bash
# quizpack build of a test with many attachments versus Info-ZIP `zip -r -P pw -6` of the same
# files, whole processes alternating for ROUNDS rounds. Prints min/median/max of each, the ratio
# of the medians (goal <= 0.6 on 2 cores, where quizpack uses every core and zip one) and both
# sizes (goal: within 0.1 %).
#   quizpack_build_bench.sh BUILD_DIR [MiB=300] [files=300] [ROUNDS=7]
set -euo pipefail
build=${1:?build folder}
mib=${2:-300}
count=${3:-300}
rounds=${4:-7}
quizpack="$build/bin/quizpack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/t/media"

# Half of the files look like text (compress well), half like photos (do not).
per=$(( mib * 1024 * 1024 / count ))
python3 - "$work/t" "$count" "$per" <<'PY'
import json, os, random, sys
root, count, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(1)
words = "тест вопрос ответ вариант картинка звук видео документ".encode("cp1251").split()
att = {}
for i in range(count):
    name = "A%07d.BIN" % i
    path = os.path.join(root, "media", name)
    with open(path, "wb") as f:
        if i % 2:
            f.write(os.urandom(per))
        else:
            out = bytearray()
            while len(out) < per:
                out += rnd.choice(words) + b" "
            f.write(out[:per])
    att[name] = "media/" + name
json.dump({"name": "bench", "questions": [{"AnswerMode": 0, "Text": "q"}], "attachments": att},
          open(os.path.join(root, "test.json"), "w"))
PY
sync

# Elapsed milliseconds of a command.
t() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
# "min median max" of numbers.
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[1], v[int((NR+1)/2)], v[NR]}'; }

ours=() peer=()
for ((r = 0; r < rounds; r++)); do
    # Alternate who goes first, so neither always finds the page cache warmer.
    for who in $(( r % 2 )) $(( 1 - r % 2 )); do
        sync
        if [ "$who" = 0 ]; then
            rm -f "$work/out.qrb"
            ours+=("$(t "$quizpack" build "$work/t" -o "$work/out.qrb" --block-only)")
        else
            rm -f "$work/peer.zip"
            peer+=("$(cd "$work/t/media" && t zip -q -r -P secret -6 "$work/peer.zip" .)")
        fi
    done
done
read -r omin omed omax <<<"$(stats "${ours[@]}")"
read -r pmin pmed pmax <<<"$(stats "${peer[@]}")"
printf 'quizpack build of %s MiB in %s files, %s rounds, %s cores\n' "$mib" "$count" "$rounds" "$(nproc)"
printf '  quizpack build     min %6d  median %6d  max %6d ms\n' "$omin" "$omed" "$omax"
printf '  zip -r -P pw -6    min %6d  median %6d  max %6d ms\n' "$pmin" "$pmed" "$pmax"
python3 - "$omed" "$pmed" "$(stat -c %s "$work/out.qrb")" "$(stat -c %s "$work/peer.zip")" <<'PY'
import sys
o, p, so, sp = map(int, sys.argv[1:])
print("  time ratio (medians) %.2f (goal <= 0.6 on 2 cores)" % (o / max(p, 1)))
print("  sizes: package %d bytes, zip %d bytes, difference %+.3f %% (goal within 0.1 %%)" % (so, sp, (so - sp) * 100 / sp))
PY
