#!/bin/bash
# Times the compiled workload (hashing, a sieve, a double-precision matrix product) on
# qemu-ppc -cpu 603e, on ppc-run's interpreter and on its translator, and checks that the
# three print the same. Usage: bench/ppc/compare-qemu.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
elf=$build/bin/ppc-speed.elf
[ -f "$elf" ] || { echo "compare-qemu: $elf is missing (build the ppc_speed_workload target)" >&2; exit 1; }
# Processor time (user + system), which a busy machine disturbs less than the clock.
run() {
  local name=$1
  shift
  local TIMEFORMAT="%U %S"
  local times
  times=$( { time "$@" "$elf" > "$tmp/$name.out" 2> /dev/null; } 2>&1 )
  awk -v name="$name" -v t="$times" 'BEGIN { split(t, p, " "); printf "%-12s %6.2f s\n", name, p[1] + p[2] }'
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run qemu qemu-ppc -cpu 603e
run interpreter "$build/bin/ppc-run"
run translator "$build/bin/ppc-run" --jit
cmp -s "$tmp/qemu.out" "$tmp/interpreter.out" && cmp -s "$tmp/qemu.out" "$tmp/translator.out" ||
  { echo "compare-qemu: the outputs differ" >&2; exit 1; }
echo "outputs agree"
