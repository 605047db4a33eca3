#!/bin/bash
# Times the compiled workload (hashing, a sieve, a double-precision matrix product), whole
# and each part on its own, on qemu-ppc -cpu 603e, on ppc-run's interpreter and on its
# translator, and checks that the three print the same. Usage:
# bench/ppc/compare-qemu.sh [BUILD_DIR [ROUNDS]]
# The three run in turn ROUNDS times (default 5), so that a busy machine disturbs them
# alike; each gets its best and its median round, and the translator's best against
# qemu's. A closing summary lists every program's ratio and whether the translator ran
# at or under qemu's time.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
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
status=0
summary=()
for program in speed speed-hash speed-sieve speed-matrix; do
  elf=$build/bin/ppc-$program.elf
  [ -f "$elf" ] || { echo "compare-qemu: $elf is missing (build the ppc_speed_workload target)" >&2; exit 1; }
  rm -f "$tmp"/*.times
  for ((i = 0; i < rounds; i++)); do
    run qemu qemu-ppc -cpu 603e
    run interpreter "$build/bin/ppc-run"
    run translator "$build/bin/ppc-run" --jit
  done
  echo "== $program"
  for name in qemu interpreter translator; do
    sort -n "$tmp/$name.times" |
      awk -v name="$name" '{ t[NR] = $1 } END { printf "%-12s best %6.3f s  median %6.3f s\n", name, t[1], t[int((NR + 1) / 2)] }'
  done
  qemu_best=$(sort -n "$tmp/qemu.times" | head -1)
  jit_best=$(sort -n "$tmp/translator.times" | head -1)
  awk -v q="$qemu_best" -v j="$jit_best" 'BEGIN { printf "translator / qemu  %.2f (best rounds)\n", (q > 0 ? j / q : 0) }'
  summary+=("$(awk -v p="$program" -v q="$qemu_best" -v j="$jit_best" 'BEGIN {
    printf "%-14s translator %6.3f s  qemu %6.3f s  %.2f  %s", p, j, q, (q > 0 ? j / q : 0),
      (j <= q ? "at or under qemu" : "SLOWER than qemu") }')")
  if ! cmp -s "$tmp/qemu.out" "$tmp/interpreter.out" || ! cmp -s "$tmp/qemu.out" "$tmp/translator.out"; then
    echo "compare-qemu: the outputs of $program differ" >&2
    status=1
  fi
done
echo "== summary (best rounds)"
printf '%s\n' "${summary[@]}"
[ "$status" = 0 ] && echo "outputs agree"
exit "$status"
