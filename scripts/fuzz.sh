#!/usr/bin/env bash
# Builds the flow fuzzer with clang, AddressSanitizer and UBSan into
# build-fuzz/ and runs it over fuzz/corpus for the given number of seconds
# (default 60). What it finds on the way goes to a scratch folder that is
# removed afterwards, so the repository's corpus changes only when someone
# merges into it on purpose (fuzz/README.md). Exits non-zero on a finding:
# a crash, a violated property, a hang, a leak or a sanitizer report; the
# input that caused it is kept in build-fuzz/fuzz-artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-$top/build-fuzz}
artifacts=$build_dir/fuzz-artifacts
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSONG_EDITOR_FUZZ=ON -DSONG_EDITOR_SANITIZE=address,undefined \
  -DSONG_EDITOR_WERROR="$werror"
cmake --build "$build_dir" -j"$(nproc)" --target flow_fuzzer

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
status=0
"$build_dir/flow_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -dict="$top/fuzz/flow.dict" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$scratch" "$top/fuzz/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "flow_fuzzer found a fault (exit status $status); the input is in" \
       "$artifacts/" >&2
  echo "rerun it with: FLOW_FUZZER_VERBOSE=1 $build_dir/flow_fuzzer" \
       "$artifacts/<file>" >&2
  exit 1
fi
