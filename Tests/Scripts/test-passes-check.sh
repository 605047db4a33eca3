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

# A folder configured the way a player's build is, then by the test command; under a
# hidden folder and a name with a blank, as a package builder's checkout may be.
build="$work/.cache/my src/build"
cmake -S . -B "$build" -G Ninja -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
configure "$build" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
grep -q '^KESTREL_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt" || fail "the tests stay off in a folder configured without them"
grep -q '^KESTREL_BUILD_BENCH:BOOL=ON$' "$build/CMakeCache.txt" || fail "the benchmarks stay off in a folder configured without them"

# Every source of a test program is compiled with the generated header of its build paths
# included by its full name; one such compile (its source is generated too, so nothing
# else needs building) shows that the name stays one word there.
ninja -C "$build" -t targets all >"$work/targets.txt"
object=$(sed -n 's/^\(Tests\/.*_paths\.cpp\.o\): .*/\1/p' "$work/targets.txt" | sed -n 1p)
[ -n "$object" ] || fail "no test program has a generated source of its build paths"
compile=$(ninja -C "$build" -t commands -s "$object")
(cd "$build" && sh -c "$compile") >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "$object does not compile in '$build'"; }

# A pass over a folder with no test in it.
mkdir -p "$work/empty"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(empty NONE)\nenable_testing()\n' >"$work/empty/CMakeLists.txt"
cmake -S "$work/empty" -B "$work/empty/build" >/dev/null
if run_tests "$work/empty/build" >"$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  fail "a pass that ran no test succeeded"
fi
echo "1 passed, 0 failed"
