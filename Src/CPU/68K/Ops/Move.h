#pragma once
// MOVE and MOVEA.

#include "CPU/68K/Core68kEA.h"

namespace M68k
{

template <int S, Ea Src, Ea Dst> inline void Move()
{
  // The source is read completely before the destination's extension words are fetched.
  uint32_t value = ReadSource<S, Src>();
  Operand<S, Dst, true> dst;
  dst.Resolve();
  if constexpr (S == 4 && Dst == Ea::APre)
  {
    WriteMem<2>(dst.Address + 2, value);
    WriteMem<2>(dst.Address, value >> 16);
  }
  else
    dst.Write(value);
  SetLogicFlags<S>(value);
}

template <int S, Ea Src> inline void Movea()
{
  uint32_t value = ReadSource<S, Src>();
  A(RegX()) = SignExtend<S>(value);
}

} // namespace M68k
