/*
 * Implements every 68000 shift and rotate through one templated Shift routine. Shift takes a value
 * already masked to 1, 2 or 4 bytes and a count of 0 to 63, returns the result and sets N, Z, V
 * and C, and also X for every type except plain rotates. ShiftRegister takes the count from the
 * opcode or from Dn and charges cycles per bit. ShiftMemory always shifts a word by one.
 * MakeHighMask tables supply the ASR sign fill and the ASL overflow test.
 */
#pragma once
// ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR, register and memory forms. Every count
// takes a fixed number of host operations: saturated counts first, then single shifts.

#include "CPU/68K/Core68kEA.h"

#include <array>

namespace M68k
{

// Entry n has the top min(n, Width) bits set: for Width 8, n = 3 gives 0xE0, and any n of 8 or
// more gives 0xFF.
template <int Width> constexpr std::array<uint32_t, 65> MakeHighMask()
{
  std::array<uint32_t, 65> table{};
  for (int n = 0; n <= 64; ++n)
  {
    int bits = n < Width ? n : Width;
    // 64-bit arithmetic keeps the 1 << 32 shift defined for Width 32.
    uint64_t all = (uint64_t(1) << Width) - 1;
    uint64_t low = (uint64_t(1) << (Width - bits)) - 1;
    table[size_t(n)] = uint32_t(all & ~low);
  }
  return table;
}

} // namespace M68k

// High-bit masks by count: the sign fill of ASR and the overflow test of ASL.
inline constexpr std::array<uint32_t, 65> Core68kHighMask8 = M68k::MakeHighMask<8>();
inline constexpr std::array<uint32_t, 65> Core68kHighMask16 = M68k::MakeHighMask<16>();
inline constexpr std::array<uint32_t, 65> Core68kHighMask32 = M68k::MakeHighMask<32>();

namespace M68k
{

enum class ShiftType
{
  Arithmetic,
  Logical,
  RotateExtend,
  Rotate
};

template <int S> inline uint32_t HighMask(uint32_t n)
{
  if constexpr (S == 1)
    return Core68kHighMask8[n];
  else if constexpr (S == 2)
    return Core68kHighMask16[n];
  else
    return Core68kHighMask32[n];
}

// Shifts s (already masked to the size) by count and sets the flags; returns the result.
template <ShiftType T, bool Left, int S> inline uint32_t Shift(uint32_t s, uint32_t count)
{
  constexpr uint32_t w = S * 8;
  constexpr uint32_t mask = SizeMask<S>();
  constexpr uint32_t top = w - 1;
  Core68kContext& c = g_core68k;
  uint32_t r;
  uint32_t carry; // 0 or 1
  c.FlagV = 0;
  if (count == 0)
  {
    r = s;
    // A zero count returns the value unchanged; C copies X for the extended rotates and is cleared
    // otherwise, and X is left alone.
    carry = T == ShiftType::RotateExtend ? XBit() : 0;
  }
  else if constexpr (T == ShiftType::Arithmetic && Left)
  {
    if (count < w)
    {
      r = uint32_t(uint64_t(s) << count) & mask;
      // C is the last bit shifted out, bit w - count. V is set when the top count + 1 bits are
      // mixed: byte 0x40 shifted by 1 checks 0x40 against 0xC0, so V is set.
      carry = (s >> (w - count)) & 1;
      uint32_t hm = HighMask<S>(count + 1);
      uint32_t top_bits = s & hm;
      c.FlagV = (top_bits != 0 && top_bits != hm) ? 0x80 : 0;
    }
    else
    {
      r = 0;
      // A count equal to the width shifts out bit 0 last; longer counts shift out zero, and any
      // nonzero s changes sign along the way.
      carry = count == w ? (s & 1) : 0;
      c.FlagV = s != 0 ? 0x80 : 0;
    }
    c.FlagX = carry << 8;
  }
  else if constexpr (T == ShiftType::Arithmetic)
  {
    bool negative = (s >> top) & 1;
    if (count < w)
    {
      r = s >> count;
      // Vacated top bits take the sign: byte 0x80 shifted right by 2 gives 0x20 | 0xC0 = 0xE0.
      if (negative)
        r |= HighMask<S>(count);
      carry = (s >> (count - 1)) & 1;
    }
    else
    {
      r = negative ? mask : 0;
      carry = negative;
    }
    c.FlagX = carry << 8;
  }
  else if constexpr (T == ShiftType::Logical)
  {
    // Counts up to w go through a 64-bit shift, so a count of exactly w yields zero with the last
    // bit as carry; longer counts clear both.
    if (count <= w)
    {
      if constexpr (Left)
      {
        r = uint32_t(uint64_t(s) << count) & mask;
        carry = (s >> (w - count)) & 1;
      }
      else
      {
        r = uint32_t(uint64_t(s) >> count);
        carry = (s >> (count - 1)) & 1;
      }
    }
    else
    {
      r = 0;
      carry = 0;
    }
    c.FlagX = carry << 8;
  }
  else if constexpr (T == ShiftType::Rotate)
  {
    uint32_t amount = count % w;
    // A multiple of the width leaves the value unchanged, but C still takes the bit that rotated
    // last.
    if (amount == 0)
    {
      r = s;
      carry = Left ? (s & 1) : ((s >> top) & 1);
    }
    else if constexpr (Left)
    {
      r = ((s << amount) | (s >> (w - amount))) & mask;
      carry = r & 1;
    }
    else
    {
      r = ((s >> amount) | (s << (w - amount))) & mask;
      carry = (r >> top) & 1;
    }
  }
  else
  {
    // X sits above the top bit, making a (w + 1)-bit value, so a byte rotated through X by 9 comes
    // back unchanged.
    uint32_t amount = count % (w + 1);
    constexpr uint64_t wide = (uint64_t(1) << (w + 1)) - 1;
    uint64_t v = uint64_t(s) | (uint64_t(XBit()) << w);
    uint64_t rotated;
    if constexpr (Left)
      rotated = ((v << amount) | (v >> (w + 1 - amount))) & wide;
    else
      rotated = ((v >> amount) | (v << (w + 1 - amount))) & wide;
    r = uint32_t(rotated) & mask;
    carry = uint32_t(rotated >> w) & 1;
    c.FlagX = carry << 8;
  }
  c.FlagC = carry << 8;
  c.FlagN = r >> SignShift<S>();
  c.FlagNotZ = r;
  return r;
}

// The immediate count field: 1-7, with 0 meaning 8.
inline uint32_t QuickCount() { return ((RegX() - 1) & 7) + 1; }

template <ShiftType T, bool Left, int S, bool CountInRegister> inline void ShiftRegister()
{
  uint32_t count;
  if constexpr (CountInRegister)
  {
    // The register count uses six bits, 0 to 63, and each nonzero count costs count << CyclesShift
    // cycles.
    count = D(RegX()) & 63;
    if (count != 0)
      Remaining() -= int32_t(count << g_core68k.CyclesShift);
  }
  else
    count = QuickCount();
  uint32_t& d = D(RegY());
  // Only the sized part is shifted, and SetLow leaves the upper bits of Dn intact.
  SetLow<S>(d, Shift<T, Left, S>(d & SizeMask<S>(), count));
}

template <ShiftType T, bool Left, Ea M> inline void ShiftMemory()
{
  Operand<2, M> op;
  op.Resolve();
  uint32_t s = op.Read();
  uint32_t r = Shift<T, Left, 2>(s, 1);
  // The flags belong after the write, should the write run the core further.
  Core68kContext& c = g_core68k;
  const uint32_t x = c.FlagX, n = c.FlagN, notZ = c.FlagNotZ, v = c.FlagV, carry = c.FlagC;
  op.Write(r);
  c.FlagX = x;
  c.FlagN = n;
  c.FlagNotZ = notZ;
  c.FlagV = v;
  c.FlagC = carry;
}

} // namespace M68k
