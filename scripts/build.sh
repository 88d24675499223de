#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as BUILD_DIR), with
# extra CMake options from the arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$top/build}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DSONG_EDITOR_WERROR="$werror" "$@"
cmake --build "$build_dir" -j"$(nproc)"
