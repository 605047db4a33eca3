/*
 * Implements the 68000 single-bit instructions and TAS on top of the effective-address helpers. A
 * bit number comes either from a data register or from a fetched word; BitOperation turns it into
 * a mask, and ApplyBit sets Z from the old bit and returns the altered value. Register operands
 * are 32 bits wide, while memory operands are one byte, and Resolve must run before both Read and
 * Write.
 */
#pragma once
// BTST, BCHG, BCLR, BSET (bit number in a register or an extension word) and TAS.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

enum class BitOp
{
  Test,
  Change,
  Clear,
  Set
};

template <BitOp Op> inline uint32_t ApplyBit(uint32_t value, uint32_t mask)
{
  // Z reflects the bit before any change: FlagNotZ is nonzero exactly when the bit was 1, so value
  // 0x10 with mask 0x10 leaves Z clear.
  g_core68k.FlagNotZ = value & mask;
  if constexpr (Op == BitOp::Change)
    return value ^ mask;
  else if constexpr (Op == BitOp::Clear)
    return value & ~mask;
  else if constexpr (Op == BitOp::Set)
    return value | mask;
  else
    return value;
}

template <BitOp Op, Ea M> inline void BitOperation(uint32_t bitNumber)
{
  if constexpr (M == Ea::Dn)
  {
    uint32_t& d = D(RegY());
    // The register form wraps the bit number at 32, so bit number 35 selects bit 3.
    uint32_t r = ApplyBit<Op>(d, 1u << (bitNumber & 31));
    if constexpr (Op != BitOp::Test)
      d = r;
  }
  else
  {
    Operand<1, M> op;
    op.Resolve();
    // The memory form wraps the bit number at 8, because the operand is a single byte.
    uint32_t r = ApplyBit<Op>(op.Read(), 1u << (bitNumber & 7));
    if constexpr (Op != BitOp::Test)
      op.Write(r);
  }
}

template <BitOp Op, Ea M> inline void BitDynamic() { BitOperation<Op, M>(D(RegX())); }

// The bit-number word precedes the operand's extension words.
template <BitOp Op, Ea M> inline void BitStatic()
{
  uint32_t bitNumber = Fetch16();
  BitOperation<Op, M>(bitNumber);
}

template <Ea M> inline void Tas()
{
  Core68kContext& c = g_core68k;
  if constexpr (M == Ea::Dn)
  {
    uint32_t& d = D(RegY());
    // Flags come from the original byte, and bit 7 is set only after they are recorded.
    c.FlagNotZ = d & 0xFF;
    c.FlagN = d;
    c.FlagV = 0;
    c.FlagC = 0;
    d |= 0x80;
  }
  else
  {
    Operand<1, M> op;
    op.Resolve();
    uint32_t v = op.Read();
    c.FlagNotZ = v;
    c.FlagN = v;
    c.FlagV = 0;
    c.FlagC = 0;
    op.Write(v | 0x80);
  }
}

} // namespace M68k
