#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them; each prints its ratio against a peer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIZRUN_BENCH=ON -DQUIZRUN_TESTS=OFF >/dev/null
cmake --build "$build"
"$build/tests/bench/archive_copy_bench"
"$build/tests/bench/zip_archive_bench"
"$build/tests/bench/test_archive_bench"
# Widgets where the real cost is: an X server.
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/bench/answer_rows_bench"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/bench/slide_bench"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/bench/first_frame_bench"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/bench/big_content_bench"
QT_QPA_PLATFORM=offscreen "$build/tests/bench/run_file_bench" "$build"
QT_QPA_PLATFORM=offscreen "$top/tests/present/with_null_sink.sh" "$build/tests/bench/media_onset_bench"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/bench/startup_bench" "$build/bin/quizrun" "$build/bin/quizpack" \
    "$build/tests/bench/bench_peer"
for extra in "$top"/tests/bench/*.sh; do
    case "$(basename "$extra")" in run.sh | own_xvfb.sh) ;; *) bash "$extra" "$build" ;; esac
done
