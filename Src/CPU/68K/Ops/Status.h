#pragma once
// ANDI, ORI and EORI to CCR and SR; MOVE from SR, to CCR, to SR; MOVE USP.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

enum class LogicOp
{
  And,
  Or,
  Eor
};

template <LogicOp Op> inline uint32_t ApplyLogic(uint32_t a, uint32_t b)
{
  if constexpr (Op == LogicOp::And)
    return a & b;
  else if constexpr (Op == LogicOp::Or)
    return a | b;
  else
    return a ^ b;
}

template <LogicOp Op> inline void LogicToCcr()
{
  uint32_t imm = Fetch16();
  UnpackCCR(ApplyLogic<Op>(PackCCR(), imm) & 0x1F);
}

// Privileged: in user state the immediate is not consumed.
template <LogicOp Op> inline void LogicToSr()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  uint32_t imm = Fetch16();
  Core68kSetSR(ApplyLogic<Op>(PackSR(), imm) & 0xFFFF);
}

// Never privileged on this model; the memory forms write without reading first.
template <Ea M> inline void MoveFromSr()
{
  Operand<2, M> op;
  op.Resolve();
  op.Write(PackSR());
}

template <Ea M> inline void MoveToCcr() { UnpackCCR(ReadSource<2, M>() & 0x1F); }

// The privilege check comes before any extension word or register update.
template <Ea M> inline void MoveToSr()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  Core68kSetSR(ReadSource<2, M>());
}

inline void MoveToUsp()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  g_core68k.SPBank[0] = A(RegY());
}

inline void MoveFromUsp()
{
  if (!g_core68k.FlagS)
  {
    Core68kExceptionPrivilege();
    return;
  }
  A(RegY()) = g_core68k.SPBank[0];
}

} // namespace M68k
