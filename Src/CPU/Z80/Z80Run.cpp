// The run loop, interrupt acceptance and the unprefixed opcode space.

#include "CPU/Z80/Z80Exec.h"

#include <climits>

using namespace Z80Flags;

namespace
{
// The last instruction may overrun the budget by its own cost (at most 23 cycles, or
// one cycle past the free allowance); a budget this far below INT_MAX keeps the
// cycles-used result representable.
constexpr int kMaxBudget = INT_MAX - 64;
}

template <bool SingleStep>
int CZ80Cpu::Execute(int cycles)
{
  if (cycles <= 0)
    return 0;
  if (cycles > kMaxBudget)
    cycles = kMaxBudget;
  // Registers are copied into x here. WriteBack below must run before returning, or changes to A,
  // F, BC, DE, HL, IX, IY and SP made during the call are lost.
  SZ80Exec x(this);
  int remaining = cycles;
  for (;;)
  {
    // remaining can go negative by the last instruction's cost; e.g. a budget of 10 with
    // instructions of 4 and 7 ends at -1 and reports 11 cycles used.
    remaining -= x.ExecuteOne();
    // A HALT breaks before the interrupt check, so a pending NMI or INT is examined only after the
    // first instruction of the next call.
    if (x.halted)
      break;
    // Interrupts are looked at only between instructions; an NMI hides the maskable
    // request for this one.
    if (m_nmiPending | ((m_intLine != 0) & m_iff & 1)) [[unlikely]]
      x.TakeInterrupt();
    // Accepting an interrupt adds nothing to remaining; in single-step mode the loop always ends
    // here after one instruction.
    if (SingleStep || remaining <= 0)
      break;
  }
  x.WriteBack();
  return cycles - remaining;
}

int CZ80Cpu::Run(int cycles)
{
  return Execute<false>(cycles);
}

int CZ80Cpu::Step()
{
  // A budget of one cycle still executes a whole instruction.
  return Execute<true>(1);
}

void SZ80Exec::TakeInterrupt()
{
  uint16_t& pc = PC();
  if (cpu->m_nmiPending)
  {
    Push(pc);
    pc = 0x0066;
    // IFF2 keeps the state IFF1 had, so that RETN can restore it.
    cpu->m_iff = uint8_t((cpu->m_iff & 1) << 1);
    cpu->m_nmiPending = 0;
    return;
  }
  if (!cpu->m_intLine || !(cpu->m_iff & 1))
    return;
  Z80IntAckCallback callback = cpu->m_callback;
  switch (cpu->m_im)
  {
  case 0:
  {
    // Without a callback there is no opcode to run, so the request is dropped.
    if (!callback)
    {
      cpu->m_intLine = 0;
      return;
    }
    // Only the eight RST opcodes are accepted; e.g. 0xFF pushes PC and jumps to 0x0038, and 0xC7
    // jumps to 0x0000. Otherwise the callback is asked again after each later instruction while
    // the line stays up and IFF1 stays set.
    int opcode = callback(cpu);
    switch (opcode)
    {
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
      Push(pc);
      pc = uint16_t(opcode & 0x38);
      cpu->m_iff = 0;
      break;
    default:
      // Not an RST: nothing is taken and the request stays asserted.
      break;
    }
    return;
  }
  case 1:
    Push(pc);
    pc = 0x0038;
    cpu->m_iff = 0;
    // The callback's return value is ignored in this mode. With a callback, m_intLine is not
    // changed here; without one, it is cleared.
    if (callback)
      callback(cpu);
    else
      cpu->m_intLine = 0;
    return;
  case 2:
  {
    if (!callback)
    {
      cpu->m_intLine = 0;
      return;
    }
    uint16_t vector = uint16_t(callback(cpu) & 0xFE);
    Push(pc);
    pc = Rd16(uint16_t((cpu->m_ir & 0xFF00) | vector));
    cpu->m_iff = 0;
    return;
  }
  default:
    cpu->m_intLine = 0;
    return;
  }
}

// Each row loads one destination from the eight sources in field order, costing 7 cycles for the
// (HL) source and 4 otherwise.
#define Z80_LD_ROW(opbase, dst)                    \
  case (opbase) + 0: dst = b; return 4;            \
  case (opbase) + 1: dst = c; return 4;            \
  case (opbase) + 2: dst = d; return 4;            \
  case (opbase) + 3: dst = e; return 4;            \
  case (opbase) + 4: dst = h; return 4;            \
  case (opbase) + 5: dst = l; return 4;            \
  case (opbase) + 6: dst = Rd(HL()); return 7;     \
  case (opbase) + 7: dst = a; return 4;

#define Z80_ALU_ROW(opbase, fn)                    \
  case (opbase) + 0: fn(b); return 4;              \
  case (opbase) + 1: fn(c); return 4;              \
  case (opbase) + 2: fn(d); return 4;              \
  case (opbase) + 3: fn(e); return 4;              \
  case (opbase) + 4: fn(h); return 4;              \
  case (opbase) + 5: fn(l); return 4;              \
  case (opbase) + 6: fn(Rd(HL())); return 7;       \
  case (opbase) + 7: fn(a); return 4;

// Conditional RET, JP, CALL and the RST of one row (cc = row number)
#define Z80_COND_ROW(opbase, cc)                                   \
  case (opbase) + 0: if (Cond(cc)) PC() = Pop(); return 5;         \
  case (opbase) + 2: { uint16_t nn = Fetch16(); if (Cond(cc)) PC() = nn; return 10; } \
  case (opbase) + 4: { uint16_t nn = Fetch16(); if (Cond(cc)) { Push(PC()); PC() = nn; } return 10; } \
  case (opbase) + 7: Push(PC()); PC() = uint16_t(opbase) & 0x38; return 11;

// Only the CB, ED and DD/FD prefixes continue into another handler. Each case returns its own
// fixed cycle count, whether or not a condition holds.
Z80_INLINE int SZ80Exec::ExecuteOne()
{
  uint8_t op = Fetch();
  switch (op)
  {
  case 0x00: return 4;
  // Immediate words arrive low byte first, so C is fetched before B.
  case 0x01: c = Fetch(); b = Fetch(); return 10;
  case 0x02: Wr(BC(), a); return 7;
  case 0x03: SetBC(BC() + 1u); return 6;
  case 0x04: b = Inc(b); return 4;
  case 0x05: b = Dec(b); return 4;
  case 0x06: b = Fetch(); return 7;
  case 0x07: Rlca(); return 4;
  // A and F are working copies, so they are stored into the current AF word before the selector
  // flips and are then reloaded from the other word. Without the store, the changes made since the
  // call began would be lost.
  case 0x08:
    cpu->m_af[cpu->m_afBank] = uint16_t((a << 8) | f);
    cpu->m_afBank = 1 - cpu->m_afBank;
    a = uint8_t(cpu->m_af[cpu->m_afBank] >> 8);
    f = uint8_t(cpu->m_af[cpu->m_afBank]);
    return 4;
  case 0x09: SetHL(Add16(HL(), BC())); return 11;
  case 0x0A: a = Rd(BC()); return 7;
  case 0x0B: SetBC(BC() - 1u); return 6;
  case 0x0C: c = Inc(c); return 4;
  case 0x0D: c = Dec(c); return 4;
  case 0x0E: c = Fetch(); return 7;
  case 0x0F: Rrca(); return 4;

  case 0x10:
  {
    // The displacement is added after the operand fetch, so it counts from the next instruction;
    // e.g. 0xFE jumps back to the DJNZ itself.
    int8_t disp = int8_t(Fetch());
    b = uint8_t(b - 1);
    if (b)
      PC() = uint16_t(PC() + disp);
    return 8;
  }
  case 0x11: e = Fetch(); d = Fetch(); return 10;
  case 0x12: Wr(DE(), a); return 7;
  case 0x13: SetDE(DE() + 1u); return 6;
  case 0x14: d = Inc(d); return 4;
  case 0x15: d = Dec(d); return 4;
  case 0x16: d = Fetch(); return 7;
  case 0x17: Rla(); return 4;
  case 0x18:
  {
    int8_t disp = int8_t(Fetch());
    PC() = uint16_t(PC() + disp);
    return 12;
  }
  case 0x19: SetHL(Add16(HL(), DE())); return 11;
  case 0x1A: a = Rd(DE()); return 7;
  case 0x1B: SetDE(DE() - 1u); return 6;
  case 0x1C: e = Inc(e); return 4;
  case 0x1D: e = Dec(e); return 4;
  case 0x1E: e = Fetch(); return 7;
  case 0x1F: Rra(); return 4;

  case 0x20: case 0x28: case 0x30: case 0x38:
  {
    int8_t disp = int8_t(Fetch());
    // Bits 3-4 pick NZ, Z, NC or C: 0x20 gives 0 and 0x38 gives 3.
    if (Cond((op >> 3) & 3))
      PC() = uint16_t(PC() + disp);
    return 7;
  }
  case 0x21: l = Fetch(); h = Fetch(); return 10;
  case 0x22: Wr16(Fetch16(), HL()); return 16;
  case 0x23: SetHL(HL() + 1u); return 6;
  case 0x24: h = Inc(h); return 4;
  case 0x25: h = Dec(h); return 4;
  case 0x26: h = Fetch(); return 7;
  case 0x27: Daa(); return 4;
  case 0x29: SetHL(Add16(HL(), HL())); return 11;
  case 0x2A: SetHL(Rd16(Fetch16())); return 16;
  case 0x2B: SetHL(HL() - 1u); return 6;
  case 0x2C: l = Inc(l); return 4;
  case 0x2D: l = Dec(l); return 4;
  case 0x2E: l = Fetch(); return 7;
  case 0x2F: Cpl(); return 4;

  case 0x31: sp = Fetch16(); return 10;
  case 0x32: Wr(Fetch16(), a); return 13;
  case 0x33: sp = uint16_t(sp + 1); return 6;
  case 0x34: { uint16_t hl = HL(); Wr(hl, Inc(Rd(hl))); return 11; }
  case 0x35: { uint16_t hl = HL(); Wr(hl, Dec(Rd(hl))); return 11; }
  case 0x36: { uint8_t n = Fetch(); Wr(HL(), n); return 10; }
  case 0x37: Scf(); return 4;
  case 0x39: SetHL(Add16(HL(), sp)); return 11;
  case 0x3A: a = Rd(Fetch16()); return 13;
  case 0x3B: sp = uint16_t(sp - 1); return 6;
  case 0x3C: a = Inc(a); return 4;
  case 0x3D: a = Dec(a); return 4;
  case 0x3E: a = Fetch(); return 7;
  case 0x3F: Ccf(); return 4;

  Z80_LD_ROW(0x40, b)
  Z80_LD_ROW(0x48, c)
  Z80_LD_ROW(0x50, d)
  Z80_LD_ROW(0x58, e)
  Z80_LD_ROW(0x60, h)
  Z80_LD_ROW(0x68, l)
  case 0x70: Wr(HL(), b); return 7;
  case 0x71: Wr(HL(), c); return 7;
  case 0x72: Wr(HL(), d); return 7;
  case 0x73: Wr(HL(), e); return 7;
  case 0x74: Wr(HL(), h); return 7;
  case 0x75: Wr(HL(), l); return 7;
  case 0x76:
    // The processor does not stay halted: the call ends and the next one goes on
    // after the HALT.
    halted = true;
    return 4;
  case 0x77: Wr(HL(), a); return 7;
  Z80_LD_ROW(0x78, a)

  Z80_ALU_ROW(0x80, Add)
  Z80_ALU_ROW(0x88, Adc)
  Z80_ALU_ROW(0x90, Sub)
  Z80_ALU_ROW(0x98, Sbc)
  Z80_ALU_ROW(0xA0, And)
  Z80_ALU_ROW(0xA8, Xor)
  Z80_ALU_ROW(0xB0, Or)
  Z80_ALU_ROW(0xB8, Cp)

  Z80_COND_ROW(0xC0, 0)
  Z80_COND_ROW(0xC8, 1)
  Z80_COND_ROW(0xD0, 2)
  Z80_COND_ROW(0xD8, 3)
  Z80_COND_ROW(0xE0, 4)
  Z80_COND_ROW(0xE8, 5)
  Z80_COND_ROW(0xF0, 6)
  Z80_COND_ROW(0xF8, 7)

  case 0xC1: SetBC(Pop()); return 10;
  case 0xC3: PC() = Fetch16(); return 10;
  case 0xC5: Push(BC()); return 11;
  case 0xC6: Add(Fetch()); return 7;
  case 0xC9: PC() = Pop(); return 10;
  case 0xCB: return ExecuteCB();
  case 0xCD: { uint16_t nn = Fetch16(); Push(PC()); PC() = nn; return 17; }
  case 0xCE: Adc(Fetch()); return 7;

  case 0xD1: SetDE(Pop()); return 10;
  case 0xD3: { uint8_t port = Fetch(); bus->IOWrite8(port, a); return 11; }
  case 0xD5: Push(DE()); return 11;
  case 0xD6: Sub(Fetch()); return 7;
  case 0xD9:
    // Same order as EX AF,AF': the working BC, DE and HL are joined into the current bank before
    // the flip, then split from the new one.
    JoinBank(cpu->m_regBank);
    cpu->m_regBank = 1 - cpu->m_regBank;
    SplitBank(cpu->m_regBank);
    return 4;
  case 0xDB: { uint8_t port = Fetch(); a = bus->IORead8(port); return 11; }
  case 0xDD: return ExecuteIndex(ix);
  case 0xDE: Sbc(Fetch()); return 7;

  case 0xE1: SetHL(Pop()); return 10;
  case 0xE3:
  {
    uint16_t v = Rd16(sp);
    Wr16(sp, HL());
    SetHL(v);
    return 19;
  }
  case 0xE5: Push(HL()); return 11;
  case 0xE6: And(Fetch()); return 7;
  case 0xE9: PC() = HL(); return 4;
  case 0xEB:
  {
    // Swaps the working copies only; the CPU's banks are not touched until WriteBack.
    uint8_t t = d; d = h; h = t;
    t = e; e = l; l = t;
    return 4;
  }
  case 0xED: return ExecuteED();
  case 0xEE: Xor(Fetch()); return 7;

  case 0xF1: { uint16_t v = Pop(); a = uint8_t(v >> 8); f = uint8_t(v); return 10; }
  // DI clears both IFF1 and IFF2, and EI below sets both. Because the run loop checks after every
  // instruction, an INT can be accepted right after EI.
  case 0xF3: cpu->m_iff = 0; return 4;
  case 0xF5: Push(uint16_t((a << 8) | f)); return 11;
  case 0xF6: Or(Fetch()); return 7;
  case 0xF9: sp = HL(); return 6;
  case 0xFB: cpu->m_iff = 3; return 4;
  case 0xFD: return ExecuteIndex(iy);
  default: Cp(Fetch()); return 7; // 0xFE
  }
}

int SZ80Exec::ExecuteCB()
{
  uint8_t op = Fetch();
  int r = op & 7;
  uint8_t v = GetR(r);
  uint8_t result = CBOperation(op, v, r == 6);
  // BIT (group 1) only sets flags; every other group writes its result back, to memory when the
  // field is 6.
  if ((op & 0xC0) != 0x40)
    SetR(r, result);
  return Z80Tables::kCBCycles[op];
}

// Explicit instantiations of the two Execute forms that Run and Step call.
template int CZ80Cpu::Execute<false>(int);
template int CZ80Cpu::Execute<true>(int);
