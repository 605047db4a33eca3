/*
 * Implements 68000 program-flow instructions on the shared g_core68k context. Relative branches
 * add a sign-extended displacement to PC, calls push the return address onto A7 through Push32,
 * and returns pop it with Pop16 and Pop32. Not-taken and loop-exit paths subtract extra cycles
 * from Remaining(), and unconditional jumps that land on their own instruction end the slice.
 * Privileged instructions check FlagS first and raise the privilege exception before touching
 * anything else.
 */
#pragma once
// Branches, DBcc, Scc, JMP, JSR, returns, traps, STOP, RESET and NOP.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

inline void Push32(uint32_t value)
{
  uint32_t& sp = A(7);
  // A7 is lowered before the write, so it ends up pointing at the pushed long.
  sp -= 4;
  WriteMem<4>(sp, value);
}

inline uint32_t Pop32()
{
  uint32_t& sp = A(7);
  uint32_t value = ReadMem<4>(sp);
  sp += 4;
  return value;
}

inline uint32_t Pop16()
{
  uint32_t& sp = A(7);
  uint32_t value = ReadMem<2>(sp);
  sp += 2;
  return value;
}

// A branch to itself is an idle loop: give up the rest of the slice.
inline void EndSliceOnSelfBranch()
{
  // PPC holds the address of the current instruction, so equality means the jump targets itself.
  if (g_core68k.PC == g_core68k.PPC)
    Remaining() = 0;
}

template <unsigned CC> inline void BranchByte()
{
  if (TestCondition<CC>())
    g_core68k.PC += uint32_t(int32_t(int8_t(g_core68k.IR)));
  else
    Remaining() -= g_core68k.CyclesBccNotTakenByte;
}

template <unsigned CC> inline void BranchWord()
{
  Core68kContext& c = g_core68k;
  if (TestCondition<CC>())
  {
    // base is read before Fetch16 advances PC, so the displacement is relative to the extension
    // word's address.
    uint32_t base = c.PC;
    c.PC = base + uint32_t(int32_t(int16_t(Fetch16())));
  }
  else
  {
    // When the branch is not taken, PC skips the displacement word that was never fetched.
    c.PC += 2;
    Remaining() -= c.CyclesBccNotTakenWord;
  }
}

inline void BraByte()
{
  g_core68k.PC += uint32_t(int32_t(int8_t(g_core68k.IR)));
  EndSliceOnSelfBranch();
}

inline void BraWord()
{
  Core68kContext& c = g_core68k;
  uint32_t base = c.PC;
  c.PC = base + uint32_t(int32_t(int16_t(Fetch16())));
  EndSliceOnSelfBranch();
}

inline void BsrByte()
{
  Core68kContext& c = g_core68k;
  // The byte form has no extension word, so the pushed return address is PC as it stands.
  Push32(c.PC);
  c.PC += uint32_t(int32_t(int8_t(c.IR)));
}

inline void BsrWord()
{
  Core68kContext& c = g_core68k;
  uint32_t base = c.PC;
  uint32_t target = base + uint32_t(int32_t(int16_t(Fetch16())));
  // The target uses PC from before the fetch, while the pushed return address is PC after it, past
  // the displacement.
  Push32(c.PC);
  c.PC = target;
}

template <unsigned CC> inline void Dbcc()
{
  Core68kContext& c = g_core68k;
  if (TestCondition<CC>())
  {
    // When the condition is true, execution falls through past the displacement word and the
    // counter is left untouched.
    c.PC += 2;
    return;
  }
  uint32_t& d = D(RegY());
  // Only the low word counts down, and wrapping to 0xFFFF ends the loop; for example, 0x00010000
  // becomes 0x0001FFFF and falls through.
  uint32_t counter = (d - 1) & 0xFFFF;
  SetLow<2>(d, counter);
  if (counter == 0xFFFF)
  {
    c.PC += 2;
    Remaining() -= c.CyclesDbccFalseExpire;
  }
  else
  {
    uint32_t base = c.PC;
    c.PC = base + uint32_t(int32_t(int16_t(Fetch16())));
    Remaining() -= c.CyclesDbccFalseNoExpire;
  }
}

template <unsigned CC, Ea M> inline void Scc()
{
  if constexpr (M == Ea::Dn)
  {
    uint32_t& d = D(RegY());
    if (TestCondition<CC>())
    {
      d |= 0xFF;
      // No extra register-true cycles are charged when CC is 0.
      if constexpr (CC != 0)
        Remaining() -= g_core68k.CyclesSccTrueRegister;
    }
    else
      d &= ~0xFFu;
  }
  else
  {
    Operand<1, M> op;
    op.Resolve();
    // The memory form writes 0xFF or 0x00 without reading the operand first.
    op.Write(TestCondition<CC>() ? 0xFF : 0x00);
  }
}

template <Ea M> inline void Jmp()
{
  g_core68k.PC = ControlAddress<M>(RegY());
  EndSliceOnSelfBranch();
}

template <Ea M> inline void Jsr()
{
  uint32_t target = ControlAddress<M>(RegY());
  Push32(g_core68k.PC);
  g_core68k.PC = target;
}

inline void Rts() { g_core68k.PC = Pop32(); }

inline void Rtr()
{
  // Only the low five bits of the popped word reach the condition codes.
  UnpackCCR(Pop16() & 0x1F);
  g_core68k.PC = Pop32();
}

inline void Rte()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  // SR is installed only after both pops, so they use the A7 in effect on entry.
  uint32_t sr = Pop16();
  g_core68k.PC = Pop32();
  Core68kSetSR(sr);
}

// TRAP uses vectors 32 to 47, selected by the opcode's low four bits.
inline void Trap() { Core68kExceptionTrap(32 + (g_core68k.IR & 15)); }

inline void Trapv()
{
  // FlagV holds its set state in bit 7, as the divide code stores 0x80.
  if (g_core68k.FlagV & 0x80)
    Core68kExceptionTrap(7);
}

inline void Stop()
{
  Core68kContext& c = g_core68k;
  if (!c.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  uint32_t sr = Fetch16();
  c.Stopped |= 1;
  Core68kSetSR(sr);
  // Zeroing the remaining cycles ends the slice at once, after Stopped and the new SR are in
  // place.
  Remaining() = 0;
}

inline void Reset()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  // RESET only charges its cycles here.
  Remaining() -= g_core68k.CyclesReset;
}

inline void Nop() {}

} // namespace M68k
