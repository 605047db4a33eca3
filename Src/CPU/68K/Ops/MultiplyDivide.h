/*
 * Implements 68000 multiply, divide and packed-BCD arithmetic. MULU and MULS multiply two 16-bit
 * values into all 32 bits of Dn. DIVU and DIVS divide the 32-bit Dn by a 16-bit source, placing
 * the remainder in the high word and the quotient in the low word; when the quotient overflows,
 * they only set V. DecimalAdd and DecimalSubtract produce one BCD byte with X as carry-in and are
 * shared by the register and memory forms of ABCD and SBCD.
 */
#pragma once
// MULU, MULS, DIVU, DIVS, ABCD, SBCD and NBCD.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

template <bool Signed, Ea M> inline void Multiply()
{
  uint32_t s = ReadSource<2, M>();
  uint32_t& d = D(RegX());
  uint32_t p;
  if constexpr (Signed)
    p = uint32_t(int32_t(int16_t(s)) * int32_t(int16_t(d)));
  else
    p = (s & 0xFFFF) * (d & 0xFFFF);
  d = p;
  SetLogicFlags<4>(p);
}

template <Ea M> inline void DivideUnsigned()
{
  uint32_t s = ReadSource<2, M>() & 0xFFFF;
  if (s == 0)
  {
    // Division by zero raises vector 5 and leaves Dn and the flags unchanged.
    Core68kExceptionTrap(5);
    return;
  }
  uint32_t& d = D(RegX());
  uint32_t q = d / s;
  uint32_t m = d % s;
  // When the quotient needs more than 16 bits, as with 0x20000 / 1, only V is set and Dn keeps its
  // value.
  if (q > 0xFFFF)
  {
    g_core68k.FlagV = 0x80;
    return;
  }
  d = (m << 16) | q;
  SetLogicFlags<2>(q);
}

template <Ea M> inline void DivideSigned()
{
  int32_t s = int16_t(ReadSource<2, M>());
  if (s == 0)
  {
    Core68kExceptionTrap(5);
    return;
  }
  uint32_t& d = D(RegX());
  Core68kContext& c = g_core68k;
  // INT32_MIN / -1 has no host result; its 68000 result is fixed here instead.
  if (d == 0x80000000u && s == -1)
  {
    d = 0;
    c.FlagN = 0;
    c.FlagNotZ = 0;
    c.FlagV = 0;
    c.FlagC = 0;
    return;
  }
  int32_t dividend = int32_t(d);
  int32_t q = dividend / s;
  int32_t m = dividend % s;
  if (q < -32768 || q > 32767)
  {
    c.FlagV = 0x80;
    return;
  }
  // The remainder keeps the dividend's sign: -7 / 2 gives q = -3 and m = -1, so Dn becomes
  // 0xFFFFFFFD.
  d = (uint32_t(m) << 16) | (uint32_t(q) & 0xFFFF);
  // N is taken from bits 8 and up of q, which puts the quotient's bit 15 at bit 7.
  c.FlagN = uint32_t(q >> 8);
  c.FlagNotZ = uint32_t(q);
  c.FlagV = 0;
  c.FlagC = 0;
}

inline uint32_t DecimalAdd(uint32_t s, uint32_t d)
{
  Core68kContext& c = g_core68k;
  int32_t x = int32_t(XBit());
  int32_t si = int32_t(s & 0xFF), di = int32_t(d & 0xFF);
  int32_t lo = (si & 0x0F) + (di & 0x0F) + x;
  // A low-digit sum above 9 adds 6: 0x19 + 0x05 gives lo = 14 and r = 0x1E + 6 = 0x24.
  int32_t r = si + di + x + (lo > 9 ? 6 : 0);
  if (r > 0x99)
  {
    c.FlagC = c.FlagX = 0x100;
    r -= 0xA0;
  }
  else
    c.FlagC = c.FlagX = 0;
  c.FlagV = uint32_t(~lo & r);
  c.FlagN = uint32_t(r);
  // Z is only ever cleared here, never set, so across a chain of bytes it stays set only if every
  // byte was zero.
  c.FlagNotZ |= uint32_t(r) & 0xFF;
  return uint32_t(r) & 0xFF;
}

inline uint32_t DecimalSubtract(uint32_t s, uint32_t d)
{
  Core68kContext& c = g_core68k;
  int32_t x = int32_t(XBit());
  int32_t si = int32_t(s & 0xFF), di = int32_t(d & 0xFF);
  int32_t lo = (di & 0x0F) - (si & 0x0F) - x;
  // A negative low digit looks huge as unsigned and takes the 6 adjustment.
  int32_t lo2 = uint32_t(lo) > 9 ? lo - 6 : lo;
  int32_t r = (di & 0xF0) - (si & 0xF0) + lo2;
  // A negative r looks larger than 0x99 as unsigned, which signals a borrow: 0xA0 is added back
  // and C and X are set.
  if (uint32_t(r) > 0x99)
  {
    c.FlagC = c.FlagX = 0x100;
    r += 0xA0;
  }
  else
    c.FlagC = c.FlagX = 0;
  c.FlagV = uint32_t(~lo & r) & 0xFF;
  c.FlagN = uint32_t(r) & 0xFF;
  c.FlagNotZ |= uint32_t(r) & 0xFF;
  return uint32_t(r) & 0xFF;
}

template <bool Subtract> inline void DecimalRegister()
{
  uint32_t s = D(RegY());
  uint32_t& d = D(RegX());
  SetLow<1>(d, Subtract ? DecimalSubtract(s, d) : DecimalAdd(s, d));
}

template <bool Subtract, Ea Src, Ea Dst> inline void DecimalMemory()
{
  Operand<1, Src> src;
  src.Resolve();
  uint32_t s = src.Read();
  Operand<1, Dst, true> dst;
  dst.Resolve();
  uint32_t d = dst.Read();
  dst.Write(Subtract ? DecimalSubtract(s, d) : DecimalAdd(s, d));
}

template <Ea M> inline void Nbcd()
{
  Core68kContext& c = g_core68k;
  Operand<1, M> op;
  op.Resolve();
  uint32_t d = op.Read();
  uint32_t r = (0x9A - d - XBit()) & 0xFF;
  // A result of 0x9A means d + X was 0, so the operand is not written, C and X are cleared, and Z
  // is left as it was.
  if (r == 0x9A)
  {
    c.FlagV = 0;
    c.FlagC = c.FlagX = 0;
    c.FlagN = 0x9A;
    return;
  }
  // A low digit of 0xA carries into the tens digit: d = 0x10 gives 0x8A, which becomes 0x90.
  uint32_t r2 = (r & 0x0F) == 0x0A ? (r & 0xF0) + 0x10 : r;
  c.FlagV = r2 & ~r & 0xFF;
  op.Write(r2 & 0xFF);
  c.FlagNotZ |= r2 & 0xFF;
  c.FlagN = r2 & 0xFF;
  c.FlagC = c.FlagX = 0x100;
}

} // namespace M68k
