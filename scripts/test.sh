#!/usr/bin/env bash
# Sets everything up, builds Kestrel with its tests and runs them in three passes: first the
# programs, tools and window tests in a plain build, then the programs that AddressSanitizer
# and UBSan guard (KESTREL_ASAN_SUITES in Tests/CMakeLists.txt), built with them, then the
# programs whose tests start threads under ThreadSanitizer (KESTREL_TSAN_SUITES). Each case
# is built and run once per pass, under the build that guards it best. When time allows,
# the fuzz targets' smoke run follows. A pass that finds no test fails the script.
#
#   KESTREL_SANITIZE_RUN  0 runs every program in the plain pass and leaves the
#                         AddressSanitizer pass out (a quicker look on a developer's
#                         machine); otherwise (the default) it always runs.
#   KESTREL_TSAN_RUN      0 leaves the ThreadSanitizer pass out; otherwise (the default)
#                         it always runs: the link's sockets, the audio callback and the
#                         board's workers are what it guards, on every machine.
#   KESTREL_FUZZ_RUN      1 always runs the fuzz targets' smoke run (scripts/fuzz.sh smoke:
#                         a few seconds each from their seeds, built with clang-19), 0
#                         never does; by default it runs on 4 cores or more when the
#                         passes before it took at most KESTREL_FUZZ_BUDGET seconds (720),
#                         install included: its clang build of the libraries is long on a
#                         small machine.
set -euo pipefail
cd "$(dirname "$(readlink -f -- "$0")")/.."
root=$(pwd -P)
started=$(date +%s)
bash scripts/install-deps.sh --test
jobs=$(nproc)

# Every clone on this machine shares the compiler cache (three builds here, 25 GB).
source scripts/compiler-cache.sh
share_compiler_cache "$root"

# configure, run_tests, with_asan_options and seconds.
source scripts/test-passes.sh

# Flags of the instrumented builds: -Og with line tables (-g1) keeps file and line in the
# reports. Measured against -O1, it builds in a sixth less time under AddressSanitizer and
# a tenth less under ThreadSanitizer, and the cases ran as fast. Warnings are enforced by
# the first pass; the instrumented builds only report them, since GCC's flow analysis gives
# false "maybe uninitialized" warnings inside the standard library (std::regex,
# std::function) when the sanitizers are on.
instrumented=(-DKESTREL_BUILD_BENCH=OFF -DKESTREL_WERROR=OFF
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG")

# The first pass is built without debug information: on a small machine the build is most
# of the time, and line tables and types are a fifth of each compile.
plain=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
sanitize=${KESTREL_SANITIZE_RUN:-1}
if [ "$sanitize" = "0" ]; then
  plain+=(-DKESTREL_SKIP_SCOPE=)
else
  plain+=(-DKESTREL_SKIP_SCOPE=asan)
fi

phase=$(date +%s)
configure build "${plain[@]}"
cmake --build build -j "$jobs"
echo "== built in $(seconds "$phase") s"
phase=$(date +%s)
run_tests build
echo "== the plain pass ran in $(seconds "$phase") s"

if [ "$sanitize" != "0" ]; then
  echo "== the programs AddressSanitizer and UndefinedBehaviorSanitizer guard, under them"
  phase=$(date +%s)
  configure build-sanitize -DKESTREL_SANITIZE=ON -DKESTREL_TEST_SCOPE=asan "${instrumented[@]}"
  cmake --build build-sanitize -j "$jobs" --target kestrel_instrumented_tests
  echo "== built in $(seconds "$phase") s"
  phase=$(date +%s)
  with_asan_options run_tests build-sanitize -L instrumented
  echo "== ran in $(seconds "$phase") s"
fi

tsan=${KESTREL_TSAN_RUN:-1}
if [ "$tsan" != "0" ]; then
  echo "== the programs whose tests start threads, under ThreadSanitizer"
  phase=$(date +%s)
  configure build-tsan -DKESTREL_TSAN=ON -DKESTREL_TEST_SCOPE=tsan "${instrumented[@]}"
  cmake --build build-tsan -j "$jobs" --target kestrel_instrumented_tests
  echo "== built in $(seconds "$phase") s"
  phase=$(date +%s)
  # The rules of Tests/Support/tsan.supp are compiled into the programs
  # (cmake/KestrelSanitizerRules.cmake).
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_tests build-tsan -L instrumented
  echo "== ran in $(seconds "$phase") s"
fi
fuzz=${KESTREL_FUZZ_RUN:-auto}
if [ "$fuzz" = "auto" ]; then
  elapsed=$(seconds "$started")
  if [ "$jobs" -ge 4 ] && [ "$elapsed" -le "${KESTREL_FUZZ_BUDGET:-720}" ]; then
    fuzz=1
  else
    fuzz=0
    echo "== the fuzz targets' smoke run is left out: this machine has $jobs cores and the passes before it took ${elapsed} s" \
         "(KESTREL_FUZZ_RUN=1 runs it)"
  fi
fi
if [ "$fuzz" != "0" ]; then
  echo "== every fuzz target for a few seconds from its seeds"
  phase=$(date +%s)
  # An input may take long under the sanitizers without being a fault the smoke run is
  # for; the long runs keep the strict limit.
  KESTREL_FUZZ_JOBS=$jobs KESTREL_FUZZ_TIMEOUT=${KESTREL_FUZZ_TIMEOUT:-30} bash scripts/fuzz.sh smoke 5
  echo "== ran in $(seconds "$phase") s"
fi
echo "== all passes done in $(seconds "$started") s"
