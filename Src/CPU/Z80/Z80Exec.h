/*
 * Gives one run call its working copy of the registers and the operations every opcode handler
 * uses. The constructor splits the current AF, BC, DE and HL words into byte registers and copies
 * IX, IY and SP. PC, I/R, the interrupt flip-flops and the mode stay in the CZ80Cpu and are
 * reached through the cpu pointer. WriteBack must run once at the end of the call to store the
 * copies, and a bank exchange in between must join them into the arrays before switching.
 */
#pragma once
// The working registers of one run call and the operations the instruction handlers
// share: bus access, stack, and the flag algorithms. Private to the core's sources.

#include "CPU/Bus.h"
#include "CPU/Z80/Z80.h"
#include "CPU/Z80/Z80Tables.h"

#define Z80_INLINE inline __attribute__((always_inline))

struct SZ80Exec
{
  // Zero-cost instructions (whole block repeats, OUT (C),0) stay free up to this many
  // per run call; beyond it each costs one cycle, so that a program made only of them
  // cannot keep a run call from ending.
  static constexpr int kFreeZeroCostSteps = 65536;

  CZ80Cpu* cpu;
  IBus* bus;
  uint8_t a, f, b, c, d, e, h, l;
  uint16_t ix, iy, sp;
  // Counts zero-cost instructions within this run call only; each new SZ80Exec starts at zero.
  int freeSteps = 0;
  bool halted = false;

  explicit SZ80Exec(CZ80Cpu* owner)
    : cpu(owner), bus(owner->m_bus)
  {
    // Both selectors are used directly as array indices, which relies on them being 0 or 1, as
    // DeserializeState and the exchange opcodes keep them.
    uint16_t af = cpu->m_af[cpu->m_afBank];
    a = uint8_t(af >> 8);
    f = uint8_t(af);
    int bank = cpu->m_regBank;
    SplitBank(bank);
    ix = cpu->m_ix;
    iy = cpu->m_iy;
    sp = cpu->m_sp;
  }

  void WriteBack()
  {
    cpu->m_af[cpu->m_afBank] = uint16_t((a << 8) | f);
    JoinBank(cpu->m_regBank);
    cpu->m_ix = ix;
    cpu->m_iy = iy;
    cpu->m_sp = sp;
  }

  Z80_INLINE void SplitBank(int bank)
  {
    b = uint8_t(cpu->m_bc[bank] >> 8);
    c = uint8_t(cpu->m_bc[bank]);
    d = uint8_t(cpu->m_de[bank] >> 8);
    e = uint8_t(cpu->m_de[bank]);
    h = uint8_t(cpu->m_hl[bank] >> 8);
    l = uint8_t(cpu->m_hl[bank]);
  }

  Z80_INLINE void JoinBank(int bank)
  {
    cpu->m_bc[bank] = BC();
    cpu->m_de[bank] = DE();
    cpu->m_hl[bank] = HL();
  }

  // Returns 0 for the first 65536 zero-cost steps of a call and 1 for each one after that,
  // starting with the 65537th.
  Z80_INLINE int ZeroCost() { return ++freeSteps > kFreeZeroCostSteps ? 1 : 0; }

  // Register pairs
  Z80_INLINE uint16_t BC() const { return uint16_t((b << 8) | c); }
  Z80_INLINE uint16_t DE() const { return uint16_t((d << 8) | e); }
  Z80_INLINE uint16_t HL() const { return uint16_t((h << 8) | l); }
  Z80_INLINE void SetBC(unsigned v) { b = uint8_t(v >> 8); c = uint8_t(v); }
  Z80_INLINE void SetDE(unsigned v) { d = uint8_t(v >> 8); e = uint8_t(v); }
  Z80_INLINE void SetHL(unsigned v) { h = uint8_t(v >> 8); l = uint8_t(v); }

  // Bus
  Z80_INLINE uint8_t Rd(uint16_t addr) { return bus->Read8(addr); }
  Z80_INLINE void Wr(uint16_t addr, uint8_t v) { bus->Write8(addr, v); }
  Z80_INLINE uint8_t Fetch()
  {
    uint16_t pc = cpu->m_pc;
    cpu->m_pc = uint16_t(pc + 1);
    return bus->Read8(pc);
  }
  Z80_INLINE uint16_t Fetch16()
  {
    uint8_t lo = Fetch();
    uint8_t hi = Fetch();
    return uint16_t(lo | (hi << 8));
  }
  Z80_INLINE uint16_t Rd16(uint16_t addr)
  {
    uint8_t lo = Rd(addr);
    // The second address wraps, so a word read at 0xFFFF takes its high byte from 0x0000.
    uint8_t hi = Rd(uint16_t(addr + 1));
    return uint16_t(lo | (hi << 8));
  }
  Z80_INLINE void Wr16(uint16_t addr, uint16_t v)
  {
    Wr(addr, uint8_t(v));
    Wr(uint16_t(addr + 1), uint8_t(v >> 8));
  }
  Z80_INLINE void Push(uint16_t v)
  {
    // The high byte goes to the higher address; e.g. SP 0xF000 and value 0x1234 write 0x12 at
    // 0xEFFF and 0x34 at 0xEFFE, and leave SP at 0xEFFE. Pop reads them back in the reverse order.
    sp = uint16_t(sp - 1);
    Wr(sp, uint8_t(v >> 8));
    sp = uint16_t(sp - 1);
    Wr(sp, uint8_t(v));
  }
  Z80_INLINE uint16_t Pop()
  {
    uint8_t lo = Rd(sp);
    sp = uint16_t(sp + 1);
    uint8_t hi = Rd(sp);
    sp = uint16_t(sp + 1);
    return uint16_t(lo | (hi << 8));
  }
  Z80_INLINE uint16_t& PC() { return cpu->m_pc; }
  Z80_INLINE uint16_t IndexAddr(uint16_t base)
  {
    // The displacement is sign-extended and the sum wraps at 16 bits; e.g. byte 0xFE added to base
    // 0x0005 gives 0x0003.
    int8_t disp = int8_t(Fetch());
    return uint16_t(base + disp);
  }

  // Register field of an opcode: B, C, D, E, H, L, (HL), A
  Z80_INLINE uint8_t GetR(int r)
  {
    switch (r)
    {
    case 0: return b;
    case 1: return c;
    case 2: return d;
    case 3: return e;
    case 4: return h;
    case 5: return l;
    case 6: return Rd(HL());
    default: return a;
    }
  }
  Z80_INLINE void SetR(int r, uint8_t v)
  {
    switch (r)
    {
    case 0: b = v; break;
    case 1: c = v; break;
    case 2: d = v; break;
    case 3: e = v; break;
    case 4: h = v; break;
    case 5: l = v; break;
    case 6: Wr(HL(), v); break;
    default: a = v; break;
    }
  }

  // Conditions NZ, Z, NC, C, PO, PE, P, M
  Z80_INLINE bool Cond(int cc) const
  {
    using namespace Z80Flags;
    switch (cc)
    {
    case 0: return !(f & Z);
    case 1: return (f & Z) != 0;
    case 2: return !(f & C);
    case 3: return (f & C) != 0;
    case 4: return !(f & PV);
    case 5: return (f & PV) != 0;
    case 6: return !(f & S);
    default: return (f & S) != 0;
    }
  }

  // 8-bit arithmetic and logic
  Z80_INLINE void Add(uint8_t v, unsigned carry = 0)
  {
    // Example: A 0x7F plus 0x01 gives 0x80. Bit 8 of the sum is 0, so C is clear.
    // (0x7F^0x01^0x80)&H is set for the carry out of bit 3. The overflow term, true when both
    // operands share a sign the result lacks, moves bit 7 down to bit 2 and is set.
    unsigned r = a + v + carry;
    f = uint8_t(Z80Tables::kSZ53[r & 0xFF] | ((r >> 8) & 1) | ((a ^ v ^ r) & Z80Flags::H) |
                (((a ^ ~v) & (a ^ r) & 0x80) >> 5));
    a = uint8_t(r);
  }
  Z80_INLINE void Adc(uint8_t v) { Add(v, f & Z80Flags::C); }
  Z80_INLINE uint8_t SubFlags(uint8_t v, unsigned carry)
  {
    // A borrow shows as bit 8 of the unsigned difference; e.g. 0x00 minus 0x01 is 0xFFFFFFFF, so C
    // is set and the result byte is 0xFF.
    unsigned r = unsigned(a) - v - carry;
    f = uint8_t(Z80Tables::kSZ53[r & 0xFF] | Z80Flags::N | ((r >> 8) & 1) | ((a ^ v ^ r) & Z80Flags::H) |
                (((a ^ v) & (a ^ r) & 0x80) >> 5));
    return uint8_t(r);
  }
  Z80_INLINE void Sub(uint8_t v) { a = SubFlags(v, 0); }
  Z80_INLINE void Sbc(uint8_t v) { a = SubFlags(v, f & Z80Flags::C); }
  Z80_INLINE void Cp(uint8_t v)
  {
    SubFlags(v, 0);
    // Bits 5 and 3 come from the operand, not from the difference as in SUB.
    f = uint8_t((f & ~Z80Flags::X53) | (v & Z80Flags::X53));
  }
  Z80_INLINE void And(uint8_t v)
  {
    a &= v;
    f = uint8_t(Z80Tables::kSZ53P[a] | Z80Flags::H);
  }
  Z80_INLINE void Xor(uint8_t v)
  {
    a ^= v;
    f = Z80Tables::kSZ53P[a];
  }
  Z80_INLINE void Or(uint8_t v)
  {
    a |= v;
    f = Z80Tables::kSZ53P[a];
  }
  // The eight operations in opcode order: ADD, ADC, SUB, SBC, AND, XOR, OR, CP
  Z80_INLINE void Alu(int op, uint8_t v)
  {
    switch (op)
    {
    case 0: Add(v); break;
    case 1: Adc(v); break;
    case 2: Sub(v); break;
    case 3: Sbc(v); break;
    case 4: And(v); break;
    case 5: Xor(v); break;
    case 6: Or(v); break;
    default: Cp(v); break;
    }
  }
  Z80_INLINE uint8_t Inc(uint8_t v)
  {
    uint8_t r = uint8_t(v + 1);
    // H is set when the result's low nibble is 0, a carry out of bit 3. PV is set only for 0x7F to
    // 0x80, and C is kept.
    f = uint8_t((f & Z80Flags::C) | Z80Tables::kSZ53[r] | ((r & 0x0F) == 0 ? Z80Flags::H : 0) |
                (r == 0x80 ? Z80Flags::PV : 0));
    return r;
  }
  Z80_INLINE uint8_t Dec(uint8_t v)
  {
    uint8_t r = uint8_t(v - 1);
    f = uint8_t((f & Z80Flags::C) | Z80Flags::N | Z80Tables::kSZ53[r] | ((v & 0x0F) == 0 ? Z80Flags::H : 0) |
                (r == 0x7F ? Z80Flags::PV : 0));
    return r;
  }

  // 16-bit arithmetic
  Z80_INLINE uint16_t Add16(uint16_t x, uint16_t y)
  {
    unsigned r = unsigned(x) + y;
    // S, Z and PV are kept. H is the carry out of bit 11, read at bit 12 of x^y^r and shifted to
    // bit 4. Bits 5 and 3 come from the result's high byte.
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | ((r >> 16) & 1) |
                (((x ^ y ^ r) >> 8) & Z80Flags::H) | ((r >> 8) & Z80Flags::X53));
    return uint16_t(r);
  }
  Z80_INLINE void Adc16(uint16_t y)
  {
    unsigned x = HL();
    unsigned r = x + y + (f & Z80Flags::C);
    // Unlike Add16, S and Z are recomputed from the full 16-bit result, and overflow moves bit 15
    // down to bit 2.
    f = uint8_t(((r >> 16) & 1) | (((x ^ y ^ r) >> 8) & Z80Flags::H) | ((r >> 8) & (Z80Flags::X53 | Z80Flags::S)) |
                ((r & 0xFFFF) == 0 ? Z80Flags::Z : 0) | (((x ^ ~unsigned(y)) & (x ^ r) & 0x8000) >> 13));
    SetHL(r);
  }
  Z80_INLINE void Sbc16(uint16_t y)
  {
    unsigned x = HL();
    unsigned r = x - y - (f & Z80Flags::C);
    f = uint8_t(Z80Flags::N | ((r >> 16) & 1) | (((x ^ y ^ r) >> 8) & Z80Flags::H) |
                ((r >> 8) & (Z80Flags::X53 | Z80Flags::S)) | ((r & 0xFFFF) == 0 ? Z80Flags::Z : 0) |
                (((x ^ y) & (x ^ r) & 0x8000) >> 13));
    SetHL(r);
  }

  // Accumulator rotates and the flag instructions
  Z80_INLINE void Rlca()
  {
    a = uint8_t((a << 1) | (a >> 7));
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | (a & (Z80Flags::X53 | Z80Flags::C)));
  }
  Z80_INLINE void Rrca()
  {
    uint8_t carry = a & 1;
    a = uint8_t((a >> 1) | (a << 7));
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | (a & Z80Flags::X53) | carry);
  }
  Z80_INLINE void Rla()
  {
    uint8_t carry = a >> 7;
    a = uint8_t((a << 1) | (f & Z80Flags::C));
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | (a & Z80Flags::X53) | carry);
  }
  Z80_INLINE void Rra()
  {
    uint8_t carry = a & 1;
    a = uint8_t((a >> 1) | ((f & Z80Flags::C) << 7));
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | (a & Z80Flags::X53) | carry);
  }
  Z80_INLINE void Cpl()
  {
    a = uint8_t(~a);
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV | Z80Flags::C)) | Z80Flags::H | Z80Flags::N |
                (a & Z80Flags::X53));
  }
  Z80_INLINE void Scf()
  {
    f = uint8_t((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV)) | Z80Flags::C | (a & Z80Flags::X53));
  }
  Z80_INLINE void Ccf()
  {
    // The old carry is copied into H (bit 0 shifted to bit 4) before the XOR flips C.
    f = uint8_t(((f & (Z80Flags::S | Z80Flags::Z | Z80Flags::PV | Z80Flags::C)) | ((f & Z80Flags::C) << 4) |
                 (a & Z80Flags::X53)) ^ Z80Flags::C);
  }
  Z80_INLINE void Daa()
  {
    unsigned old = a;
    unsigned low = old & 0x0F;
    bool carry = (f & Z80Flags::C) != 0;
    bool half = (f & Z80Flags::H) != 0;
    unsigned v = old;
    bool newHalf, newCarry;
    // Example after ADD of BCD 0x19 and 0x28: A is 0x41 with H set, so 6 is added to give 0x47,
    // and with no carry and a value below 0xA0, 0x60 is not added. After SUB of 0x28 from 0x47, A
    // is 0x1F with H and N set, and 6 is subtracted to give 0x19.
    if (!(f & Z80Flags::N))
    {
      if (half || low > 9)
        v += 6;
      newHalf = low > 9;
      if (carry || (v & 0x1FF) >= 0xA0)
        v += 0x60;
      newCarry = carry || v >= 0x100;
    }
    else
    {
      if (half || low > 9)
        v -= 6;
      newHalf = half && low <= 5;
      if (carry || old > 0x99)
        v -= 0x60;
      newCarry = carry || old > 0x99;
    }
    a = uint8_t(v);
    f = uint8_t(Z80Tables::kSZ53P[a] | (f & Z80Flags::N) | (newHalf ? Z80Flags::H : 0) | (newCarry ? Z80Flags::C : 0));
  }
  Z80_INLINE void Neg()
  {
    uint8_t v = a;
    // Clearing A first makes Sub compute 0 minus the old A, with its flags; e.g. 0x01 becomes 0xFF
    // with C set.
    a = 0;
    Sub(v);
  }

  // CB group: rotates and shifts (op 0..7 = RLC RRC RL RR SLA SRA SLL SRL)
  Z80_INLINE uint8_t Shift(int op, uint8_t v)
  {
    uint8_t r, carry;
    switch (op)
    {
    // Carry is the bit shifted out; SRA keeps bit 7 and SLL shifts a 1 into bit 0.
    case 0: carry = v >> 7; r = uint8_t((v << 1) | carry); break;
    case 1: carry = v & 1; r = uint8_t((v >> 1) | (carry << 7)); break;
    case 2: carry = v >> 7; r = uint8_t((v << 1) | (f & Z80Flags::C)); break;
    case 3: carry = v & 1; r = uint8_t((v >> 1) | ((f & Z80Flags::C) << 7)); break;
    case 4: carry = v >> 7; r = uint8_t(v << 1); break;
    case 5: carry = v & 1; r = uint8_t((v >> 1) | (v & 0x80)); break;
    case 6: carry = v >> 7; r = uint8_t((v << 1) | 1); break;
    default: carry = v & 1; r = uint8_t(v >> 1); break;
    }
    f = uint8_t(Z80Tables::kSZ53P[r] | carry);
    return r;
  }
  // BIT n: bits 5 and 3 from the tested value for a register, cleared for memory.
  Z80_INLINE void Bit(int n, uint8_t v, bool fromMemory)
  {
    uint8_t set = uint8_t(v & (1 << n));
    f = uint8_t((f & Z80Flags::C) | Z80Flags::H | (set ? 0 : (Z80Flags::Z | Z80Flags::PV)) |
                ((n == 7 && set) ? Z80Flags::S : 0) | (fromMemory ? 0 : (v & Z80Flags::X53)));
  }
  // The whole CB space on a value (rotate/shift, BIT, RES, SET); returns the result to store.
  Z80_INLINE uint8_t CBOperation(uint8_t op, uint8_t v, bool fromMemory)
  {
    // Bits 6-7 choose the group and bits 3-5 the shift kind or bit number; e.g. 0x7E is group 1,
    // bit 7, and field 6.
    int n = (op >> 3) & 7;
    switch (op >> 6)
    {
    case 0: return Shift(n, v);
    case 1: Bit(n, v, fromMemory); return v;
    case 2: return uint8_t(v & ~(1 << n));
    default: return uint8_t(v | (1 << n));
    }
  }

  int ExecuteOne();
  int ExecuteCB();
  int ExecuteED();
  int ExecuteIndex(uint16_t& xy);
  int ExecuteIndexCB(uint16_t xy);
  void BlockLoad(int step);
  void BlockCompare(int step);
  void BlockIn(int step);
  void BlockOut(int step);
  void TakeInterrupt();
};
