#!/usr/bin/env bash
# The test command's passes after the run command: a build folder that was configured
# without tests gets them back, and a pass that finds no test fails instead of passing.
# Usage: test-passes-check.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$source_dir"
jobs=1
source scripts/test-passes.sh

# A folder configured the way a player's build is, then by the test command.
cmake -S . -B "$work/build" -G Ninja -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
configure "$work/build" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
grep -q '^KESTREL_BUILD_TESTS:BOOL=ON$' "$work/build/CMakeCache.txt" || fail "the tests stay off in a folder configured without them"
grep -q '^KESTREL_BUILD_BENCH:BOOL=ON$' "$work/build/CMakeCache.txt" || fail "the benchmarks stay off in a folder configured without them"

# A pass over a folder with no test in it.
mkdir -p "$work/empty"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(empty NONE)\nenable_testing()\n' >"$work/empty/CMakeLists.txt"
cmake -S "$work/empty" -B "$work/empty/build" >/dev/null
if run_tests "$work/empty/build" >"$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  fail "a pass that ran no test succeeded"
fi
echo "1 passed, 0 failed"
