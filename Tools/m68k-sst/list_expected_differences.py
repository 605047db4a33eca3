#!/usr/bin/env python3
"""Rebuilds ExpectedDifferences.txt from a run of m68k-sst.

    python3 Tools/m68k-sst/list_expected_differences.py build/bin/m68k-sst TESTDATA/m68k

Every failure is checked against the rule that explains it before it is listed; a
failure no rule explains is printed and left out, so that the harness keeps failing
on it until someone looks.
"""

import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

N, Z, V, C = 0x08, 0x04, 0x02, 0x01

REASONS = {
    "bcd-v": "ABCD, SBCD and NBCD set V from their intermediate values (V = ~lo & r for ABCD/SBCD, r2 & ~r for NBCD); the 68000 leaves V undefined and sets it otherwise",
    "nbcd-n": "NBCD of zero (d + X = 0) leaves FlagN = 0x9A, so N reads as set",
    "bcd-nondecimal": "ABCD of non-decimal digits: a corrected sum above 0x99 subtracts 0xA0 and sets C and X, where the 68000 keeps the sum",
    "div-overflow": "DIVS/DIVU overflow sets V and leaves N, Z and C as they were; the 68000 changes N and clears C",
}


def opcode_of(test):
    mem = test["initial memory"]
    pairs = {mem[i]: mem[i + 1] for i in range(0, len(mem) - 1, 2) if mem[i] >= 0}
    pc = test["initial state"]["pc"] & 0xFFFFFF
    return (pairs.get(pc, 0) << 8) | pairs.get((pc + 1) & 0xFFFFFF, 0)


def nondecimal(value):
    return (value & 0x0F) > 9 or ((value >> 4) & 0x0F) > 9


def classify(test, diffs):
    op = opcode_of(test)
    fields = {d.split(":")[0] for d in diffs}
    sr_diff = 0
    for d in diffs:
        if d.startswith("sr:"):
            expected, got = re.findall(r"0x([0-9A-F]+)", d)
            sr_diff = int(expected, 16) ^ int(got, 16)
    final_sr = test["final state"]["sr"]
    if (op & 0xF1C0) in (0x81C0, 0x80C0):
        if fields == {"sr"} and final_sr & V and sr_diff & ~(N | Z | C) == 0:
            return "div-overflow"
        return None
    bcd = (op & 0xB1F0) == 0x8100 or (op & 0xFFC0) == 0x4800
    if not bcd:
        return None
    if fields == {"sr"} and sr_diff == V:
        return "bcd-v"
    if fields == {"sr"} and sr_diff == N and (op & 0xFFC0) == 0x4800:
        return "nbcd-n"
    if (op & 0xF1F8) == 0xC100:  # ABCD Dy,Dx
        s = test["initial state"]["d%d" % (op & 7)] & 0xFF
        d = test["initial state"]["d%d" % ((op >> 9) & 7)] & 0xFF
        if nondecimal(s) or nondecimal(d):
            return "bcd-nondecimal"
    return None


def main():
    harness, folder = sys.argv[1], sys.argv[2]
    out = subprocess.run([harness, folder, "--failures", "--expected", ""], capture_output=True, text=True).stdout
    failures = {}
    current = None
    for line in out.splitlines():
        if line.startswith("    "):
            failures[current].append(line.strip())
        elif line.startswith("  "):
            current = line.strip()
            failures[current] = []
    tests = {}
    lines = []
    unexplained = []
    for key, diffs in failures.items():
        name_file, name = key.split(":", 1)
        if name_file not in tests:
            with open(os.path.join(folder, name_file)) as f:
                tests[name_file] = {t["name"]: t for t in json.load(f) if t}
        rule = classify(tests[name_file][name], diffs)
        if rule is None:
            unexplained.append(key)
            continue
        fields = sorted({d.split(":")[0].split(" ")[0] for d in diffs})
        lines.append(f"{key} | {','.join(fields)} | {REASONS[rule]}")
    with open(os.path.join(HERE, "ExpectedDifferences.txt"), "w") as f:
        f.write("# Vectors whose real-68000 results differ from this core's defined behaviour.\n")
        f.write("# FILE:TEST | differing fields | the behaviour of the core that makes it differ\n")
        f.write("# Rebuilt by list_expected_differences.py, which checks each entry against its rule.\n")
        for line in lines:
            f.write(line + "\n")
    print(f"{len(lines)} expected differences listed")
    for key in unexplained:
        print("unexplained:", key)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
