#!/usr/bin/env bash
# quizpack unpack against Info-ZIP `unzip -P` on the same content, whole processes alternating
# over 7 rounds in one run: time (ratio, goal <= 1.0) and peak RSS (goal < 64 MiB) for a 256 MiB
# deflated, encrypted entry and for a 512 MiB stored package. Then a table of hostile packages: time and
# peak RSS of `inspect`, `unpack` and the runner loading every question (`quizrun --check`) for
# each (goal < 2 s and < 256 MiB), and of the runner on tests whose attachment is a hostile picture
# (JPEG frame headers of 65500 x 65500, 20,000 scans, an RLE bomb, a large top-down BMP); then hostile inputs of the embedded-document reader, the importer and
# the results reader (quizpack_hostile.py --inputs), same goal. Last, `inspect --summary` of a 300 MiB package of 300
# attachments against `unzip -l` of the same files zipped, alternating for 7 rounds (goal <= 2.0).
#   quizpack_unpack_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
quizpack="$build/bin/quizpack"
quizrun="$build/bin/quizrun"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "seconds peak-KiB" of a command (its status is ignored: hostile inputs fail on purpose).
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/time"
}
mib() { echo $(( $1 / 1024 )); }

big() { # name MiB level(0 = stored)
    local name=$1 size=$2 level=$3
    mkdir -p "$work/$name/media"
    python3 - "$work/$name/media/big.bin" "$size" <<'PY'
import os, sys, base64
path, mib = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    for _ in range(mib):
        # Base64 of random bytes: deflates to about three quarters, as mixed media does.
        f.write(base64.b64encode(os.urandom(786432))[:1048576])
PY
    printf '{"settings":{"PasswordSuffix":"x"},"info":{"PackLevel":%d},"attachments":{"BIG00001.BIN":"media/big.bin"}}' \
        "$level" >"$work/$name/test.json"
    "$quizpack" build "$work/$name" --block-only -o "$work/$name.qrb" 2>/dev/null
    (cd "$work/$name/media" && zip -q -P DontTellMex "-$level" "$work/$name.zip" big.bin)
    rm -rf "$work/$name/media"
}

compare() { # name: 7 rounds, ours and unzip alternating
    local name=$1 r who t
    : >"$work/ours.txt"; : >"$work/peer.txt"
    for ((r = 0; r < 7; r++)); do
        for who in $(( r % 2 )) $(( 1 - r % 2 )); do
            rm -rf "$work/out" "$work/peer"
            sync
            if [ "$who" = 0 ]; then
                measure "$quizpack" unpack "$work/$name.qrb" "$work/out" >>"$work/ours.txt"
                [ -f "$work/out/files/BIG00001.BIN" ] || echo "  (quizpack unpack failed!)"
            else
                measure unzip -q -P DontTellMex "$work/$name.zip" -d "$work/peer" >>"$work/peer.txt"
            fi
        done
    done
    "$quizpack" unpack "$work/$name.qrb" "$work/out" >/dev/null 2>&1
    cmp -s "$work/out/files/BIG00001.BIN" "$work/peer/big.bin" || echo "  (outputs differ!)"
    python3 - "$name" "$work/ours.txt" "$work/peer.txt" <<'PY'
import statistics, sys
name = sys.argv[1]
def read(path):
    rows = [line.split() for line in open(path)]
    return sorted(float(r[0]) for r in rows), sorted(int(r[1]) // 1024 for r in rows)
(ot, om), (pt, pm) = read(sys.argv[2]), read(sys.argv[3])
med = statistics.median_low
print("%s, 7 rounds alternating, min / median / max:" % name)
print("  quizpack unpack %6.2f / %6.2f / %6.2f s, peak RSS %d / %d / %d MiB" % (ot[0], med(ot), ot[-1], om[0], med(om), om[-1]))
print("  unzip -P        %6.2f / %6.2f / %6.2f s, peak RSS %d / %d / %d MiB" % (pt[0], med(pt), pt[-1], pm[0], med(pm), pm[-1]))
print("  time ratio of the medians %.2f (goal <= 1.0)" % (med(ot) / max(med(pt), 0.001)))
PY
    rm -rf "$work/out" "$work/peer"
}

big deflated-256MiB 256 6
compare deflated-256MiB
rm -f "$work"/deflated-256MiB.*
big stored-512MiB 512 0
compare stored-512MiB
rm -f "$work"/stored-512MiB.*

echo
echo "hostile packages (goal: < 2 s and < 256 MiB each)"
python3 "$here/quizpack_hostile.py" "$work/hostile"
printf '%-34s %18s %18s %18s\n' package inspect unpack "runner (--check)"
for pkg in "$work"/hostile/*.qrb; do
    rm -rf "$work/u"
    a=$(measure "$quizpack" inspect "$pkg")
    b=$(measure "$quizpack" unpack "$pkg" "$work/u")
    c=$(TMPDIR="$work" measure "$quizrun" --check "$pkg")
    set -- $a $b $c
    printf '%-34s %7.2f s %5d MiB %7.2f s %5d MiB %7.2f s %5d MiB\n' "$(basename "$pkg" .qrb)" "$1" "$(mib "$2")" \
        "$3" "$(mib "$4")" "$5" "$(mib "$6")"
done

echo
echo "hostile pictures: the runner decoding every attachment (quizrun --check; goal: < 2 s and < 256 MiB each)"
python3 "$here/quizpack_hostile.py" --pictures "$work/pictures"
printf '%-34s %18s   %s\n' test "runner (--check)" "what it says"
for src in "$work"/pictures/*/; do
    name=$(basename "$src")
    "$quizpack" build "$src" --block-only -o "$work/$name.qrb" 2>/dev/null
    c=$(TMPDIR="$work" measure "$quizrun" --check "$work/$name.qrb")
    said=$(TMPDIR="$work" "$quizrun" --check "$work/$name.qrb" 2>&1 | grep -E 'вложение|Вложений' | head -1 | cut -c1-110)
    set -- $c
    printf '%-34s %7.2f s %5d MiB   %s\n' "$name" "$1" "$(mib "$2")" "$said"
    rm -f "$work/$name.qrb"
done
echo "hostile inputs of the other readers (goal: < 2 s and < 256 MiB each)"
python3 "$here/quizpack_hostile.py" --inputs "$work/inputs"
printf '%-34s %-32s %18s\n' input "read by" "time, peak RSS"
row() { # input label command...
    local input=$1 label=$2
    shift 2
    set -- $(measure "$@")
    printf '%-34s %-32s %7.2f s %5d MiB\n' "$input" "$label" "$1" "$(mib "$2")"
}
for f in "$work"/inputs/*; do
    name=$(basename "$f")
    case "$name" in
    document--*) row "$name" "embedded document reader" env QT_QPA_PLATFORM=offscreen \
        "$build/tests/fuzz/embedded_document_fuzzer" "$f" ;;
    import--*) rm -rf "$work/imported"; row "$name" "quizpack import" "$quizpack" import "$f" -o "$work/imported" ;;
    results--*)
        row "$name" "quizpack results (CSV)" "$quizpack" results "$f" -o "$work/table.csv"
        row "$name" "quizpack report" "$quizpack" report "$f" -o "$work/report.html" ;;
    esac
done
rm -rf "$work/inputs" "$work/imported"

echo
echo "inspect --summary versus unzip -l (300 MiB in 300 files, 7 rounds alternating)"
mkdir -p "$work/many/media"
python3 - "$work/many" <<'PY'
import json, os, sys
root = sys.argv[1]
att = {}
for i in range(300):
    name = "A%07d.BIN" % i
    with open(os.path.join(root, "media", name), "wb") as f:
        f.write(os.urandom(1 << 20))
    att[name] = "media/" + name
json.dump({"name": "bench", "settings": {"PasswordSuffix": "x"}, "questions": [{"AnswerMode": 0, "Text": "q"}],
           "attachments": att}, open(os.path.join(root, "test.json"), "w"))
PY
"$quizpack" build "$work/many" --block-only -o "$work/many.qrb" 2>/dev/null
(cd "$work/many/media" && zip -q -P DontTellMex -6 "$work/many.zip" ./*)
rm -rf "$work/many"
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
ours=() peer=()
for ((r = 0; r < 7; r++)); do
    for who in $(( r % 2 )) $(( 1 - r % 2 )); do
        if [ "$who" = 0 ]; then
            ours+=("$(ms "$quizpack" inspect "$work/many.qrb" --summary)")
        else
            peer+=("$(ms unzip -l "$work/many.zip")")
        fi
    done
done
python3 - "${ours[*]}" "${peer[*]}" <<'PY'
import statistics, sys
o = sorted(map(int, sys.argv[1].split())); p = sorted(map(int, sys.argv[2].split()))
print("  quizpack inspect --summary  min %5d  median %5d  max %5d ms" % (o[0], statistics.median_low(o), o[-1]))
print("  unzip -l                    min %5d  median %5d  max %5d ms" % (p[0], statistics.median_low(p), p[-1]))
print("  ratio (medians) %.2f (goal <= 2.0)" % (statistics.median_low(o) / max(statistics.median_low(p), 1)))
PY
