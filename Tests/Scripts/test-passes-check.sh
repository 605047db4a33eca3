#!/usr/bin/env bash
# The test command's passes after the run command: a build folder that was configured
# without tests gets them back, a pass that finds no test fails instead of passing, and
# the AddressSanitizer pass's leak check holds on a live X display with no D-Bus session
# bus, where a system library leaks.
# Usage: test-passes-check.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
xvfb=""
stop_display() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
}
trap 'stop_display; rm -rf "$work"' EXIT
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

# A program built as the AddressSanitizer pass builds its programs starts SDL's video on
# an X display of its own (Xvfb picks a free number through -displayfd) with no session
# bus, where libdbus keeps a block for good. It runs with the pass's options, from a copy
# of the steps under a name with a blank and a colon, at which the runtime would split an
# unquoted path. The one leak reported must be the program's own block: the leak check is
# on, and the suppressions take the system library's leak and nothing of the program's.
copy="$work/.cache/my src:copy"
mkdir -p "$copy/scripts" "$copy/Tests/Support"
cp scripts/test-passes.sh "$copy/scripts/"
cp Tests/Support/lsan.supp "$copy/Tests/Support/"
read -r -a sdl <<<"$(pkg-config --cflags --libs sdl3)"
cc -fsanitize=address -fno-omit-frame-pointer -o "$work/video-start" Tests/Scripts/video-start.c "${sdl[@]}" \
  || fail "a program that starts SDL's video does not build with AddressSanitizer"
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
display=""
read -r -t 180 display <"$work/displayfd" || true
[ -n "$display" ] || fail "Xvfb did not start"
# No bus at the address libdbus tries before launching one for the display.
mkdir -m 700 "$work/runtime"
status=0
(
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SDL_VIDEO_DRIVER
  export DISPLAY=":$display" XDG_RUNTIME_DIR="$work/runtime"
  source "$copy/scripts/test-passes.sh"
  cd "$work" && with_asan_options ./video-start
) >"$work/out.txt" 2>&1 || status=$?
stop_display
grep -q '^video started on offscreen$' "$work/out.txt" || { cat "$work/out.txt"; fail "the program did not start SDL's video under the pass's options"; }
if [ "$status" = 0 ] || ! grep -q '^SUMMARY: AddressSanitizer: 4321 byte(s) leaked in 1 allocation(s)\.$' "$work/out.txt"; then
  cat "$work/out.txt"
  fail "on an X display with no session bus LeakSanitizer reported other leaks than the program's own block, or none"
fi
echo "1 passed, 0 failed"
