#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of Tests/Fuzz in a build of their own, made with
# clang-19 and AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage.
#
#   scripts/fuzz.sh smoke [SECONDS]         every target for SECONDS (default 5) from its seeds
#   scripts/fuzz.sh long SECONDS [TARGET..] the targets (default all) for SECONDS each, the
#                                           corpus kept and grown in the build folder
#   scripts/fuzz.sh build                   only builds the targets
#   scripts/fuzz.sh list                    names the targets
#
# Environment: KESTREL_FUZZ_DIR (the build folder, default build-fuzz in the source tree),
# KESTREL_FUZZ_JOBS (build jobs, default 2), KESTREL_FUZZ_TARGETS (the targets, default all),
# KESTREL_FUZZ_TIMEOUT (seconds one input may take before it counts as a failure, default 5),
# KESTREL_FUZZ_BOARD_VARIANT (the MPEG and drive boards of fuzz_board_state's board, 0-3).
# Without clang-19 the script says so and succeeds: the fuzz targets are optional.
# A crash, a sanitizer report or a slow input stops the run with a failure; the input is
# kept under the build folder's artifacts/<target>/ for a regression test.
set -euo pipefail

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTREL_FUZZ_DIR:-$SOURCE/build-fuzz}
JOBS=${KESTREL_FUZZ_JOBS:-2}
TIMEOUT=${KESTREL_FUZZ_TIMEOUT:-5}
ALL_TARGETS=(
  fuzz_settings fuzz_ini_values fuzz_games_xml fuzz_rom_zip fuzz_block_file fuzz_mapping
  fuzz_png fuzz_dds fuzz_webp fuzz_mpeg fuzz_music_xml
  fuzz_hostcore_container fuzz_hostcore_zstd fuzz_hostcore_st_import fuzz_hostcore_save_list
  fuzz_link fuzz_net_board fuzz_command_line fuzz_edid fuzz_board_state
  fuzz_input_menu fuzz_settings_pages fuzz_temporary_names
)
read -r -a TARGETS <<< "${KESTREL_FUZZ_TARGETS:-${ALL_TARGETS[*]}}"

log() { echo "fuzz: $*"; }

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

have_clang() {
  command -v clang-19 >/dev/null && command -v clang++-19 >/dev/null
}

build() {
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    log "configuring $BUILD"
    CC=clang-19 CXX=clang++-19 cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTREL_FUZZ=ON -DKESTREL_BUILD_BENCH=OFF -DKESTREL_WERROR=OFF \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
  fi
  log "building ${TARGETS[*]}"
  cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"
  python3 "$SOURCE/scripts/fuzz-seeds.py" "$BUILD/seeds"
}

# run TARGET SECONDS CORPUS: the corpus folder is fuzzed (and grows), the seeds are read
# besides it without being written.
run() {
  local target=$1 seconds=$2 corpus=$3
  local binary=$BUILD/fuzz/$target artifacts=$BUILD/artifacts/$target/
  local seeds=$BUILD/seeds/$target
  mkdir -p "$corpus" "$artifacts" "$seeds"
  local started=$SECONDS
  if ! (cd "$BUILD" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$binary" -max_total_time="$seconds" -timeout="$TIMEOUT" -rss_limit_mb=2560 -malloc_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" >"$BUILD/logs/$target.log" 2>&1); then
    tail -n 60 "$BUILD/logs/$target.log" >&2
    log "$target FAILED; the input is in $artifacts"
    return 1
  fi
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/logs/$target.log" | grep -o '[0-9]*$' || echo "?")
  log "$target passed: $runs inputs in $((SECONDS - started)) s"
}

mode=${1:-}
case "$mode" in
  list) printf '%s\n' "${ALL_TARGETS[@]}"; exit 0 ;;
  smoke|long|build) ;;
  *) usage ;;
esac

if ! have_clang; then
  log "clang-19 is not installed (scripts/install-deps.sh installs it); the fuzz targets are skipped"
  exit 0
fi

if [ "$mode" = long ]; then
  [ $# -ge 2 ] || usage
  seconds=$2
  shift 2
  if [ $# -gt 0 ]; then TARGETS=("$@"); fi
else
  seconds=${2:-5}
fi

build
[ "$mode" = build ] && exit 0
mkdir -p "$BUILD/logs"

failed=0
for target in "${TARGETS[@]}"; do
  if [ "$mode" = smoke ]; then
    corpus=$(mktemp -d)
    run "$target" "$seconds" "$corpus" || failed=1
    rm -rf "$corpus"
  else
    run "$target" "$seconds" "$BUILD/corpus/$target" || failed=1
  fi
done
if [ $failed -ne 0 ]; then
  log "some targets failed"
  exit 1
fi
log "every target passed"
