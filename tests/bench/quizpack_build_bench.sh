#!/usr/bin/env bash
# quizpack build of a test with many attachments versus Info-ZIP `zip -P -6` of the same files,
# in the same run. Prints both times and the ratio (goal <= 1.0).
#   quizpack_build_bench.sh BUILD_DIR [MiB=300] [files=300]
set -euo pipefail
build=${1:?build folder}
mib=${2:-300}
count=${3:-300}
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
t() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
ours=$(t "$quizpack" build "$work/t" -o "$work/out.qrb" --block-only)
peer=$(cd "$work/t/media" && t zip -q -r -P secret -6 "$work/peer.zip" .)
ours2=$(t "$quizpack" build "$work/t" -o "$work/out2.qrb" --block-only)
peer2=$(cd "$work/t/media" && rm -f "$work/peer.zip" && t zip -q -r -P secret -6 "$work/peer.zip" .)
a=$(( ours < ours2 ? ours : ours2 )); b=$(( peer < peer2 ? peer : peer2 ))
printf 'quizpack build of %s MiB in %s files: quizpack %d ms, zip -P -6 %d ms, ratio %d.%02d (goal <= 1.0)\n' \
    "$mib" "$count" "$a" "$b" $(( a / b )) $(( a * 100 / b % 100 ))
printf 'sizes: package %s bytes, zip %s bytes\n' "$(stat -c %s "$work/out.qrb")" "$(stat -c %s "$work/peer.zip")"
