#!/usr/bin/env bash
# Fresh machine to tested build: installs what is needed, builds, runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
# Widget tests need no display: they run on Qt's offscreen platform (each test sets it too).
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2
