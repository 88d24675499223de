#!/bin/sh
# Builds the program and its end-to-end tests, then runs them under private
# X servers (each test starts its own Xvfb). Arguments go to the test binary,
# e.g. scripts/run_e2e.sh --gtest_filter='DesktopE2e.*'
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-e2e"}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j4 --target e2e_tests
exec "$build/e2e_tests" "$@"
