#!/usr/bin/env bash
# Sets everything up, builds and runs the whole test suite (unit, flow,
# desktop and end-to-end tests; the end-to-end tests start their own Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$@"
build_dir=${BUILD_DIR:-$top/build}
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 600
