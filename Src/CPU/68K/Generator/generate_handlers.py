#!/usr/bin/env python3
"""Writes the 68000 handler set and its pattern table.

One row per instruction, operand size and addressing mode (per source and destination
pair for MOVE), each with the opcode bits it fixes, their value and the 68000 base
cycle count. Every row names a small handler that instantiates one template of Ops/.
The output in ../Generated/ is committed; run this script again after changing it:

    python3 Src/CPU/68K/Generator/generate_handlers.py

With --check it writes nothing and fails when the committed output is out of date.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Generated")

# name: (mode field, register field or None when the row leaves it open)
MODES = {
    "Dn": (0, None), "An": (1, None), "AInd": (2, None), "APost": (3, None), "APre": (4, None),
    "ADisp": (5, None), "AIdx": (6, None), "AbsW": (7, 0), "AbsL": (7, 1), "PCDisp": (7, 2),
    "PCIdx": (7, 3), "Imm": (7, 4), "APost7": (3, 7), "APre7": (4, 7),
}

ALL12 = ["Dn", "An", "AInd", "APost", "APre", "ADisp", "AIdx", "AbsW", "AbsL", "PCDisp", "PCIdx", "Imm"]
DATA11 = [m for m in ALL12 if m != "An"]
MEMALT7 = ["AInd", "APost", "APre", "ADisp", "AIdx", "AbsW", "AbsL"]
DATAALT8 = ["Dn"] + MEMALT7
CONTROL7 = ["AInd", "ADisp", "AIdx", "AbsW", "AbsL", "PCDisp", "PCIdx"]
SIZE_BYTES = {"B": 1, "W": 2, "L": 4}
SIZE_FIELD = {"B": 0, "W": 1, "L": 2}


def with_a7(modes, size):
    """Byte rows through (A7)+ and -(A7) step A7 by 2 and get rows of their own."""
    out = list(modes)
    if size == "B":
        if "APost" in modes:
            out.append("APost7")
        if "APre" in modes:
            out.append("APre7")
    return out


def ea_time(mode, size):
    long_ = size == "L"
    base = {
        "Dn": 0, "An": 0, "AInd": 4, "APost": 4, "APost7": 4, "APre": 6, "APre7": 6, "ADisp": 8,
        "AbsW": 8, "PCDisp": 8, "AIdx": 10, "PCIdx": 10, "AbsL": 12, "Imm": 4,
    }[mode]
    if long_ and base:
        base += 4
    return base


def move_dest_time(mode, size):
    long_ = size == "L"
    t = {"Dn": 0, "AInd": 4, "APost": 4, "APost7": 4, "APre": 4, "APre7": 4, "ADisp": 8, "AbsW": 8,
         "AIdx": 10, "AbsL": 12}[mode]
    if long_ and t:
        t += 4
    return t


def ea_bits(mode):
    """(opcode bits 5-0, free bits) of an operand in the low field."""
    m, r = MODES[mode]
    if r is None:
        return m << 3, 0x0007
    return (m << 3) | r, 0


def ea_bits_x(mode):
    """The same for a MOVE destination (register in 11-9, mode in 8-6)."""
    m, r = MODES[mode]
    if r is None:
        return m << 6, 0x0E00
    return (m << 6) | (r << 9), 0


class Row:
    def __init__(self, family, handler, call, match, free, cycles):
        self.family = family
        self.handler = handler
        self.call = call
        self.mask = 0xFFFF & ~free
        self.match = match
        self.cycles = cycles
        assert match & free == 0, (handler, hex(match), hex(free))
        assert 0 <= cycles <= 255


ROWS = []


def row(family, handler, call, match, free, cycles):
    ROWS.append(Row(family, handler, call, match, free, cycles))


def cpp_ea(mode):
    return "Ea::" + mode


# ---------------------------------------------------------------- MOVE, MOVEA, LEA
def gen_move():
    for size, code in (("B", 1), ("W", 3), ("L", 2)):
        s = SIZE_BYTES[size]
        sources = with_a7(DATA11 if size == "B" else ALL12, size)
        dests = with_a7(DATAALT8, size)
        for src in sources:
            sbits, sfree = ea_bits(src)
            for dst in dests:
                dbits, dfree = ea_bits_x(dst)
                cyc = 4 + ea_time(src, size) + move_dest_time(dst, size)
                row("Move", f"Move_{size}_{src}_{dst}", f"Move<{s}, {cpp_ea(src)}, {cpp_ea(dst)}>()",
                    (code << 12) | dbits | sbits, sfree | dfree, cyc)
        if size != "B":
            for src in ALL12:
                sbits, sfree = ea_bits(src)
                row("Move", f"Movea_{size}_{src}", f"Movea<{s}, {cpp_ea(src)}>()",
                    (code << 12) | (1 << 6) | sbits, sfree | 0x0E00, 4 + ea_time(src, size))
    lea = {"AInd": 4, "ADisp": 8, "AIdx": 12, "AbsW": 8, "AbsL": 12, "PCDisp": 8, "PCIdx": 12}
    shared = {"AInd": ("Movea_L_An", "Movea<4, Ea::An>()"), "AbsW": ("Movea_W_Imm", "Movea<2, Ea::Imm>()"),
              "AbsL": ("Movea_L_Imm", "Movea<4, Ea::Imm>()")}
    for mode in CONTROL7:
        bits, free = ea_bits(mode)
        handler, call = shared.get(mode, (f"Lea_{mode}", f"Lea<{cpp_ea(mode)}>()"))
        row("Move", handler, call, 0x41C0 | bits, free | 0x0E00, lea[mode])


# ---------------------------------------------------------------- add, sub, logic, compare
ALU_BASE = {"Add": 0xD000, "Sub": 0x9000, "And": 0xC000, "Or": 0x8000, "Cmp": 0xB000, "Eor": 0xB000}


def gen_alu():
    for op in ("Add", "Sub", "And", "Or", "Cmp"):
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            if op in ("And", "Or"):
                modes = DATA11
            else:
                modes = DATA11 if size == "B" else ALL12
            for mode in with_a7(modes, size):
                bits, free = ea_bits(mode)
                t = ea_time(mode, size)
                if op == "Cmp":
                    cyc = 4 + t if size != "L" else 6 + t
                elif size != "L":
                    cyc = 4 + t
                else:
                    cyc = (8 if mode in ("Dn", "An", "Imm") else 6) + t
                row("Arith", f"{op}_{size}_{mode}_Dn", f"AluToRegister<Alu::{op}, {s}, {cpp_ea(mode)}>()",
                    ALU_BASE[op] | (SIZE_FIELD[size] << 6) | bits, free | 0x0E00, cyc)
    for op in ("Add", "Sub", "And", "Or", "Eor"):
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            modes = DATAALT8 if op == "Eor" else MEMALT7
            for mode in with_a7(modes, size):
                bits, free = ea_bits(mode)
                if mode == "Dn":
                    cyc = 4 if size != "L" else 8
                else:
                    cyc = (8 if size != "L" else 12) + ea_time(mode, size)
                row("Arith", f"{op}_{size}_Dn_{mode}", f"AluToOperand<Alu::{op}, {s}, {cpp_ea(mode)}>()",
                    ALU_BASE[op] | ((4 + SIZE_FIELD[size]) << 6) | bits, free | 0x0E00, cyc)
    for op in ("Add", "Sub", "Cmp"):
        for size, opmode in (("W", 3), ("L", 7)):
            s = SIZE_BYTES[size]
            for mode in ALL12:
                bits, free = ea_bits(mode)
                t = ea_time(mode, size)
                if op == "Cmp":
                    cyc = 6 + t
                    call = f"CompareAddress<{s}, {cpp_ea(mode)}>()"
                else:
                    cyc = 8 + t if size == "W" else (8 if mode in ("Dn", "An", "Imm") else 6) + t
                    call = f"AddressArith<{'true' if op == 'Sub' else 'false'}, {s}, {cpp_ea(mode)}>()"
                row("Arith", f"{op}a_{size}_{mode}", call, ALU_BASE[op] | (opmode << 6) | bits, free | 0x0E00, cyc)


def four_a7_rows(family, name, template, base, size, cycles, flag=None):
    """Register-pair memory forms -(Ay),-(Ax) or (Ay)+,(Ax)+ with the byte A7 rows."""
    s = SIZE_BYTES[size]
    pre = "APre" if template != "Cmpm" else "APost"
    variants = [(pre, pre, 0x0E07, 0)]
    if size == "B":
        variants += [(pre + "7", pre, 0x0E00, 7), (pre, pre + "7", 0x0007, 7 << 9), (pre + "7", pre + "7", 0, 7 | (7 << 9))]
    for src, dst, free, fixed in variants:
        args = ([flag] if flag is not None else []) + ([str(s)] if template != "DecimalMemory" else []) + [cpp_ea(src), cpp_ea(dst)]
        row(family, f"{name}_{size}_{src}_{dst}", f"{template}<{', '.join(args)}>()", base | fixed, free, cycles)


def gen_extended():
    for op, base in (("Addx", 0xD100), ("Subx", 0x9100)):
        flag = "true" if op == "Subx" else "false"
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            sf = SIZE_FIELD[size] << 6
            row("Arith", f"{op}_{size}_Dn", f"ExtendedRegister<{flag}, {s}>()", base | sf, 0x0E07, 4 if size != "L" else 8)
            four_a7_rows("Arith", op, "ExtendedMemory", base | sf | 0x0008, size, 18 if size != "L" else 30, flag)
    for size in ("B", "W", "L"):
        four_a7_rows("Arith", "Cmpm", "Cmpm", 0xB108 | (SIZE_FIELD[size] << 6), size, 12 if size != "L" else 20)
    for op, base in (("Abcd", 0xC100), ("Sbcd", 0x8100)):
        flag = "true" if op == "Sbcd" else "false"
        row("MulDiv", f"{op}_Dn", f"DecimalRegister<{flag}>()", base, 0x0E07, 6)
        four_a7_rows("MulDiv", op, "DecimalMemory", base | 0x0008, "B", 18, flag)


IMM_BASE = {"Or": 0x0000, "And": 0x0200, "Sub": 0x0400, "Add": 0x0600, "Eor": 0x0A00, "Cmp": 0x0C00}


def gen_immediate():
    for op in ("Or", "And", "Sub", "Add", "Eor", "Cmp"):
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            for mode in with_a7(DATAALT8, size):
                bits, free = ea_bits(mode)
                t = ea_time(mode, size)
                if op == "Cmp":
                    if mode == "Dn":
                        cyc = 8 if size != "L" else 14
                    else:
                        cyc = (8 if size != "L" else 12) + t
                elif mode == "Dn":
                    cyc = 8 if size != "L" else (14 if op == "And" else 16)
                else:
                    cyc = (12 if size != "L" else 20) + t
                row("Arith", f"{op}i_{size}_{mode}", f"AluImmediate<Alu::{op}, {s}, {cpp_ea(mode)}>()",
                    IMM_BASE[op] | (SIZE_FIELD[size] << 6) | bits, free, cyc)


def gen_quick():
    for op in ("Addq", "Subq"):
        flag = "true" if op == "Subq" else "false"
        sub = 0x0100 if op == "Subq" else 0
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            modes = with_a7(DATAALT8, size)
            if size != "B":
                modes = ["Dn", "An"] + MEMALT7
            for mode in modes:
                bits, free = ea_bits(mode)
                if mode == "Dn":
                    cyc = 4 if size != "L" else 8
                elif mode == "An":
                    cyc = 8 if (size == "L" or op == "Subq") else 4
                else:
                    cyc = (8 if size != "L" else 12) + ea_time(mode, size)
                if mode == "An":
                    handler, call = f"{op}_An", f"QuickAddress<{flag}>()"
                else:
                    handler, call = f"{op}_{size}_{mode}", f"Quick<{flag}, {s}, {cpp_ea(mode)}>()"
                row("Arith", handler, call, 0x5000 | sub | (SIZE_FIELD[size] << 6) | bits, free | 0x0E00, cyc)


UNARY = {"Negx": 0x4000, "Clr": 0x4200, "Neg": 0x4400, "Not": 0x4600, "Tst": 0x4A00}


def gen_unary():
    for op, base in UNARY.items():
        for size in ("B", "W", "L"):
            s = SIZE_BYTES[size]
            for mode in with_a7(DATAALT8, size):
                bits, free = ea_bits(mode)
                t = ea_time(mode, size)
                if op == "Tst":
                    cyc = 4 + t
                elif mode == "Dn":
                    cyc = 4 if size != "L" else 6
                else:
                    cyc = (8 if size != "L" else 12) + t
                row("Arith", f"{op}_{size}_{mode}", f"{op}<{s}, {cpp_ea(mode)}>()",
                    base | (SIZE_FIELD[size] << 6) | bits, free, cyc)
    row("Arith", "Ext_W", "ExtWord()", 0x4880, 0x0007, 4)
    row("Arith", "Ext_L", "ExtLong()", 0x48C0, 0x0007, 4)
    for mode in DATA11:
        bits, free = ea_bits(mode)
        row("Arith", f"Chk_{mode}", f"Chk<{cpp_ea(mode)}>()", 0x4180 | bits, free | 0x0E00, 10 + ea_time(mode, "W"))


def gen_muldiv():
    for name, base, call, cyc in (("Mulu", 0xC0C0, "Multiply<false, {}>()", 54), ("Muls", 0xC1C0, "Multiply<true, {}>()", 54),
                                  ("Divu", 0x80C0, "DivideUnsigned<{}>()", 140), ("Divs", 0x81C0, "DivideSigned<{}>()", 158)):
        for mode in DATA11:
            bits, free = ea_bits(mode)
            row("MulDiv", f"{name}_{mode}", call.format(cpp_ea(mode)), base | bits, free | 0x0E00, cyc + ea_time(mode, "W"))
    for mode in with_a7(DATAALT8, "B"):
        bits, free = ea_bits(mode)
        row("MulDiv", f"Nbcd_{mode}", f"Nbcd<{cpp_ea(mode)}>()", 0x4800 | bits, free, 6 if mode == "Dn" else 8 + ea_time(mode, "B"))


BITOPS = ["Test", "Change", "Clear", "Set"]


def gen_bits():
    for tt, op in enumerate(BITOPS):
        dyn_modes = ["Dn"] + with_a7(MEMALT7, "B") + (["PCDisp", "PCIdx", "Imm"] if op == "Test" else [])
        for mode in dyn_modes:
            bits, free = ea_bits(mode)
            if mode == "Dn":
                cyc = {"Test": 6, "Change": 8, "Clear": 10, "Set": 8}[op]
            else:
                cyc = (4 if op == "Test" else 8) + ea_time(mode, "B")
            row("Bits", f"B{op}_Dn_{mode}", f"BitDynamic<BitOp::{op}, {cpp_ea(mode)}>()",
                0x0100 | (tt << 6) | bits, free | 0x0E00, cyc)
        st_modes = ["Dn"] + with_a7(MEMALT7, "B") + (["PCDisp", "PCIdx"] if op == "Test" else [])
        for mode in st_modes:
            bits, free = ea_bits(mode)
            if mode == "Dn":
                cyc = {"Test": 10, "Change": 12, "Clear": 14, "Set": 12}[op]
            else:
                cyc = (8 if op == "Test" else 12) + ea_time(mode, "B")
            row("Bits", f"B{op}_Imm_{mode}", f"BitStatic<BitOp::{op}, {cpp_ea(mode)}>()",
                0x0800 | (tt << 6) | bits, free, cyc)
    for mode in with_a7(DATAALT8, "B"):
        bits, free = ea_bits(mode)
        row("Bits", f"Tas_{mode}", f"Tas<{cpp_ea(mode)}>()", 0x4AC0 | bits, free, 4 if mode == "Dn" else 14 + ea_time(mode, "B"))


SHIFT_TYPES = ["Arithmetic", "Logical", "RotateExtend", "Rotate"]
SHIFT_NAMES = ["As", "Ls", "Rox", "Ro"]


def gen_shifts():
    for ty, tname in enumerate(SHIFT_TYPES):
        for left in (False, True):
            d = "l" if left else "r"
            name = SHIFT_NAMES[ty] + d
            for size in ("B", "W", "L"):
                s = SIZE_BYTES[size]
                for kind in (0, 1):
                    cyc = 6 if size != "L" else 8
                    row("Shift", f"{name}_{size}_{'Reg' if kind else 'Imm'}",
                        f"ShiftRegister<ShiftType::{tname}, {'true' if left else 'false'}, {s}, {'true' if kind else 'false'}>()",
                        0xE000 | (int(left) << 8) | (SIZE_FIELD[size] << 6) | (kind << 5) | (ty << 3), 0x0E07, cyc)
            for mode in MEMALT7:
                bits, free = ea_bits(mode)
                row("Shift", f"{name}_Mem_{mode}", f"ShiftMemory<ShiftType::{tname}, {'true' if left else 'false'}, {cpp_ea(mode)}>()",
                    0xE0C0 | (ty << 9) | (int(left) << 8) | bits, free, 8 + ea_time(mode, "W"))


def gen_control():
    for cc in range(16):
        if cc == 0:
            row("Control", "Bra_B", "BraByte()", 0x6000, 0x00FF, 10)
        elif cc == 1:
            row("Control", "Bsr_B", "BsrByte()", 0x6100, 0x00FF, 18)
        else:
            row("Control", f"Bcc_B_{cc}", f"BranchByte<{cc}>()", 0x6000 | (cc << 8), 0x00FF, 8)
    for cc in range(16):
        if cc == 0:
            row("Control", "Bra_W", "BraWord()", 0x6000, 0, 10)
        elif cc == 1:
            row("Control", "Bsr_W", "BsrWord()", 0x6100, 0, 18)
        else:
            row("Control", f"Bcc_W_{cc}", f"BranchWord<{cc}>()", 0x6000 | (cc << 8), 0, 10)
    for cc in range(16):
        row("Control", "Illegal", None, 0x60FF | (cc << 8), 0, 0)
    for cc in range(16):
        row("Control", f"Dbcc_{cc}", f"Dbcc<{cc}>()", 0x50C8 | (cc << 8), 0x0007, 14 if cc == 1 else 12)
    for cc in range(16):
        for mode in with_a7(DATAALT8, "B"):
            bits, free = ea_bits(mode)
            if mode == "Dn":
                cyc = 6 if cc == 0 else 4
            else:
                cyc = 8 + ea_time(mode, "B")
            row("Control", f"Scc_{cc}_{mode}", f"Scc<{cc}, {cpp_ea(mode)}>()", 0x50C0 | (cc << 8) | bits, free, cyc)
    jmp = {"AInd": 8, "ADisp": 10, "AIdx": 14, "AbsW": 10, "AbsL": 12, "PCDisp": 10, "PCIdx": 14}
    for mode in CONTROL7:
        bits, free = ea_bits(mode)
        row("Control", f"Jmp_{mode}", f"Jmp<{cpp_ea(mode)}>()", 0x4EC0 | bits, free, jmp[mode])
        row("Control", f"Jsr_{mode}", f"Jsr<{cpp_ea(mode)}>()", 0x4E80 | bits, free, jmp[mode] + 8)
    row("Control", "Trap", "Trap()", 0x4E40, 0x000F, 4)
    row("Control", "Reset", "Reset()", 0x4E70, 0, 0)
    row("Control", "Nop", "Nop()", 0x4E71, 0, 4)
    row("Control", "Stop", "Stop()", 0x4E72, 0, 4)
    row("Control", "Rte", "Rte()", 0x4E73, 0, 20)
    row("Control", "Rts", "Rts()", 0x4E75, 0, 16)
    row("Control", "Trapv", "Trapv()", 0x4E76, 0, 4)
    row("Control", "Rtr", "Rtr()", 0x4E77, 0, 20)


def gen_status():
    for op, base in (("Or", 0x0000), ("And", 0x0200), ("Eor", 0x0A00)):
        row("Status", f"{op}iCcr", f"LogicToCcr<LogicOp::{op}>()", base | 0x003C, 0, 20)
        row("Status", f"{op}iSr", f"LogicToSr<LogicOp::{op}>()", base | 0x007C, 0, 20)
    for mode in DATAALT8:
        bits, free = ea_bits(mode)
        row("Status", f"MoveFromSr_{mode}", f"MoveFromSr<{cpp_ea(mode)}>()", 0x40C0 | bits, free,
            6 if mode == "Dn" else 8 + ea_time(mode, "W"))
    for mode in DATA11:
        bits, free = ea_bits(mode)
        row("Status", f"MoveToCcr_{mode}", f"MoveToCcr<{cpp_ea(mode)}>()", 0x44C0 | bits, free, 12 + ea_time(mode, "W"))
        row("Status", f"MoveToSr_{mode}", f"MoveToSr<{cpp_ea(mode)}>()", 0x46C0 | bits, free, 12 + ea_time(mode, "W"))
    row("Status", "MoveToUsp", "MoveToUsp()", 0x4E60, 0x0007, 4)
    row("Status", "MoveFromUsp", "MoveFromUsp()", 0x4E68, 0x0007, 4)


def gen_data_movement():
    to_mem = {"AInd": 8, "APre": 8, "ADisp": 12, "AIdx": 14, "AbsW": 12, "AbsL": 16}
    to_reg = {"AInd": 12, "APost": 12, "ADisp": 16, "AIdx": 18, "AbsW": 16, "AbsL": 20, "PCDisp": 16, "PCIdx": 18}
    for size, sbit in (("W", 0), ("L", 1)):
        s = SIZE_BYTES[size]
        for mode, cyc in to_mem.items():
            bits, free = ea_bits(mode)
            row("Misc", f"MovemToMem_{size}_{mode}", f"MovemToMemory<{s}, {cpp_ea(mode)}>()", 0x4880 | (sbit << 6) | bits, free, cyc)
        for mode, cyc in to_reg.items():
            bits, free = ea_bits(mode)
            row("Misc", f"MovemToReg_{size}_{mode}", f"MovemToRegisters<{s}, {cpp_ea(mode)}>()", 0x4C80 | (sbit << 6) | bits, free, cyc)
    for oo, (to_memory, size) in enumerate(((False, "W"), (False, "L"), (True, "W"), (True, "L"))):
        row("Misc", f"Movep_{'ToMem' if to_memory else 'ToReg'}_{size}",
            f"Movep<{'true' if to_memory else 'false'}, {SIZE_BYTES[size]}>()", 0x0108 | (oo << 6), 0x0E07, 16 if size == "W" else 24)
    row("Misc", "Moveq", "Moveq()", 0x7000, 0x0EFF, 4)
    pea = {"AInd": 12, "ADisp": 16, "AIdx": 20, "AbsW": 16, "AbsL": 20, "PCDisp": 16, "PCIdx": 20}
    for mode in CONTROL7:
        bits, free = ea_bits(mode)
        row("Misc", f"Pea_{mode}", f"Pea<{cpp_ea(mode)}>()", 0x4840 | bits, free, pea[mode])
    row("Misc", "Exg_DD", "Exg<0, 0>()", 0xC140, 0x0E07, 6)
    row("Misc", "Exg_AA", "Exg<8, 8>()", 0xC148, 0x0E07, 6)
    row("Misc", "Exg_DA", "Exg<0, 8>()", 0xC188, 0x0E07, 6)
    row("Misc", "Swap", "Swap()", 0x4840, 0x0007, 4)
    row("Misc", "Link_An", "Link<false>()", 0x4E50, 0x0007, 16)
    row("Misc", "Link_A7", "Link<true>()", 0x4E57, 0, 16)
    row("Misc", "Unlk_An", "Unlk<false>()", 0x4E58, 0x0007, 12)
    row("Misc", "Unlk_A7", "Unlk<true>()", 0x4E5F, 0, 12)


def gen_lines():
    row("Control", "LineA", None, 0xA000, 0x0FFF, 0)
    row("Control", "LineF", None, 0xF000, 0x0FFF, 0)


SPECIAL_HANDLERS = {"Illegal": "Core68kExceptionIllegal", "LineA": "Core68kExceptionLineA", "LineF": "Core68kExceptionLineF"}

FAMILY_HEADERS = {
    "Move": ["Ops/Move.h", "Ops/DataMovement.h"],
    "Arith": ["Ops/Arithmetic.h"],
    "MulDiv": ["Ops/MultiplyDivide.h"],
    "Bits": ["Ops/Bits.h"],
    "Shift": ["Ops/Shifts.h"],
    "Control": ["Ops/Control.h"],
    "Status": ["Ops/Status.h"],
    "Misc": ["Ops/DataMovement.h"],
}


def group_of(mask):
    return {0xFF00: 2, 0xF1F8: 3, 0xFFF0: 4, 0xF1FF: 5, 0xFFF8: 6, 0xFFFF: 7}.get(mask, 1)


def main():
    gen_lines()
    gen_move()
    gen_alu()
    gen_extended()
    gen_immediate()
    gen_quick()
    gen_unary()
    gen_muldiv()
    gen_bits()
    gen_shifts()
    gen_control()
    gen_status()
    gen_data_movement()

    # Table order: by mask group; inside a group general rows come first because they
    # were generated first.
    ordered = sorted(ROWS, key=lambda r: group_of(r.mask))

    # Check: inside one group no opcode is claimed twice.
    owner = {}
    for r in ordered:
        g = group_of(r.mask)
        free = 0xFFFF & ~r.mask
        # enumerate opcodes of this row
        sub = free
        while True:
            op = r.match | sub
            key = (g, op)
            if key in owner:
                sys.exit(f"overlap in group {g}: {r.handler} and {owner[key]} at {op:04X}")
            owner[key] = r.handler
            if sub == 0:
                break
            sub = (sub - 1) & free

    handlers = {}
    for r in ROWS:
        if r.handler in SPECIAL_HANDLERS:
            continue
        if r.handler in handlers:
            assert handlers[r.handler][1] == r.call, r.handler
            continue
        handlers[r.handler] = (r.family, r.call)

    files = {}
    banner = "// Generated by Src/CPU/68K/Generator/generate_handlers.py; edit the generator, not this file.\n"

    text = "#pragma once\n" + banner + "\n"
    for name in handlers:
        text += f"void Core68kOp_{name}();\n"
    files["Handlers.h"] = text

    for family, headers in FAMILY_HEADERS.items():
        text = banner + "\n" + '#include "CPU/68K/Generated/Handlers.h"\n'
        for h in headers:
            text += f'#include "CPU/68K/{h}"\n'
        text += "\nusing namespace M68k;\n\n"
        for name, (fam, call) in handlers.items():
            if fam == family:
                text += f"void Core68kOp_{name}() {{ {call}; }}\n"
        files[f"Handlers{family}.cpp"] = text

    text = banner + "\n"
    text += '#include "CPU/68K/Core68k.h"\n#include "CPU/68K/Core68kOpcodeTable.h"\n#include "CPU/68K/Generated/Handlers.h"\n\n'
    text += f"// {len(ordered)} patterns, {len(handlers)} handlers.\n"
    text += "const Core68kPattern Core68kHandlerTable[] = {\n"
    for r in ordered:
        fn = SPECIAL_HANDLERS.get(r.handler, f"Core68kOp_{r.handler}")
        text += f"  {{{fn}, 0x{r.mask:04X}, 0x{r.match:04X}, {r.cycles}}},\n"
    text += "  {nullptr, 0, 0, 0},\n};\n"
    files["HandlerTable.cpp"] = text

    if "--check" in sys.argv:
        stale = []
        for name, text in files.items():
            path = os.path.join(OUT, name)
            if not os.path.exists(path) or open(path).read() != text:
                stale.append(name)
        if stale:
            print("out of date: " + ", ".join(stale) + "; run generate_handlers.py")
            return 1
        print(f"{len(ordered)} patterns, {len(handlers)} handlers; generated files are current")
        return 0
    os.makedirs(OUT, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(OUT, name), "w") as f:
            f.write(text)
    print(f"{len(ordered)} patterns, {len(handlers)} handlers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
