#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan and runs each for the given
# number of seconds (default 600) on a copy of its committed corpus. Every input has a budget:
# 5 s of time and 512 MiB of memory (ASan's quarantine is kept small so that the budget measures
# the reader, not the sanitizer).
#   tests/fuzz/run.sh [seconds] [target ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-600}
shift || true
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUIZRUN_FUZZ=ON -DQUIZRUN_TESTS=OFF -DQUIZRUN_SANITIZER='address;undefined' >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=($(cd "$here" && ls ./*_fuzzer.cpp | sed 's|^\./||; s|\.cpp$||'))
fi
ninja -C "$build" "${targets[@]}"
for t in "${targets[@]}"; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -n "$here/corpus/$t/"* "$work/corpus/" 2>/dev/null || true
    dict=()
    [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
    echo "== $t for ${seconds}s"
    (cd "$work" && ASAN_OPTIONS=quarantine_size_mb=32:${ASAN_OPTIONS:-} \
        "$build/tests/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" 2>&1 | tail -n 20)
done
