/*
 * Implements 68000 moves of register groups, MOVEP, MOVEQ, address loads, EXG, SWAP and stack
 * frames. MOVEM walks a 16-bit mask over the Registers array, where D0-D7 sit at 0-7 and A0-A7 at
 * 8-15, moving one word or long per set bit, and then charges cycles through ChargeMovem. LINK and
 * UNLK build and tear down frames on A7 using Push32 from Control.h.
 */
#pragma once
// MOVEM, MOVEP, MOVEQ, LEA, PEA, EXG, SWAP, LINK and UNLK.

#include "CPU/68K/Ops/Control.h"

namespace M68k
{

template <int S> inline void ChargeMovem(uint32_t count)
{
  int32_t shift = S == 2 ? g_core68k.CyclesMovemWord : g_core68k.CyclesMovemLong;
  // The per-register costs are shift amounts, so three registers with a shift of 2 cost 12 cycles.
  Remaining() -= int32_t(count << shift);
}

template <int S, Ea M> inline void MovemToMemory()
{
  uint32_t mask = Fetch16();
  unsigned reg = RegY();
  uint32_t count = 0;
  if constexpr (M == Ea::APre)
  {
    // Reversed mask: bit 0 is A7, bit 15 is D0; An keeps its old value until the end.
    uint32_t address = A(reg);
    for (unsigned i = 0; i < 16; ++i)
    {
      if (!(mask & (1u << i)))
        continue;
      // Bit i stores Registers[15 - i], so the walk runs downward from A7 and D0 ends up at the
      // lowest address.
      uint32_t value = g_core68k.Registers[15 - i];
      if constexpr (S == 2)
      {
        address -= 2;
        WriteMem<2>(address, value);
      }
      else
      {
        // A long is stored as two words: the low half goes to the higher address first, then the
        // high half below it.
        WriteMem<2>(address - 2, value);
        WriteMem<2>(address - 4, value >> 16);
        address -= 4;
      }
      ++count;
    }
    // An is written back only after the loop, so if An is in the mask, its value from before the
    // instruction is stored.
    A(reg) = address;
  }
  else
  {
    uint32_t address = ControlAddress<M>(reg);
    for (unsigned i = 0; i < 16; ++i)
    {
      if (!(mask & (1u << i)))
        continue;
      // Control modes store upward from the computed address, starting with D0.
      WriteMem<S>(address, g_core68k.Registers[i]);
      address += S;
      ++count;
    }
  }
  ChargeMovem<S>(count);
}

template <int S, Ea M> inline void MovemToRegisters()
{
  uint32_t mask = Fetch16();
  unsigned reg = RegY();
  uint32_t address;
  if constexpr (M == Ea::APost)
    address = A(reg);
  else
    address = ControlAddress<M>(reg);
  uint32_t count = 0;
  for (unsigned i = 0; i < 16; ++i)
  {
    if (!(mask & (1u << i)))
      continue;
    // Word loads are sign-extended to all 32 bits, in data registers as well as address registers.
    g_core68k.Registers[i] = SignExtend<S>(ReadMem<S>(address));
    address += S;
    ++count;
  }
  if constexpr (M == Ea::APost)
    A(reg) = address;
  ChargeMovem<S>(count);
}

// Opmode: bit 1 register to memory, bit 0 long.
template <bool ToMemory, int S> inline void Movep()
{
  uint32_t base = A(RegY());
  uint32_t address = base + uint32_t(int32_t(int16_t(Fetch16())));
  uint32_t& d = D(RegX());
  if constexpr (ToMemory)
  {
    for (int i = S - 1; i >= 0; --i)
    {
      // Bytes go out high first to every second address, so a long at 0x100 uses 0x100, 0x102,
      // 0x104 and 0x106.
      WriteMem<1>(address, d >> (8 * i));
      address += 2;
    }
  }
  else
  {
    uint32_t value = 0;
    for (int i = 0; i < S; ++i)
    {
      value = (value << 8) | ReadMem<1>(address);
      address += 2;
    }
    // The word form replaces only the low 16 bits of Dn.
    SetLow<S>(d, value);
  }
}

inline void Moveq()
{
  // The opcode's low byte is sign-extended to 32 bits, so 0xFF gives 0xFFFFFFFF.
  uint32_t value = uint32_t(int32_t(int8_t(g_core68k.IR)));
  D(RegX()) = value;
  SetLogicFlags<4>(value);
}

template <Ea M> inline void Lea() { A(RegX()) = ControlAddress<M>(RegY()); }

template <Ea M> inline void Pea() { Push32(ControlAddress<M>(RegY())); }

// Opmode 01000 data/data, 01001 address/address, 10001 data/address.
template <unsigned First, unsigned Second> inline void Exg()
{
  // First and Second are bank offsets into Registers: 0 selects the data registers and 8 the
  // address registers.
  uint32_t& x = g_core68k.Registers[First + RegX()];
  uint32_t& y = g_core68k.Registers[Second + RegY()];
  uint32_t t = x;
  x = y;
  y = t;
}

inline void Swap()
{
  uint32_t& d = D(RegY());
  d = (d >> 16) | (d << 16);
  SetLogicFlags<4>(d);
}

template <bool StackPointer> inline void Link()
{
  uint32_t& sp = A(7);
  if constexpr (StackPointer)
  {
    sp -= 4;
    // A7's value is stored after the decrement, so the saved link is the new stack address.
    WriteMem<4>(sp, sp);
  }
  else
  {
    uint32_t& a = A(RegY());
    Push32(a);
    a = sp;
  }
  // A negative displacement reserves frame space; for example, -8 lowers A7 by 8 more.
  sp += uint32_t(int32_t(int16_t(Fetch16())));
}

template <bool StackPointer> inline void Unlk()
{
  uint32_t& sp = A(7);
  if constexpr (StackPointer)
    sp = ReadMem<4>(sp);
  else
  {
    uint32_t& a = A(RegY());
    uint32_t frame = a;
    // A7 moves past the saved long at the frame address, and An reloads that saved long.
    sp = frame + 4;
    a = ReadMem<4>(frame);
  }
}

} // namespace M68k
