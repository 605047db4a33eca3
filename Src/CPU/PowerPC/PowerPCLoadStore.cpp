// Integer loads and stores, multiple and string transfers, and the reservation pair. Every
// access goes to the bus with the effective address unchanged.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCHandlers.h"
#include "CPU/Bus.h"

#include <bit>

using namespace PPCField;

namespace
{
  // The D-form address adds SIMM(w) to the base, using 32-bit unsigned arithmetic that wraps
  // modulo 2^32.
  uint32_t EaD(uint32_t w) { return PowerPCBaseOrZero(w) + SIMM(w); }
  uint32_t EaX(uint32_t w) { return PowerPCBaseOrZero(w) + g_ppc.GPR[RB(w)]; }
  // The update forms always read GPR[RA], even when RA is 0, because that register receives the
  // address afterwards.
  uint32_t EaDU(uint32_t w) { return g_ppc.GPR[RA(w)] + SIMM(w); }
  uint32_t EaXU(uint32_t w) { return g_ppc.GPR[RA(w)] + g_ppc.GPR[RB(w)]; }

  uint32_t Lbz(uint32_t ea) { return g_ppcBus->Read8(ea); }
  uint32_t Lhz(uint32_t ea) { return g_ppcBus->Read16(ea); }
  // Sign-extends the halfword, so 0x8001 becomes 0xFFFF8001.
  uint32_t Lha(uint32_t ea) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(g_ppcBus->Read16(ea)))); }
  uint32_t Lwz(uint32_t ea) { return g_ppcBus->Read32(ea); }

  // The access first, then rD, then the updated base: with rA = rD the address wins.
  template <uint32_t (*Load)(uint32_t)>
  void LoadTo(uint32_t w, uint32_t ea) { g_ppc.GPR[RD(w)] = Load(ea); }

  // The caller computes ea before either write, so the address is built from rA's old value.
  template <uint32_t (*Load)(uint32_t)>
  void LoadUpdate(uint32_t w, uint32_t ea)
  {
    g_ppc.GPR[RD(w)] = Load(ea);
    g_ppc.GPR[RA(w)] = ea;
  }

  void Stb(uint32_t ea, uint32_t v) { PowerPCBusWrite8(ea, static_cast<uint8_t>(v)); }
  void Sth(uint32_t ea, uint32_t v) { PowerPCBusWrite16(ea, static_cast<uint16_t>(v)); }
  void Stw(uint32_t ea, uint32_t v) { PowerPCBusWrite32(ea, v); }

  template <void (*Store)(uint32_t, uint32_t)>
  void StoreFrom(uint32_t w, uint32_t ea) { Store(ea, g_ppc.GPR[RS(w)]); }

  // rS is read before rA is overwritten, so when rS equals rA the old register value is stored.
  template <void (*Store)(uint32_t, uint32_t)>
  void StoreUpdate(uint32_t w, uint32_t ea)
  {
    Store(ea, g_ppc.GPR[RS(w)]);
    g_ppc.GPR[RA(w)] = ea;
  }

  // Packs count bytes big-endian into successive registers from rD, wrapping from r31 to r0. Each
  // register is zeroed when its first byte arrives, so a partial last register keeps zeros in its
  // low bytes. With count 6 and rD 31, bytes 0–3 fill r31, and bytes 0xAA, 0xBB make r0 =
  // 0xAABB0000.
  void LoadString(uint32_t w, uint32_t ea, uint32_t count)
  {
    uint32_t r = RD(w);
    for (uint32_t i = 0; i < count; i++)
    {
      // Byte 0 of each group lands in bits 24–31 and byte 3 in bits 0–7.
      uint32_t shift = 24 - 8 * (i & 3);
      if ((i & 3) == 0)
      {
        if (i)
          r = (r + 1) & 31;
        g_ppc.GPR[r] = 0;
      }
      g_ppc.GPR[r] |= uint32_t(g_ppcBus->Read8(ea + i)) << shift;
    }
  }

  // This is the mirror of LoadString: it takes bytes from the top of each register down, starting
  // at rS and wrapping from r31 to r0.
  void StoreString(uint32_t w, uint32_t ea, uint32_t count)
  {
    uint32_t r = RS(w);
    for (uint32_t i = 0; i < count; i++)
    {
      if ((i & 3) == 0 && i)
        r = (r + 1) & 31;
      PowerPCBusWrite8(ea + i, static_cast<uint8_t>(g_ppc.GPR[r] >> (24 - 8 * (i & 3))));
    }
  }
}

void PowerPC_lbz(uint32_t w) { LoadTo<Lbz>(w, EaD(w)); }
void PowerPC_lbzu(uint32_t w) { LoadUpdate<Lbz>(w, EaDU(w)); }
void PowerPC_lbzx(uint32_t w) { LoadTo<Lbz>(w, EaX(w)); }
void PowerPC_lbzux(uint32_t w) { LoadUpdate<Lbz>(w, EaXU(w)); }
void PowerPC_lhz(uint32_t w) { LoadTo<Lhz>(w, EaD(w)); }
void PowerPC_lhzu(uint32_t w) { LoadUpdate<Lhz>(w, EaDU(w)); }
void PowerPC_lhzx(uint32_t w) { LoadTo<Lhz>(w, EaX(w)); }
void PowerPC_lhzux(uint32_t w) { LoadUpdate<Lhz>(w, EaXU(w)); }
void PowerPC_lha(uint32_t w) { LoadTo<Lha>(w, EaD(w)); }
void PowerPC_lhau(uint32_t w) { LoadUpdate<Lha>(w, EaDU(w)); }
void PowerPC_lhax(uint32_t w) { LoadTo<Lha>(w, EaX(w)); }
void PowerPC_lhaux(uint32_t w) { LoadUpdate<Lha>(w, EaXU(w)); }
void PowerPC_lwz(uint32_t w) { LoadTo<Lwz>(w, EaD(w)); }
void PowerPC_lwzu(uint32_t w) { LoadUpdate<Lwz>(w, EaDU(w)); }
void PowerPC_lwzx(uint32_t w) { LoadTo<Lwz>(w, EaX(w)); }
void PowerPC_lwzux(uint32_t w) { LoadUpdate<Lwz>(w, EaXU(w)); }

void PowerPC_lhbrx(uint32_t w)
{
  uint16_t v = g_ppcBus->Read16(EaX(w));
  // Swaps the two bytes and zero-extends the result: 0x1234 loads as 0x00003412.
  g_ppc.GPR[RD(w)] = static_cast<uint16_t>((v >> 8) | (v << 8));
}

void PowerPC_lwbrx(uint32_t w)
{
  g_ppc.GPR[RD(w)] = __builtin_bswap32(g_ppcBus->Read32(EaX(w)));
}

void PowerPC_stb(uint32_t w) { StoreFrom<Stb>(w, EaD(w)); }
void PowerPC_stbu(uint32_t w) { StoreUpdate<Stb>(w, EaDU(w)); }
void PowerPC_stbx(uint32_t w) { StoreFrom<Stb>(w, EaX(w)); }
void PowerPC_stbux(uint32_t w) { StoreUpdate<Stb>(w, EaXU(w)); }
void PowerPC_sth(uint32_t w) { StoreFrom<Sth>(w, EaD(w)); }
void PowerPC_sthu(uint32_t w) { StoreUpdate<Sth>(w, EaDU(w)); }
void PowerPC_sthx(uint32_t w) { StoreFrom<Sth>(w, EaX(w)); }
void PowerPC_sthux(uint32_t w) { StoreUpdate<Sth>(w, EaXU(w)); }
void PowerPC_stw(uint32_t w) { StoreFrom<Stw>(w, EaD(w)); }
void PowerPC_stwu(uint32_t w) { StoreUpdate<Stw>(w, EaDU(w)); }
void PowerPC_stwx(uint32_t w) { StoreFrom<Stw>(w, EaX(w)); }
void PowerPC_stwux(uint32_t w) { StoreUpdate<Stw>(w, EaXU(w)); }

void PowerPC_sthbrx(uint32_t w)
{
  uint16_t v = static_cast<uint16_t>(g_ppc.GPR[RS(w)]);
  PowerPCBusWrite16(EaX(w), static_cast<uint16_t>((v >> 8) | (v << 8)));
}

void PowerPC_stwbrx(uint32_t w)
{
  PowerPCBusWrite32(EaX(w), __builtin_bswap32(g_ppc.GPR[RS(w)]));
}

// Fills rD through r31 from consecutive words, so rD = 29 reads three words, at ea, ea + 4 and ea
// + 8.
void PowerPC_lmw(uint32_t w)
{
  uint32_t ea = EaD(w);
  for (uint32_t r = RD(w); r < 32; r++, ea += 4)
    g_ppc.GPR[r] = g_ppcBus->Read32(ea);
}

void PowerPC_stmw(uint32_t w)
{
  uint32_t ea = EaD(w);
  for (uint32_t r = RS(w); r < 32; r++, ea += 4)
    PowerPCBusWrite32(ea, g_ppc.GPR[r]);
}

// The byte count comes from the RB field, where 0 means 32. The address is the base register or
// zero, with no displacement.
void PowerPC_lswi(uint32_t w)
{
  uint32_t nb = RB(w);
  LoadString(w, PowerPCBaseOrZero(w), nb ? nb : 32);
}

void PowerPC_lswx(uint32_t w)
{
  // The count is the low 7 bits of XER (0 to 127); a count of 0 transfers nothing and leaves every
  // register unchanged.
  LoadString(w, EaX(w), g_ppc.XER & 0x7F);
}

void PowerPC_stswi(uint32_t w)
{
  uint32_t nb = RB(w);
  StoreString(w, PowerPCBaseOrZero(w), nb ? nb : 32);
}

void PowerPC_stswx(uint32_t w)
{
  StoreString(w, EaX(w), g_ppc.XER & 0x7F);
}

void PowerPC_lwarx(uint32_t w)
{
  uint32_t ea = EaX(w);
  g_ppc.reservationAddress = ea;
  g_ppc.reservation = 1;
  g_ppc.GPR[RD(w)] = g_ppcBus->Read32(ea);
}

void PowerPC_stwcx_rc(uint32_t w)
{
  // Clears the reservation even when it stores nothing.
  PowerPCNoteEffect();
  // Without a reservation, field stays 0, so CR0 holds only XER's top bit.
  uint8_t field = 0;
  if (g_ppc.reservation)
  {
    PowerPCBusWrite32(EaX(w), g_ppc.GPR[RS(w)]);
    g_ppc.reservation = 0;
    g_ppc.reservationAddress = 0;
    field = 2;
  }
  // On success, CR0 is 2 with XER's top bit in bit 0; with that XER bit set, a successful store
  // gives 3.
  g_ppc.CR[0] = static_cast<uint8_t>(field | (g_ppc.XER >> 31));
}
