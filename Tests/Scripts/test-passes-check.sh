#!/usr/bin/env bash
# The test command's passes after the run command: a build folder that was configured
# without tests gets them back, the build's own steps work in a folder whose path holds an
# apostrophe, a blank and a colon, a pass that finds no test fails instead of passing, and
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
# hidden folder and a name with an apostrophe, a blank and a colon, as a package builder's
# checkout or a desktop user's folder may be.
build="$work/.cache/my games' src: build"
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
# Its literals hold the paths unchanged.
printf '#include <stdio.h>\nextern const char kestrel_test_path_KESTREL_BIN_DIR[];\nint main(void) { puts(kestrel_test_path_KESTREL_BIN_DIR); return 0; }\n' \
  >"$work/bin-dir.c"
cc -o "$work/bin-dir" "$work/bin-dir.c" "$build/$object" || fail "$object defines no KESTREL_BIN_DIR"
[ "$("$work/bin-dir")" = "$build/bin" ] || fail "$object holds the build's bin folder as '$("$work/bin-dir")'"

# Every command the build runs besides the compiler's and the linker's (the splash
# artwork's embedding, the shaders, the interface font, the tests' guest programs) as the
# build runs it, in the build's order, without building what their targets wait for:
# every one of them succeeds and makes its file. (CMake's own utility targets, under
# CMakeFiles/, are left out.)
ninja -C "$build" -t targets rule CUSTOM_COMMAND | grep -v -e '^/' -e '\(^\|/\)CMakeFiles/' >"$work/outputs.txt" || true
grep -qx 'Src/Session/SplashArtworkData.cpp' "$work/outputs.txt" || fail "the splash artwork's embedding is not a step of the build"
mapfile -t outputs <"$work/outputs.txt"
ninja -C "$build" -t commands -s "${outputs[@]}" >"$work/steps.txt"
ninja -C "$build" -t commands "${outputs[@]}" | grep -Fx -f "$work/steps.txt" >"$work/ordered.txt"
[ "$(wc -l <"$work/ordered.txt")" = "$(sort -u "$work/steps.txt" | wc -l)" ] || fail "the build's steps could not be ordered"
while IFS= read -r step; do
  (cd "$build" && sh -c "$step") >"$work/out.txt" 2>&1 </dev/null ||
    { cat "$work/out.txt"; fail "a step of the build fails in '$build': $step"; }
done <"$work/ordered.txt"
for output in "${outputs[@]}"; do
  [ -e "$build/$output" ] || fail "no step made $output in '$build'"
done

# A pass over a folder with no test in it.
mkdir -p "$work/empty"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(empty NONE)\nenable_testing()\n' >"$work/empty/CMakeLists.txt"
cmake -S "$work/empty" -B "$work/empty/build" >/dev/null
if run_tests "$work/empty/build" >"$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  fail "a pass that ran no test succeeded"
fi

# A program built as the AddressSanitizer pass builds its programs, with the suppressions
# compiled in by the build's own generator, starts SDL's video on an X display of its own
# (Xvfb picks a free number through -displayfd) with no session bus, where libdbus keeps a
# block for good. It is built and run with the pass's options in a copy of the steps
# under a name with an apostrophe, a blank and a colon. The one leak reported must be the
# program's own block: the leak check is on, and the suppressions take the system
# library's leak and nothing of the program's.
copy="$work/.cache/my games' src:copy"
mkdir -p "$copy/scripts" "$copy/Tests/Support" "$copy/cmake"
cp scripts/test-passes.sh "$copy/scripts/"
cp Tests/Support/lsan.supp "$copy/Tests/Support/"
cp cmake/KestrelSanitizerRules.cmake cmake/KestrelStrings.cmake "$copy/cmake/"
cmake -DRUNTIME=lsan -DRULES="$copy/Tests/Support/lsan.supp" -DOUTPUT="$copy/lsan_rules.c" \
  -P "$copy/cmake/KestrelSanitizerRules.cmake" || fail "the suppressions' source was not made"
read -r -a sdl <<<"$(pkg-config --cflags --libs sdl3)"
cc -fsanitize=address -fno-omit-frame-pointer -o "$copy/video-start" Tests/Scripts/video-start.c "$copy/lsan_rules.c" \
  "${sdl[@]}" || fail "a program that starts SDL's video does not build with AddressSanitizer"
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
  # The rules come from the program alone.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SDL_VIDEO_DRIVER LSAN_OPTIONS
  export DISPLAY=":$display" XDG_RUNTIME_DIR="$work/runtime"
  source "$copy/scripts/test-passes.sh"
  cd "$copy" && with_asan_options ./video-start
) >"$work/out.txt" 2>&1 || status=$?
stop_display
grep -q '^video started on offscreen$' "$work/out.txt" || { cat "$work/out.txt"; fail "the program did not start SDL's video under the pass's options"; }
if [ "$status" = 0 ] || ! grep -q '^SUMMARY: AddressSanitizer: 4321 byte(s) leaked in 1 allocation(s)\.$' "$work/out.txt"; then
  cat "$work/out.txt"
  fail "on an X display with no session bus LeakSanitizer reported other leaks than the program's own block, or none"
fi
echo "1 passed, 0 failed"
