# The steps of scripts/test.sh that its own tests check too (Tests/Scripts); sourced, with
# $jobs set by the caller.

seconds() { echo $(( $(date +%s) - $1 )); }

# configure <build dir> <cmake options...>
# The test and benchmark switches are set every time: a build folder configured without
# them by hand would otherwise keep them off and the passes would find nothing to run.
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON \
    -DKESTREL_BUILD_TESTS=ON -DKESTREL_BUILD_BENCH=ON "$@" >/dev/null
}

# run_tests <build dir> <ctest options...>
run_tests() {
  local dir=$1; shift
  (cd "$dir" && TSLR_ALLOW_SOFTWARE_VULKAN=1 TSLR_NO_DIALOG=1 SDL_AUDIO_DRIVER=dummy \
     ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 900 "$@")
}

# with_asan_options <command...>: runs the command (run_tests too) with the options of the
# AddressSanitizer pass. LeakSanitizer leaves out only the leaks of the system libraries
# in Tests/Support/lsan.supp, which a program on an X display may hit in a terminal that
# has no D-Bus session bus: the build compiles those rules into every program
# (cmake/KestrelSanitizerRules.cmake), since the runtime's options cannot name a file in
# every folder (a quoted value ends at the next quote of its kind, with no escape).
with_asan_options() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}
