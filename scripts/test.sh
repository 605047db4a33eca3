#!/usr/bin/env bash
# Sets everything up, builds Kestrel with its tests and runs the whole suite; then the same
# suite under AddressSanitizer and UBSan. KESTREL_SANITIZE_RUN=1 always runs that second
# pass and 0 never does; by default it runs when the first pass (install included) took
# at most KESTREL_SANITIZE_BUDGET seconds (600), so that a slow or fresh machine still
# finishes well within CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && TSLR_ALLOW_SOFTWARE_VULKAN=1 TSLR_NO_DIALOG=1 SDL_AUDIO_DRIVER=dummy \
     ctest --output-on-failure -j "$jobs" --timeout 900)
}

run_suite build
elapsed=$(( $(date +%s) - started ))
sanitize=${KESTREL_SANITIZE_RUN:-auto}
if [ "$sanitize" = "auto" ]; then
  if [ "$elapsed" -le "${KESTREL_SANITIZE_BUDGET:-600}" ]; then
    sanitize=1
  else
    sanitize=0
    echo "== the sanitizer pass is left out: the first pass took ${elapsed} s on $jobs cores"
  fi
fi
if [ "$sanitize" != "0" ]; then
  echo "== the same suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  # -O1 with line tables (-g1): stack traces keep file and line, and on 2 cores the
  # instrumented build takes about 40% less time than with -O2 -g. Warnings are enforced
  # by the first pass; the instrumented build only reports them, since GCC's flow
  # analysis gives false "maybe uninitialized" warnings inside the standard library
  # (std::regex, std::function) when the sanitizers are on.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DKESTREL_SANITIZE=ON -DKESTREL_BUILD_BENCH=OFF -DKESTREL_WERROR=OFF \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
fi
