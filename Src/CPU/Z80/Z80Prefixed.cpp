// The ED and the DD/FD (index register) opcode spaces.

#include "CPU/Z80/Z80Exec.h"

using namespace Z80Flags;

namespace
{
// The flags BlockLoad carries over unchanged from before the step.
constexpr uint8_t kKeepSZC = S | Z | C;
}

int SZ80Exec::ExecuteED()
{
  uint8_t op = Fetch();
  switch (op)
  {
  case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x78:
  {
    // The port number is C alone; B is not passed to the bus.
    uint8_t v = bus->IORead8(c);
    SetR((op >> 3) & 7, v);
    f = uint8_t((f & C) | Z80Tables::kSZ53P[v]);
    return 12;
  }
  // Reads the port for its flags only; the byte is not stored in any register.
  case 0x70:
  {
    uint8_t v = bus->IORead8(c);
    f = uint8_t((f & C) | Z80Tables::kSZ53P[v]);
    return 12;
  }
  case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x79:
    bus->IOWrite8(c, GetR((op >> 3) & 7));
    return 12;
  case 0x71:
    // Writes 0 and, like the repeating block forms, costs nothing within the free allowance.
    bus->IOWrite8(c, 0);
    return ZeroCost();

  case 0x42: Sbc16(BC()); return 15;
  case 0x52: Sbc16(DE()); return 15;
  case 0x62: Sbc16(HL()); return 15;
  case 0x72: Sbc16(sp); return 15;
  case 0x4A: Adc16(BC()); return 15;
  case 0x5A: Adc16(DE()); return 15;
  case 0x6A: Adc16(HL()); return 15;
  case 0x7A: Adc16(sp); return 15;

  case 0x43: Wr16(Fetch16(), BC()); return 20;
  case 0x53: Wr16(Fetch16(), DE()); return 20;
  case 0x63: Wr16(Fetch16(), HL()); return 20;
  case 0x73: Wr16(Fetch16(), sp); return 20;
  case 0x4B: SetBC(Rd16(Fetch16())); return 20;
  case 0x5B: SetDE(Rd16(Fetch16())); return 20;
  case 0x6B: SetHL(Rd16(Fetch16())); return 20;
  case 0x7B: sp = Rd16(Fetch16()); return 20;

  case 0x44: Neg(); return 8;
  case 0x45:
  case 0x4D:
    // ORs IFF2 into IFF1: IFF1 becomes set when IFF2 is, and is otherwise left as it was.
    cpu->m_iff = uint8_t(cpu->m_iff | ((cpu->m_iff >> 1) & 1));
    PC() = Pop();
    return 14;
  case 0x46: cpu->m_im = 0; return 8;
  case 0x56: cpu->m_im = 1; return 8;
  case 0x5E: cpu->m_im = 2; return 8;

  case 0x47: cpu->m_ir = uint16_t((a << 8) | (cpu->m_ir & 0xFF)); return 9;
  case 0x4F: cpu->m_ir = uint16_t((cpu->m_ir & 0xFF00) | a); return 9;
  case 0x57:
  case 0x5F:
    // R is not a refresh counter here: it reads back what LD R,A stored.
    a = op == 0x57 ? uint8_t(cpu->m_ir >> 8) : uint8_t(cpu->m_ir);
    f = uint8_t((f & (C | X53)) | (Z80Tables::kSZ53[a] & (S | Z)) | ((cpu->m_iff & 2) ? PV : 0));
    return 9;

  case 0x67:
  {
    uint16_t hl = HL();
    uint8_t v = Rd(hl);
    // Example: A 0x12 and (HL) 0x34 store 0x23 and leave A at 0x14. A's low nibble goes into
    // memory, and memory's high nibble goes into A.
    Wr(hl, uint8_t((a << 4) | (v >> 4)));
    a = uint8_t((a & 0xF0) | (v & 0x0F));
    f = uint8_t((f & C) | Z80Tables::kSZ53P[a]);
    return 18;
  }
  case 0x6F:
  {
    uint16_t hl = HL();
    uint8_t v = Rd(hl);
    // With A 0x12 and (HL) 0x34 this stores 0x42 and leaves A at 0x13.
    Wr(hl, uint8_t((v << 4) | (a & 0x0F)));
    a = uint8_t((a & 0xF0) | (v >> 4));
    f = uint8_t((f & C) | Z80Tables::kSZ53P[a]);
    return 18;
  }

  case 0xA0: BlockLoad(1); return 16;
  case 0xA8: BlockLoad(-1); return 16;
  case 0xA1: BlockCompare(1); return 16;
  case 0xA9: BlockCompare(-1); return 16;
  case 0xA2: BlockIn(1); return 16;
  case 0xAA: BlockIn(-1); return 16;
  case 0xA3: BlockOut(1); return 16;
  case 0xAB: BlockOut(-1); return 16;

  // The repeating forms finish their whole repetition in this one step.
  case 0xB0: case 0xB8:
    // The do-while runs at least once, so a BC of 0 on entry wraps to 0xFFFF and 65536 bytes are
    // moved. However long the transfer, it is charged only through ZeroCost.
    do
      BlockLoad(op == 0xB0 ? 1 : -1);
    while (BC() != 0);
    return ZeroCost();
  case 0xB1: case 0xB9:
    // Stops when BC reaches 0 or when a byte equal to A sets Z.
    do
      BlockCompare(op == 0xB1 ? 1 : -1);
    while (BC() != 0 && !(f & Z));
    return ZeroCost();
  case 0xB2: case 0xBA:
    // Counts on B only, so a B of 0 on entry wraps and the step repeats 256 times.
    do
      BlockIn(op == 0xB2 ? 1 : -1);
    while (b != 0);
    return ZeroCost();
  case 0xB3: case 0xBB:
    do
      BlockOut(op == 0xB3 ? 1 : -1);
    while (b != 0);
    return ZeroCost();

  default:
    if (op >= 0x40 && op < 0x80)
    {
      // Not an ED instruction here: the second byte runs on its own in the next step.
      PC() = uint16_t(PC() - 1);
      return 4;
    }
    // Any other ED byte outside 0x40-0x7F is consumed together with the prefix and acts as an
    // 8-cycle no-op.
    return 8;
  }
}

void SZ80Exec::BlockLoad(int step)
{
  uint8_t v = Rd(HL());
  Wr(DE(), v);
  SetHL(HL() + step);
  SetDE(DE() + step);
  SetBC(BC() - 1u);
  // PV reports whether BC is still nonzero after the decrement. Bits 3 and 5 come from bits 3 and
  // 1 of A plus the copied byte; e.g. A 0x01 and byte 0x0A give 0x0B, which sets bit 3 and, from
  // bit 1, bit 5.
  unsigned n = unsigned(a) + v;
  f = uint8_t((f & kKeepSZC) | (BC() != 0 ? PV : 0) | (n & X3) | ((n & 0x02) << 4));
}

void SZ80Exec::BlockCompare(int step)
{
  uint8_t v = Rd(HL());
  unsigned r = unsigned(a) - v;
  uint8_t half = uint8_t((a ^ v ^ r) & H);
  SetHL(HL() + step);
  SetBC(BC() - 1u);
  // Bits 3 and 5 use the difference minus the half-borrow, in the same positions as in BlockLoad;
  // C is carried over unchanged.
  unsigned n = r - (half ? 1 : 0);
  f = uint8_t((f & C) | N | half | (Z80Tables::kSZ53[r & 0xFF] & (S | Z)) | (BC() != 0 ? PV : 0) | (n & X3) |
              ((n & 0x02) << 4));
}

void SZ80Exec::BlockIn(int step)
{
  uint8_t v = bus->IORead8(c);
  Wr(HL(), v);
  SetHL(HL() + step);
  b = uint8_t(b - 1);
  f = uint8_t((f & ~Z) | N | (b == 0 ? Z : 0));
}

void SZ80Exec::BlockOut(int step)
{
  uint8_t v = Rd(HL());
  // Only Z and N change here, with Z set when B reaches 0.
  b = uint8_t(b - 1);
  bus->IOWrite8(c, v);
  SetHL(HL() + step);
  f = uint8_t((f & ~Z) | N | (b == 0 ? Z : 0));
}

int SZ80Exec::ExecuteIndex(uint16_t& xy)
{
  uint8_t op = Fetch();
  // These views alias the ix or iy member passed in, so setHi and setLo write straight into that
  // working register.
  auto hi = [&]() { return uint8_t(xy >> 8); };
  auto lo = [&]() { return uint8_t(xy); };
  auto setHi = [&](uint8_t v) { xy = uint16_t((xy & 0x00FF) | (v << 8)); };
  auto setLo = [&](uint8_t v) { xy = uint16_t((xy & 0xFF00) | v); };
  switch (op)
  {
  case 0x09: xy = Add16(xy, BC()); return 15;
  case 0x19: xy = Add16(xy, DE()); return 15;
  case 0x29: xy = Add16(xy, xy); return 15;
  case 0x39: xy = Add16(xy, sp); return 15;
  case 0x21: xy = Fetch16(); return 14;
  case 0x22: Wr16(Fetch16(), xy); return 20;
  case 0x2A: xy = Rd16(Fetch16()); return 20;
  case 0x23: xy = uint16_t(xy + 1); return 10;
  case 0x2B: xy = uint16_t(xy - 1); return 10;
  case 0x24: setHi(Inc(hi())); return 9;
  case 0x25: setHi(Dec(hi())); return 9;
  case 0x26: setHi(Fetch()); return 9;
  case 0x2C: setLo(Inc(lo())); return 9;
  case 0x2D: setLo(Dec(lo())); return 9;
  case 0x2E: setLo(Fetch()); return 9;
  case 0x34: { uint16_t ea = IndexAddr(xy); Wr(ea, Inc(Rd(ea))); return 23; }
  case 0x35: { uint16_t ea = IndexAddr(xy); Wr(ea, Dec(Rd(ea))); return 23; }
  // The displacement precedes the immediate in the instruction stream, so IndexAddr must fetch
  // before n.
  case 0x36: { uint16_t ea = IndexAddr(xy); uint8_t n = Fetch(); Wr(ea, n); return 19; }

  case 0x44: b = hi(); return 9;
  case 0x45: b = lo(); return 9;
  case 0x4C: c = hi(); return 9;
  case 0x4D: c = lo(); return 9;
  case 0x54: d = hi(); return 9;
  case 0x55: d = lo(); return 9;
  case 0x5C: e = hi(); return 9;
  case 0x5D: e = lo(); return 9;
  case 0x7C: a = hi(); return 9;
  case 0x7D: a = lo(); return 9;
  case 0x60: setHi(b); return 9;
  case 0x61: setHi(c); return 9;
  case 0x62: setHi(d); return 9;
  case 0x63: setHi(e); return 9;
  // LD IXH,IXH and the matching low form change nothing but still cost 9.
  case 0x64: return 9;
  case 0x65: setHi(lo()); return 9;
  case 0x67: setHi(a); return 9;
  case 0x68: setLo(b); return 9;
  case 0x69: setLo(c); return 9;
  case 0x6A: setLo(d); return 9;
  case 0x6B: setLo(e); return 9;
  case 0x6C: setLo(hi()); return 9;
  case 0x6D: return 9;
  case 0x6F: setLo(a); return 9;

  // LD r,(XY+d): H and L stay the real H and L here.
  case 0x46: case 0x4E: case 0x56: case 0x5E: case 0x66: case 0x6E: case 0x7E:
    SetR((op >> 3) & 7, Rd(IndexAddr(xy)));
    return 19;
  case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x77:
  {
    uint16_t ea = IndexAddr(xy);
    Wr(ea, GetR(op & 7));
    return 19;
  }

  case 0x84: case 0x8C: case 0x94: case 0x9C: case 0xA4: case 0xAC: case 0xB4: case 0xBC:
    Alu((op >> 3) & 7, hi());
    return 9;
  case 0x85: case 0x8D: case 0x95: case 0x9D: case 0xA5: case 0xAD: case 0xB5: case 0xBD:
    Alu((op >> 3) & 7, lo());
    return 9;
  case 0x86: case 0x8E: case 0x96: case 0x9E: case 0xA6: case 0xAE: case 0xB6: case 0xBE:
    Alu((op >> 3) & 7, Rd(IndexAddr(xy)));
    return 19;

  // ExecuteIndexCB receives the value, not the reference, so these forms never change the index
  // register.
  case 0xCB: return ExecuteIndexCB(xy);
  case 0xE1: xy = Pop(); return 14;
  case 0xE3:
  {
    uint16_t v = Rd16(sp);
    Wr16(sp, xy);
    xy = v;
    return 23;
  }
  case 0xE5: Push(xy); return 15;
  case 0xE9: PC() = xy; return 8;
  case 0xF9: sp = xy; return 10;

  default:
    // The prefix does not combine with this byte: it is dropped and the byte runs as an
    // unprefixed opcode in the next step. It is charged as a lone prefix so that a run
    // of such bytes still spends the budget.
    PC() = uint16_t(PC() - 1);
    return 4;
  }
}

int SZ80Exec::ExecuteIndexCB(uint16_t xy)
{
  // In this form the displacement comes before the opcode byte, so the address is formed even for
  // register-only forms.
  uint16_t ea = IndexAddr(xy);
  uint8_t op = Fetch();
  int r = op & 7;
  bool isBit = (op & 0xC0) == 0x40;
  if (r == 6)
  {
    // BIT results are not written back; the memory form passes fromMemory, so bits 5 and 3 end up
    // cleared.
    uint8_t result = CBOperation(op, Rd(ea), true);
    if (!isBit)
      Wr(ea, result);
  }
  else
  {
    // A register field other than (HL) works on that register alone, as the plain CB
    // form does; memory is left alone.
    uint8_t result = CBOperation(op, GetR(r), false);
    if (!isBit)
      SetR(r, result);
  }
  // Cycles come from a per-opcode table rather than from a fixed count.
  return Z80Tables::kIndexCBCycles[op];
}
