#pragma once
// Effective addressing, fixed per handler at build time: a handler names its mode as a
// template argument and only reads its register numbers from the opcode.

#include "CPU/68K/Core68kState.h"

// Reads of a (d8,Ay,Xn) operand: one brief word at PC, then exactly one bus read.
uint32_t Core68kReadAyIndexed8();
uint32_t Core68kReadAyIndexed16();
uint32_t Core68kReadAyIndexed32();

namespace M68k
{

enum class Ea : int
{
  Dn,
  An,
  AInd,
  APost,
  APre,
  ADisp,
  AIdx,
  AbsW,
  AbsL,
  PCDisp,
  PCIdx,
  Imm,
  APost7, // byte (A7)+: steps by 2
  APre7   // byte -(A7): steps by 2
};

constexpr bool IsMemory(Ea m) { return m != Ea::Dn && m != Ea::An && m != Ea::Imm; }

// Base + index + 8-bit displacement from a brief extension word already fetched.
inline uint32_t IndexedAddress(uint32_t base, uint32_t ext)
{
  uint32_t index = g_core68k.Registers[(ext >> 12) & 15];
  if (!(ext & 0x800))
    index = uint32_t(int32_t(int16_t(index)));
  return base + index + uint32_t(int32_t(int8_t(ext)));
}

// The unmasked address of a control-mode operand (LEA, PEA, JMP, JSR, MOVEM).
template <Ea M> inline uint32_t ControlAddress(unsigned reg)
{
  if constexpr (M == Ea::AInd)
    return A(reg);
  else if constexpr (M == Ea::ADisp)
  {
    uint32_t base = A(reg);
    return base + uint32_t(int32_t(int16_t(Fetch16())));
  }
  else if constexpr (M == Ea::AIdx)
  {
    uint32_t ext = Fetch16();
    return IndexedAddress(A(reg), ext);
  }
  else if constexpr (M == Ea::AbsW)
    return uint32_t(int32_t(int16_t(Fetch16())));
  else if constexpr (M == Ea::AbsL)
    return Fetch32();
  else if constexpr (M == Ea::PCDisp)
  {
    uint32_t base = g_core68k.PC;
    return base + uint32_t(int32_t(int16_t(Fetch16())));
  }
  else if constexpr (M == Ea::PCIdx)
  {
    uint32_t base = g_core68k.PC;
    uint32_t ext = Fetch16();
    return IndexedAddress(base, ext);
  }
  else
  {
    static_assert(M == Ea::AInd, "not a control mode");
    return 0;
  }
}

// One operand of size S whose register field is bits 2-0 (X false) or 11-9 (X true).
// Resolve fetches the extension words and applies the register update once; Read and
// Write then reach the same place.
template <int S, Ea M, bool X = false> struct Operand
{
  uint32_t Address = 0; // the address, or the immediate value
  unsigned Reg = 0;

  void Resolve()
  {
    if constexpr (M == Ea::APost7 || M == Ea::APre7)
      Reg = 7;
    else
      Reg = X ? RegX() : RegY();
    if constexpr (M == Ea::Dn || M == Ea::An)
      return;
    else if constexpr (M == Ea::AInd)
      Address = A(Reg);
    else if constexpr (M == Ea::APost)
    {
      Address = A(Reg);
      A(Reg) = Address + S;
    }
    else if constexpr (M == Ea::APost7)
    {
      Address = A(7);
      A(7) = Address + (S == 1 ? 2 : S);
    }
    else if constexpr (M == Ea::APre)
      Address = A(Reg) -= S;
    else if constexpr (M == Ea::APre7)
      Address = A(7) -= (S == 1 ? 2 : S);
    else if constexpr (M == Ea::Imm)
    {
      if constexpr (S == 4)
        Address = Fetch32();
      else
        Address = Fetch16() & SizeMask<S>();
    }
    else
      Address = ControlAddress<M>(Reg);
  }

  uint32_t Read() const
  {
    if constexpr (M == Ea::Dn)
      return D(Reg) & SizeMask<S>();
    else if constexpr (M == Ea::An)
      return A(Reg) & SizeMask<S>();
    else if constexpr (M == Ea::Imm)
      return Address;
    else
      return ReadMem<S>(Address);
  }

  void Write(uint32_t value) const
  {
    if constexpr (M == Ea::Dn)
      SetLow<S>(D(Reg), value);
    else if constexpr (M == Ea::An)
      A(Reg) = value;
    else
    {
      static_assert(M != Ea::Imm, "immediate is not writable");
      WriteMem<S>(Address, value);
    }
  }
};

// Resolves and reads a source operand in one step; the (d8,An,Xn) reads go through the
// shared indexed-read operations.
template <int S, Ea M, bool X = false> inline uint32_t ReadSource()
{
  if constexpr (M == Ea::AIdx && !X)
  {
    if constexpr (S == 1)
      return Core68kReadAyIndexed8();
    else if constexpr (S == 2)
      return Core68kReadAyIndexed16();
    else
      return Core68kReadAyIndexed32();
  }
  else
  {
    Operand<S, M, X> op;
    op.Resolve();
    return op.Read();
  }
}

} // namespace M68k
