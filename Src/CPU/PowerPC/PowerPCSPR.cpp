// Special-purpose registers, the time base, the MSR and the segment registers. There is no
// memory management: BATs, segments, SDR1 and the table-walk registers are plain storage.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

namespace
{
  // Maps the special-register numbers that need no side effects to their storage in g_ppc, so
  // get_spr and set_spr read and write the same set. It returns null for every other number, which
  // then falls through to the callers' own switches.
  uint32_t* PlainRegister(uint32_t number)
  {
    switch (number)
    {
    case 1: return &g_ppc.XER;
    case 8: return &g_ppc.LR;
    case 9: return &g_ppc.CTR;
    case 18: return &g_ppc.DSISR;
    case 19: return &g_ppc.DAR;
    case 25: return &g_ppc.SDR1;
    case 26: return &g_ppc.SRR0;
    case 27: return &g_ppc.SRR1;
    // SPRG occupy 272-275, so number - 272 indexes 0-3 of the four-entry array.
    case 272: case 273: case 274: case 275: return &g_ppc.SPRG[number - 272];
    case 282: return &g_ppc.EAR;
    case 976: return &g_ppc.DMISS;
    case 977: return &g_ppc.DCMP;
    case 978: return &g_ppc.HASH1;
    case 979: return &g_ppc.HASH2;
    case 980: return &g_ppc.IMISS;
    case 981: return &g_ppc.ICMP;
    case 982: return &g_ppc.RPA;
    case 1008: return &g_ppc.HID0;
    case 1009: return &g_ppc.HID1;
    case 1011: return &g_ppc.SPR1011;
    default: break;
    }
    // Numbers 528-535 map to IBAT[0..7] and 536-543 to DBAT[0..7]; for example, 537 gives DBAT[1].
    if (number >= 528 && number <= 535)
      return &g_ppc.IBAT[number - 528];
    if (number >= 536 && number <= 543)
      return &g_ppc.DBAT[number - 536];
    return nullptr;
  }

  // Halts the processor and returns 0, so the mfspr that asked still writes 0 into its destination
  // register.
  uint32_t InvalidRead(uint32_t number)
  {
    LogError("PowerPC read from an invalid register. Halting emulation until reset.");
    LogDebug("ppc: get_spr: unknown spr %d (%03X) !\n", number, number);
    g_ppc.halted = true;
    return 0;
  }
}

uint32_t get_spr(uint32_t number)
{
  if (uint32_t* reg = PlainRegister(number))
    return *reg;
  switch (number)
  {
  // Reads of the clock: a wait that polls it is never idle (see PowerPCNoteClockRead).
  case 22: PowerPCNoteClockRead(); return PowerPCCurrentDEC();
  // Reads under 268 and 269 halt here; PowerPC_mftb reads those numbers itself, and mfspr reads
  // the time base through 284 and 285.
  case 268:
    LogDebug("ppc: get_spr: TBL_R\n");
    return InvalidRead(number);
  case 269:
    LogDebug("ppc: get_spr: TBU_R\n");
    return InvalidRead(number);
  // 284 and 285 give the low and high 32 bits of the 64-bit time base that PowerPCCurrentTB
  // computes.
  case 284: PowerPCNoteClockRead(); return static_cast<uint32_t>(PowerPCCurrentTB());
  case 285: PowerPCNoteClockRead(); return static_cast<uint32_t>(PowerPCCurrentTB() >> 32);
  case 287: return g_ppc.PVR;
  default: return InvalidRead(number);
  }
}

void set_spr(uint32_t number, uint32_t value)
{
  // The effect is noted before the number is checked, so every mtspr keeps the current wait-loop
  // pass from counting as idle, even one that halts or targets the read-only 287.
  PowerPCNoteEffect();
  if (uint32_t* reg = PlainRegister(number))
  {
    *reg = value;
    return;
  }
  switch (number)
  {
  case 22: PowerPCWriteDEC(value); return;
  // Each time-base half has two numbers that write it: 268/284 the lower half and 269/285 the
  // upper.
  case 268: case 284: PowerPCWriteTBL(value); return;
  case 269: case 285: PowerPCWriteTBU(value); return;
  case 287: return; // the processor version is read-only
  case 1010: g_ppc.IABR = value; return;
  default:
    LogError("PowerPC wrote to an invalid register. Halting emulation until reset.");
    LogDebug("ppc: set_spr: unknown spr %d (%03X) !\n", number, number);
    g_ppc.halted = true;
    return;
  }
}

void set_msr(uint32_t value)
{
  PowerPCNoteEffect();
  // A value with any bit of 0x10001 set halts the processor, yet it is still stored and the
  // interrupt check below still runs.
  if (value & 0x10001)
  {
    LogError("PowerPC entered an unemulated mode. Halting emulation until reset.");
    LogDebug("ppc: set_msr: little_endian mode not supported !\n");
    g_ppc.halted = true;
  }
  g_ppc.MSR = value;
  // The interrupt check runs after the new MSR is stored, so it sees, for example, whether the
  // write set kMsrEE.
  PowerPCCheckInterrupts();
}

namespace
{
  // Reassembles the 10-bit register number, whose two halves the instruction word holds swapped:
  // bits 16-20 give the low five bits and bits 11-15 the high five. For SPR 272 the word holds 16
  // in bits 16-20 and 8 in bits 11-15, and 16 | (8 << 5) = 272.
  uint32_t SprNumber(uint32_t w)
  {
    return ((w >> 16) & 0x1F) | (((w >> 11) & 0x1F) << 5);
  }
}

void PowerPC_mfspr(uint32_t w)
{
  g_ppc.GPR[PPCField::RD(w)] = get_spr(SprNumber(w));
}

void PowerPC_mtspr(uint32_t w)
{
  set_spr(SprNumber(w), g_ppc.GPR[PPCField::RS(w)]);
}

void PowerPC_mftb(uint32_t w)
{
  uint32_t n = SprNumber(w);
  // The clock read is noted even for an invalid number, before the halt.
  PowerPCNoteClockRead();
  if (n == 268)
    g_ppc.GPR[PPCField::RD(w)] = static_cast<uint32_t>(PowerPCCurrentTB());
  else if (n == 269)
    g_ppc.GPR[PPCField::RD(w)] = static_cast<uint32_t>(PowerPCCurrentTB() >> 32);
  else
  {
    LogError("PowerPC read from an invalid register. Halting emulation until reset.");
    LogDebug("ppc: Invalid timebase register %d at %08X\n", n, g_ppc.PC);
    g_ppc.halted = true;
  }
}

void PowerPC_mfmsr(uint32_t w)
{
  g_ppc.GPR[PPCField::RD(w)] = g_ppc.MSR;
}

void PowerPC_mtmsr(uint32_t w)
{
  set_msr(g_ppc.GPR[PPCField::RS(w)]);
}

void PowerPC_rfi(uint32_t)
{
  // The low two bits of SRR0 are cleared so the return target is word-aligned.
  g_ppc.NPC = g_ppc.SRR0 & ~3u;
  set_msr(g_ppc.SRR1);
  // PowerPCChangePC takes g_ppc.NPC as it stands after set_msr, so fetch resumes wherever the
  // interrupt check in set_msr left it.
  PowerPCChangePC(g_ppc.NPC);
}

void PowerPC_mfsr(uint32_t w)
{
  // Bits 16-19 of the word select one of the 16 segment registers.
  g_ppc.GPR[PPCField::RD(w)] = g_ppc.SR[(w >> 16) & 0xF];
}

void PowerPC_mtsr(uint32_t w)
{
  PowerPCNoteEffect();
  g_ppc.SR[(w >> 16) & 0xF] = g_ppc.GPR[PPCField::RS(w)];
}

void PowerPC_mfsrin(uint32_t w)
{
  // The top four bits of rB select the segment register, so any value indexes within SR[16].
  g_ppc.GPR[PPCField::RD(w)] = g_ppc.SR[g_ppc.GPR[PPCField::RB(w)] >> 28];
}

void PowerPC_mtsrin(uint32_t w)
{
  // Like mtsr, mtsrin notes an effect; the segment-register reads do not.
  PowerPCNoteEffect();
  g_ppc.SR[g_ppc.GPR[PPCField::RB(w)] >> 28] = g_ppc.GPR[PPCField::RS(w)];
}
