#pragma once
// Core-global state and the small helpers every instruction handler shares: register
// access, extension-word fetches, masked bus access, the wide flag form and the
// condition tests.

#include "CPU/68K/68K.h"
#include "CPU/68K/Core68k.h"

#include <cstdint>

using Core68kHandler = void (*)();

extern Core68kContext g_core68k;
extern int32_t g_core68kRemainingCycles;
extern int32_t g_core68kInitialCycles;
extern Core68kHandler Core68kJumpTable[65536];
extern uint8_t Core68kCycleTable[65536];

namespace M68k
{

inline Core68kContext& Ctx() { return g_core68k; }
inline uint32_t& D(unsigned n) { return g_core68k.Registers[n]; }
inline uint32_t& A(unsigned n) { return g_core68k.Registers[8 + n]; }
inline unsigned RegY() { return g_core68k.IR & 7; }
inline unsigned RegX() { return (g_core68k.IR >> 9) & 7; }
inline int32_t& Remaining() { return g_core68kRemainingCycles; }

template <int S> constexpr uint32_t SizeMask() { return S == 1 ? 0xFFu : S == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
template <int S> constexpr int SignShift() { return S * 8 - 8; }

inline uint32_t Fetch16()
{
  uint32_t pc = g_core68k.PC;
  g_core68k.PC = pc + 2;
  return Cpu68kBusRead16(pc & g_core68k.AddressMask) & 0xFFFF;
}

inline uint32_t Fetch32()
{
  uint32_t pc = g_core68k.PC;
  g_core68k.PC = pc + 4;
  return Cpu68kBusRead32(pc & g_core68k.AddressMask);
}

template <int S> inline uint32_t ReadMem(uint32_t address)
{
  address &= g_core68k.AddressMask;
  if constexpr (S == 1)
    return Cpu68kBusRead8(address) & 0xFF;
  else if constexpr (S == 2)
    return Cpu68kBusRead16(address) & 0xFFFF;
  else
    return Cpu68kBusRead32(address);
}

template <int S> inline void WriteMem(uint32_t address, uint32_t value)
{
  address &= g_core68k.AddressMask;
  if constexpr (S == 1)
    Cpu68kBusWrite8(address, value);
  else if constexpr (S == 2)
    Cpu68kBusWrite16(address, value);
  else
    Cpu68kBusWrite32(address, value);
}

// Replaces the low byte, word or all of a register.
template <int S> inline void SetLow(uint32_t& reg, uint32_t value)
{
  if constexpr (S == 4)
    reg = value;
  else
    reg = (reg & ~SizeMask<S>()) | (value & SizeMask<S>());
}

template <int S> inline uint32_t SignExtend(uint32_t value)
{
  if constexpr (S == 1)
    return uint32_t(int32_t(int8_t(value)));
  else if constexpr (S == 2)
    return uint32_t(int32_t(int16_t(value)));
  else
    return value;
}

// N and Z of a result, V and C cleared, X left alone: the logical-result form.
template <int S> inline void SetLogicFlags(uint32_t r)
{
  g_core68k.FlagN = r >> SignShift<S>();
  g_core68k.FlagNotZ = r & SizeMask<S>();
  g_core68k.FlagV = 0;
  g_core68k.FlagC = 0;
}

// r = d + s at size S with every flag; returns r at full width.
template <int S> inline uint32_t AddWithFlags(uint32_t s, uint32_t d, uint32_t x = 0)
{
  Core68kContext& c = g_core68k;
  if constexpr (S == 4)
  {
    uint32_t r = d + s + x;
    c.FlagX = c.FlagC = ((s & d) | (~r & (s | d))) >> 23;
    c.FlagV = ((s ^ r) & (d ^ r)) >> 24;
    c.FlagN = r >> 24;
    c.FlagNotZ = r;
    return r;
  }
  else
  {
    s &= SizeMask<S>();
    d &= SizeMask<S>();
    uint32_t r = d + s + x;
    c.FlagX = c.FlagC = c.FlagN = r >> SignShift<S>();
    c.FlagV = ((s ^ r) & (d ^ r)) >> SignShift<S>();
    c.FlagNotZ = r & SizeMask<S>();
    return r;
  }
}

// r = d - s at size S with N, Z, V and C; X is set too unless it is a compare.
template <int S, bool SetX = true> inline uint32_t SubWithFlags(uint32_t s, uint32_t d, uint32_t x = 0)
{
  Core68kContext& c = g_core68k;
  if constexpr (S == 4)
  {
    uint32_t r = d - s - x;
    c.FlagC = ((s & r) | (~d & (s | r))) >> 23;
    if constexpr (SetX)
      c.FlagX = c.FlagC;
    c.FlagV = ((s ^ d) & (r ^ d)) >> 24;
    c.FlagN = r >> 24;
    c.FlagNotZ = r;
    return r;
  }
  else
  {
    s &= SizeMask<S>();
    d &= SizeMask<S>();
    uint32_t r = d - s - x;
    c.FlagC = c.FlagN = r >> SignShift<S>();
    if constexpr (SetX)
      c.FlagX = c.FlagC;
    c.FlagV = ((s ^ d) & (r ^ d)) >> SignShift<S>();
    c.FlagNotZ = r & SizeMask<S>();
    return r;
  }
}

inline uint32_t XBit() { return (g_core68k.FlagX >> 8) & 1; }

template <unsigned CC> inline bool TestCondition()
{
  const Core68kContext& c = g_core68k;
  if constexpr (CC == 0) return true;
  else if constexpr (CC == 1) return false;
  else if constexpr (CC == 2) return !(c.FlagC & 0x100) && c.FlagNotZ != 0;
  else if constexpr (CC == 3) return (c.FlagC & 0x100) || c.FlagNotZ == 0;
  else if constexpr (CC == 4) return !(c.FlagC & 0x100);
  else if constexpr (CC == 5) return (c.FlagC & 0x100) != 0;
  else if constexpr (CC == 6) return c.FlagNotZ != 0;
  else if constexpr (CC == 7) return c.FlagNotZ == 0;
  else if constexpr (CC == 8) return !(c.FlagV & 0x80);
  else if constexpr (CC == 9) return (c.FlagV & 0x80) != 0;
  else if constexpr (CC == 10) return !(c.FlagN & 0x80);
  else if constexpr (CC == 11) return (c.FlagN & 0x80) != 0;
  else if constexpr (CC == 12) return !((c.FlagN ^ c.FlagV) & 0x80);
  else if constexpr (CC == 13) return ((c.FlagN ^ c.FlagV) & 0x80) != 0;
  else if constexpr (CC == 14) return !((c.FlagN ^ c.FlagV) & 0x80) && c.FlagNotZ != 0;
  else return ((c.FlagN ^ c.FlagV) & 0x80) || c.FlagNotZ == 0;
}

// The condition tests by number, for code that has the condition only at run time.
bool TestConditionCode(unsigned cc);

uint32_t PackSR();
uint32_t PackCCR();
void UnpackCCR(uint32_t value);

} // namespace M68k
