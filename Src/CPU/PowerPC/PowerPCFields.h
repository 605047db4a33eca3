/*
 * Decodes register, immediate and flag fields from a 32-bit instruction word and provides helpers
 * that the handler files share. The helpers set CR0 from a result, read or write single CR bits,
 * form the (rA|0) base, and route stores through the bus. Every store first calls the effect hook,
 * and RAM stores below 0x800000 also call the JIT hook. All state lives in the global g_ppc
 * registers and g_ppcBus.
 */
#pragma once
// Instruction fields by bit position (bit 0 the least significant) and the helpers that
// the handlers share.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPCState.h"

#include <cstdint>

namespace PPCField
{
  constexpr uint32_t RD(uint32_t w) { return (w >> 21) & 31; }
  constexpr uint32_t RS(uint32_t w) { return (w >> 21) & 31; }
  constexpr uint32_t RA(uint32_t w) { return (w >> 16) & 31; }
  constexpr uint32_t RB(uint32_t w) { return (w >> 11) & 31; }
  constexpr uint32_t RC(uint32_t w) { return (w >> 6) & 31; }
  constexpr uint32_t SH(uint32_t w) { return (w >> 11) & 31; }
  constexpr uint32_t CRFD(uint32_t w) { return (w >> 23) & 7; }
  constexpr uint32_t CRFS(uint32_t w) { return (w >> 18) & 7; }
  constexpr uint32_t UIMM(uint32_t w) { return w & 0xFFFF; }
  // Sign-extends the low 16 bits: 0x8000 becomes 0xFFFF8000, and 0x7FFF stays 0x00007FFF.
  constexpr uint32_t SIMM(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }
  constexpr bool OE(uint32_t w) { return (w & 0x400) != 0; }
  constexpr bool Rc(uint32_t w) { return (w & 1) != 0; }
}

inline void PowerPCSetCR0(uint32_t result)
{
  int32_t s = static_cast<int32_t>(result);
  // Each CR field is one byte whose low nibble is LT=8, GT=4 or EQ=2, plus XER bit 31 (SO) in bit
  // 0. The test is signed, so 0x80000000 sets LT.
  uint8_t field = s < 0 ? 8 : (s > 0 ? 4 : 2);
  g_ppc.CR[0] = static_cast<uint8_t>(field | (g_ppc.XER >> 31));
}

// (rA|0)
inline uint32_t PowerPCBaseOrZero(uint32_t w)
{
  uint32_t ra = PPCField::RA(w);
  return ra ? g_ppc.GPR[ra] : 0;
}

inline uint32_t PowerPCGetCRBit(uint32_t bit)
{
  // CR bits count from the top of field 0. For bit 6, field 6>>2 is 1 and the shift 3-2 is 1,
  // which selects value 2 of CR[1].
  return (g_ppc.CR[bit >> 2] >> (3 - (bit & 3))) & 1;
}

inline void PowerPCSetCRBit(uint32_t bit, uint32_t value)
{
  // Maps bit&3 values 0..3 to 8, 4, 2, 1 within the field's nibble.
  uint8_t mask = static_cast<uint8_t>(8 >> (bit & 3));
  if (value)
    g_ppc.CR[bit >> 2] |= mask;
  else
    g_ppc.CR[bit >> 2] &= static_cast<uint8_t>(~mask);
}

// Stores through the bus: one into RAM may overwrite translated code.
inline void PowerPCNoteBusStore(uint32_t a, uint32_t size)
{
  PowerPCNoteEffect();
  if (a < 0x800000)
    PowerPCJitOnStore(a, size);
}

inline void PowerPCBusWrite8(uint32_t a, uint8_t v)
{
  PowerPCNoteBusStore(a, 1);
  g_ppcBus->Write8(a, v);
}

inline void PowerPCBusWrite16(uint32_t a, uint16_t v)
{
  PowerPCNoteBusStore(a, 2);
  g_ppcBus->Write16(a, v);
}

inline void PowerPCBusWrite32(uint32_t a, uint32_t v)
{
  PowerPCNoteBusStore(a, 4);
  g_ppcBus->Write32(a, v);
}

inline void PowerPCBusWrite64(uint32_t a, uint64_t v)
{
  PowerPCNoteBusStore(a, 8);
  g_ppcBus->Write64(a, v);
}
