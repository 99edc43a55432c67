#!/usr/bin/env bash
# Fresh machine to running demo: installs what is needed, builds, runs the demo test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
exec "${BUILD_DIR:-$top/build}/quizrun-demo"
