/*
 * Implements the integer ALU handlers as templates over operation, size and addressing mode, each
 * working on the live context. Operands come through Operand or ReadSource, and flags through
 * AddWithFlags, SubWithFlags and SetLogicFlags, which write the unpacked condition words. The
 * compare forms take the subtract path without setting X and without writing back. The extended
 * forms carry X in and can only clear Z. CHK raises vector 6 through Core68kExceptionTrap.
 */
#pragma once
// ADD, SUB, AND, OR, EOR, CMP and their address, immediate, quick and extended forms;
// NEG, NEGX, NOT, CLR, TST, EXT and CHK.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

enum class Alu
{
  Add,
  Sub,
  And,
  Or,
  Eor,
  Cmp
};

// Returns the full-width result; callers keep the low S bytes through SetLow or the sized write.
template <Alu Op, int S> inline uint32_t Combine(uint32_t s, uint32_t d)
{
  if constexpr (Op == Alu::Add)
    return AddWithFlags<S>(s, d);
  else if constexpr (Op == Alu::Sub)
    return SubWithFlags<S>(s, d);
  else if constexpr (Op == Alu::Cmp)
    return SubWithFlags<S, false>(s, d);
  else
  {
    uint32_t r = Op == Alu::And ? (s & d) : Op == Alu::Or ? (s | d) : (s ^ d);
    SetLogicFlags<S>(r);
    return r;
  }
}

// <ea>,Dn
template <Alu Op, int S, Ea M> inline void AluToRegister()
{
  uint32_t s = ReadSource<S, M>();
  uint32_t& d = D(RegX());
  uint32_t r = Combine<Op, S>(s, d);
  if constexpr (Op != Alu::Cmp)
    SetLow<S>(d, r);
}

// Dn,<ea>
template <Alu Op, int S, Ea M> inline void AluToOperand()
{
  uint32_t s = D(RegX());
  Operand<S, M> op;
  op.Resolve();
  // Resolving once makes the read and the write reach the same address and steps (An)+ or -(An)
  // only once.
  op.Write(Combine<Op, S>(s, op.Read()));
}

// #imm,<ea>: the immediate comes before the operand's own extension words.
template <Alu Op, int S, Ea M> inline void AluImmediate()
{
  uint32_t imm = S == 4 ? Fetch32() : (Fetch16() & SizeMask<S>());
  Operand<S, M> op;
  op.Resolve();
  uint32_t r = Combine<Op, S>(imm, op.Read());
  if constexpr (Op != Alu::Cmp)
    op.Write(r);
}

template <bool Subtract, int S, Ea M> inline void AddressArith()
{
  // Word sources are sign-extended and no flags change: ADDA.W of 0xFFFF subtracts 1 from An.
  uint32_t s = SignExtend<S>(ReadSource<S, M>());
  uint32_t& a = A(RegX());
  a = Subtract ? a - s : a + s;
}

template <int S, Ea M> inline void CompareAddress()
{
  uint32_t s = SignExtend<S>(ReadSource<S, M>());
  SubWithFlags<4, false>(s, A(RegX()));
}

// Fields 1 to 7 are used as they are, and 0 gives 8: ((0 - 1) & 7) + 1.
inline uint32_t QuickValue() { return ((RegX() - 1) & 7) + 1; }

template <bool Subtract, int S, Ea M> inline void Quick()
{
  uint32_t q = QuickValue();
  Operand<S, M> op;
  op.Resolve();
  uint32_t d = op.Read();
  op.Write(Subtract ? SubWithFlags<S>(q, d) : AddWithFlags<S>(q, d));
}

// Word and long alike: all 32 bits of An, no flags.
template <bool Subtract> inline void QuickAddress()
{
  uint32_t q = QuickValue();
  uint32_t& a = A(RegY());
  a = Subtract ? a - q : a + q;
}

// ADDX and SUBX: Z can only be cleared.
template <bool Subtract, int S> inline uint32_t Extended(uint32_t s, uint32_t d)
{
  // The old FlagNotZ is ORed back, so Z stays set only if it was already set and this result is
  // zero too.
  uint32_t notZ = g_core68k.FlagNotZ;
  uint32_t r = Subtract ? SubWithFlags<S>(s, d, XBit()) : AddWithFlags<S>(s, d, XBit());
  g_core68k.FlagNotZ |= notZ;
  return r;
}

template <bool Subtract, int S> inline void ExtendedRegister()
{
  uint32_t s = D(RegY());
  uint32_t& d = D(RegX());
  SetLow<S>(d, Extended<Subtract, S>(s, d));
}

template <bool Subtract, int S, Ea Src, Ea Dst> inline void ExtendedMemory()
{
  Operand<S, Src> src;
  src.Resolve();
  uint32_t s = src.Read();
  Operand<S, Dst, true> dst;
  dst.Resolve();
  dst.Write(Extended<Subtract, S>(s, dst.Read()));
}

template <int S, Ea Src, Ea Dst> inline void Cmpm()
{
  Operand<S, Src> src;
  src.Resolve();
  uint32_t s = src.Read();
  Operand<S, Dst, true> dst;
  dst.Resolve();
  SubWithFlags<S, false>(s, dst.Read());
}

template <int S, Ea M> inline void Neg()
{
  Operand<S, M> op;
  op.Resolve();
  // NEG computes 0 - operand, so a byte of 0x01 gives 0xFF with C and X set.
  op.Write(SubWithFlags<S>(op.Read(), 0));
}

template <int S, Ea M> inline void Negx()
{
  Operand<S, M> op;
  op.Resolve();
  op.Write(Extended<true, S>(op.Read(), 0));
}

template <int S, Ea M> inline void Not()
{
  Operand<S, M> op;
  op.Resolve();
  uint32_t r = ~op.Read();
  SetLogicFlags<S>(r);
  op.Write(r);
}

// The memory forms write without reading first.
template <int S, Ea M> inline void Clr()
{
  Operand<S, M> op;
  op.Resolve();
  op.Write(0);
  SetLogicFlags<S>(0);
}

template <int S, Ea M> inline void Tst() { SetLogicFlags<S>(ReadSource<S, M>()); }

inline void ExtWord()
{
  uint32_t& d = D(RegY());
  // The byte is sign-extended into the low word and the upper word is kept: 0x12340080 becomes
  // 0x1234FF80.
  uint32_t r = SignExtend<1>(d) & 0xFFFF;
  SetLow<2>(d, r);
  SetLogicFlags<2>(r);
}

inline void ExtLong()
{
  uint32_t& d = D(RegY());
  d = SignExtend<2>(d);
  SetLogicFlags<4>(d);
}

template <Ea M> inline void Chk()
{
  // A D word of 5 with bound 3 traps with N clear, and -1 traps with N set; N is left alone when
  // the value is in range.
  int32_t bound = int16_t(ReadSource<2, M>());
  uint32_t low = D(RegX()) & 0xFFFF;
  int32_t value = int16_t(low);
  Core68kContext& c = g_core68k;
  c.FlagNotZ = low;
  c.FlagV = 0;
  c.FlagC = 0;
  if (value < 0 || value > bound)
  {
    c.FlagN = value < 0 ? 0x80 : 0;
    Core68kExceptionTrap(6);
  }
}

} // namespace M68k
