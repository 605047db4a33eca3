#!/bin/bash
# Times the compiled workload (hashing, a sieve, a double-precision matrix product) on
# qemu-ppc -cpu 603e, on ppc-run's interpreter and on its translator, and checks that the
# three print the same. Usage: bench/ppc/compare-qemu.sh [BUILD_DIR [ROUNDS]]
# The three run in turn ROUNDS times (default 5), so that a busy machine disturbs them
# alike; each gets its best and its median round.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
elf=$build/bin/ppc-speed.elf
[ -f "$elf" ] || { echo "compare-qemu: $elf is missing (build the ppc_speed_workload target)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Processor time (user + system), which a busy machine disturbs less than the clock.
run() {
  local name=$1
  shift
  local TIMEFORMAT="%3U %3S"
  local times
  times=$( { time "$@" "$elf" > "$tmp/$name.out" 2> /dev/null; } 2>&1 )
  awk -v t="$times" 'BEGIN { split(t, p, " "); printf "%.3f\n", p[1] + p[2] }' >> "$tmp/$name.times"
}
for ((i = 0; i < rounds; i++)); do
  run qemu qemu-ppc -cpu 603e
  run interpreter "$build/bin/ppc-run"
  run translator "$build/bin/ppc-run" --jit
done
for name in qemu interpreter translator; do
  sort -n "$tmp/$name.times" |
    awk -v name="$name" '{ t[NR] = $1 } END { printf "%-12s best %6.3f s  median %6.3f s\n", name, t[1], t[int((NR + 1) / 2)] }'
done
cmp -s "$tmp/qemu.out" "$tmp/interpreter.out" && cmp -s "$tmp/qemu.out" "$tmp/translator.out" ||
  { echo "compare-qemu: the outputs differ" >&2; exit 1; }
echo "outputs agree"
