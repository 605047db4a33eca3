// The opcode table, the dispatch tables built from it, and the shared bit-mask tables.

#include "CPU/PowerPC/PowerPCHandlers.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <cstring>

// Indexed by the primary opcode. Every slot starts as PowerPCInvalidOpcode.
PowerPCHandler g_ppcPrimaryTable[64];
// The four extended tables are indexed by a 10-bit extended opcode, through g_ppcDispatchBase and
// g_ppcDispatchMask.
PowerPCHandler g_ppcTable19[1024];
PowerPCHandler g_ppcTable31[1024];
PowerPCHandler g_ppcTable59[1024];
PowerPCHandler g_ppcTable63[1024];
// Opcodes without an extended table point at their own slot in the primary table. With a mask of
// 0, every index lands on that one handler.
PowerPCHandler* g_ppcDispatchBase[64];
// 0x3FF for opcodes 19, 31, 59 and 63, and 0 for all others.
uint32_t g_ppcDispatchMask[64];
// Indexed by mb * 32 + me.
uint32_t g_ppcRotateMask[32 * 32];
// Maps an 8-bit field mask to a 32-bit mask with one nibble per CR field.
uint32_t g_ppcFieldMask[256];

namespace
{
  struct OpcodeEntry
  {
    // Entries for 19 and 31 go into the extended tables. Entries for 59 and 63 are skipped by
    // PowerPCBuildDispatchTables.
    uint32_t primary;
    uint32_t extended; // 0xFFFFFFFF when the primary opcode alone decides
    PowerPCHandler handler;
  };

  // Never used as an index, because entries with a primary opcode only are stored in the primary
  // table.
  constexpr uint32_t kNone = 0xFFFFFFFF;

#define P(name, op) { op, kNone, PowerPC_##name }
#define X(name, op, xo) { op, xo, PowerPC_##name }
// Maps an opcode to PowerPCEmptyHandler, so it runs as a no-op. The disassembler's table gives
// these numbers to isync, sync, eieio and several cache operations.
#define E(op, xo) { op, xo, PowerPCEmptyHandler }
  // XO-form instructions with an overflow-enable variant appear at n and n + 512.
  const OpcodeEntry kOpcodeTable[] = {
    P(twi, 3), P(mulli, 7), P(subfic, 8), P(cmpli, 10), P(cmpi, 11), P(addic, 12), P(addic_rc, 13),
    P(addi, 14), P(addis, 15), P(bc, 16), P(sc, 17), P(b, 18), P(rlwimi, 20), P(rlwinm, 21), P(rlwnm, 23),
    P(ori, 24), P(oris, 25), P(xori, 26), P(xoris, 27), P(andi_rc, 28), P(andis_rc, 29), P(lwz, 32),
    P(lwzu, 33), P(lbz, 34), P(lbzu, 35), P(stw, 36), P(stwu, 37), P(stb, 38), P(stbu, 39), P(lhz, 40),
    P(lhzu, 41), P(lha, 42), P(lhau, 43), P(sth, 44), P(sthu, 45), P(lmw, 46), P(stmw, 47),

    X(mcrf, 19, 0), X(bclr, 19, 16), X(crnor, 19, 33), X(rfi, 19, 50), X(crandc, 19, 129), E(19, 150),
    X(crxor, 19, 193), X(crnand, 19, 225), X(crand, 19, 257), X(creqv, 19, 289), X(crorc, 19, 417),
    X(cror, 19, 449), X(bcctr, 19, 528),

    X(cmp, 31, 0), X(tw, 31, 4), X(subfc, 31, 8), X(addc, 31, 10), X(mulhwu, 31, 11), X(mfcr, 31, 19),
    X(lwarx, 31, 20), X(lwzx, 31, 23), X(slw, 31, 24), X(cntlzw, 31, 26), X(and, 31, 28), X(cmpl, 31, 32),
    X(subf, 31, 40), E(31, 54), X(lwzux, 31, 55), X(andc, 31, 60), X(mulhw, 31, 75), X(mfmsr, 31, 83),
    E(31, 86), X(lbzx, 31, 87), X(neg, 31, 104), X(lbzux, 31, 119), X(nor, 31, 124), X(subfe, 31, 136),
    X(adde, 31, 138), X(mtcrf, 31, 144), X(mtmsr, 31, 146), X(stwcx_rc, 31, 150), X(stwx, 31, 151),
    X(stwux, 31, 183), X(subfze, 31, 200), X(addze, 31, 202), X(stbx, 31, 215), X(subfme, 31, 232),
    X(addme, 31, 234), X(mullw, 31, 235), E(31, 246), X(stbux, 31, 247), X(add, 31, 266), E(31, 278),
    X(lhzx, 31, 279), X(eqv, 31, 284), X(lhzux, 31, 311), X(xor, 31, 316), X(mfspr, 31, 339),
    X(lhax, 31, 343), X(lhaux, 31, 375), X(sthx, 31, 407), X(orc, 31, 412), X(sthux, 31, 439),
    X(or, 31, 444), X(divwu, 31, 459), X(mtspr, 31, 467), E(31, 470), X(nand, 31, 476), X(divw, 31, 491),
    X(mcrxr, 31, 512), X(subfc, 31, 520), X(addc, 31, 522), X(lswx, 31, 533), X(lwbrx, 31, 534),
    X(srw, 31, 536), X(and, 31, 540), X(subf, 31, 552), X(lswi, 31, 597), E(31, 598), X(neg, 31, 616),
    X(subfe, 31, 648), X(adde, 31, 650), X(stswx, 31, 661), X(stwbrx, 31, 662), X(subfze, 31, 712),
    X(addze, 31, 714), X(stswi, 31, 725), X(subfme, 31, 744), X(addme, 31, 746), X(mullw, 31, 747),
    X(add, 31, 778), X(lhbrx, 31, 790), X(sraw, 31, 792), X(srawi, 31, 824), E(31, 854),
    X(sthbrx, 31, 918), X(extsh, 31, 922), X(extsb, 31, 954), X(divwu, 31, 971), E(31, 982),
    X(divw, 31, 1003), E(31, 1014),
  };
#undef P
#undef X
#undef E
  // Catches rows that are added or removed without updating the count.
  static_assert(sizeof(kOpcodeTable) / sizeof(kOpcodeTable[0]) == 139);

  // A-form handlers are chosen by the low 5 bits of the 10-bit index only. The upper 5 bits are
  // the FRC register, so all 32 combinations get the handler, e.g. low 25 fills slots 25, 57, and
  // so on up to 1017.
  void FillAForm(PowerPCHandler* table, uint32_t low, PowerPCHandler handler)
  {
    for (uint32_t k = 0; k < 32; k++)
      table[k * 32 + low] = handler;
  }
}

void PowerPCEmptyHandler(uint32_t) {}

// Sets halted, which the run loop checks before each step, and logs once per hit.
void PowerPCInvalidOpcode(uint32_t word)
{
  LogError("PowerPC hit an invalid instruction. Halting emulation until reset.");
  LogDebug("ppc: Invalid opcode %08X PC : %X, %08X\n", word, g_ppc.PC, g_ppc.NPC);
  g_ppc.halted = true;
}

void PowerPCUnimplementedOpcode(uint32_t word)
{
  LogError("PowerPC hit an unimplemented instruction. Halting emulation until reset.");
  LogDebug("PowerPC encountered an unimplemented opcode %08X at %08X\n", word, g_ppc.PC);
  g_ppc.halted = true;
}

// Zeroes all of g_ppc first, so it must run before any other CPU state is set up. It resets every
// table to invalid, so PowerPCInstallExtraHandlers must run after it.
void PowerPCBuildDispatchTables()
{
  std::memset(static_cast<void*>(&g_ppc), 0, sizeof(g_ppc));

  for (auto& h : g_ppcPrimaryTable)
    h = PowerPCInvalidOpcode;
  for (PowerPCHandler* table : { g_ppcTable19, g_ppcTable31, g_ppcTable59, g_ppcTable63 })
  {
    for (uint32_t i = 0; i < 1024; i++)
      table[i] = PowerPCInvalidOpcode;
  }

  for (const OpcodeEntry& entry : kOpcodeTable)
  {
    if (entry.primary == 19)
      g_ppcTable19[entry.extended] = entry.handler;
    else if (entry.primary == 31)
      g_ppcTable31[entry.extended] = entry.handler;
    else if (entry.primary == 59 || entry.primary == 63)
      continue;
    else
      g_ppcPrimaryTable[entry.primary] = entry.handler;
  }

  for (uint32_t p = 0; p < 64; p++)
  {
    g_ppcDispatchBase[p] = &g_ppcPrimaryTable[p];
    g_ppcDispatchMask[p] = 0;
  }
  g_ppcDispatchBase[19] = g_ppcTable19;
  g_ppcDispatchBase[31] = g_ppcTable31;
  g_ppcDispatchBase[59] = g_ppcTable59;
  g_ppcDispatchBase[63] = g_ppcTable63;
  // All four extended tables are indexed through the 10-bit mask.
  for (uint32_t p : { 19u, 31u, 59u, 63u })
    g_ppcDispatchMask[p] = 0x3FF;

  for (uint32_t mb = 0; mb < 32; mb++)
  {
    for (uint32_t me = 0; me < 32; me++)
    {
      // The upper part covers bits mb and below, and the lower part removes the bits after me. For
      // me = 31 the lower part is 0, because a shift by 32 would be undefined. Example: mb 24, me
      // 31 gives 0xFF.
      uint32_t m = (0xFFFFFFFFu >> mb) ^ (me <= 30 ? (0xFFFFFFFFu >> (me + 1)) : 0);
      // When me < mb the mask wraps, and it is the complement of the range between them. Example:
      // mb 30, me 1 gives ~(0x3 ^ 0x3FFFFFFF) = 0xC0000003, the same result as PowerPCDisasmMask.
      g_ppcRotateMask[mb * 32 + me] = me < mb ? ~m : m;
    }
  }
}

// Overwrites slots set by PowerPCBuildDispatchTables, so it must be called after it. dcba and the
// TLB operations become no-ops, and eciwx and ecowx halt through PowerPCUnimplementedOpcode.
void PowerPCInstallExtraHandlers()
{
  g_ppcPrimaryTable[48] = PowerPC_lfs;
  g_ppcPrimaryTable[49] = PowerPC_lfsu;
  g_ppcPrimaryTable[50] = PowerPC_lfd;
  g_ppcPrimaryTable[51] = PowerPC_lfdu;
  g_ppcPrimaryTable[52] = PowerPC_stfs;
  g_ppcPrimaryTable[53] = PowerPC_stfsu;
  g_ppcPrimaryTable[54] = PowerPC_stfd;
  g_ppcPrimaryTable[55] = PowerPC_stfdu;

  g_ppcTable31[535] = PowerPC_lfsx;
  g_ppcTable31[567] = PowerPC_lfsux;
  g_ppcTable31[599] = PowerPC_lfdx;
  g_ppcTable31[631] = PowerPC_lfdux;
  g_ppcTable31[663] = PowerPC_stfsx;
  g_ppcTable31[695] = PowerPC_stfsux;
  g_ppcTable31[727] = PowerPC_stfdx;
  g_ppcTable31[759] = PowerPC_stfdux;
  g_ppcTable31[983] = PowerPC_stfiwx;
  g_ppcTable31[595] = PowerPC_mfsr;
  g_ppcTable31[659] = PowerPC_mfsrin;
  g_ppcTable31[210] = PowerPC_mtsr;
  g_ppcTable31[242] = PowerPC_mtsrin;
  g_ppcTable31[371] = PowerPC_mftb;
  g_ppcTable31[758] = PowerPCEmptyHandler; // dcba
  g_ppcTable31[306] = PowerPCEmptyHandler; // tlbie
  g_ppcTable31[370] = PowerPCEmptyHandler; // tlbia
  g_ppcTable31[566] = PowerPCEmptyHandler; // tlbsync
  g_ppcTable31[310] = PowerPCUnimplementedOpcode; // eciwx
  g_ppcTable31[438] = PowerPCUnimplementedOpcode; // ecowx

  g_ppcTable63[0] = PowerPC_fcmpu;
  g_ppcTable63[12] = PowerPC_frsp;
  g_ppcTable63[14] = PowerPC_fctiw;
  g_ppcTable63[15] = PowerPC_fctiwz;
  g_ppcTable63[18] = PowerPC_fdiv;
  g_ppcTable63[20] = PowerPC_fsub;
  g_ppcTable63[21] = PowerPC_fadd;
  g_ppcTable63[22] = PowerPC_fsqrt;
  g_ppcTable63[26] = PowerPC_frsqrte;
  g_ppcTable63[32] = PowerPC_fcmpo;
  g_ppcTable63[38] = PowerPC_mtfsb1;
  g_ppcTable63[40] = PowerPC_fneg;
  g_ppcTable63[64] = PowerPC_mcrfs;
  g_ppcTable63[70] = PowerPC_mtfsb0;
  g_ppcTable63[72] = PowerPC_fmr;
  g_ppcTable63[134] = PowerPC_mtfsfi;
  g_ppcTable63[136] = PowerPC_fnabs;
  g_ppcTable63[264] = PowerPC_fabs;
  g_ppcTable63[583] = PowerPC_mffs;
  g_ppcTable63[711] = PowerPC_mtfsf;
  // None of the single slots set above has low 5 bits of 23, 25 or 28-31, so the fills overwrite
  // no other handler.
  FillAForm(g_ppcTable63, 23, PowerPC_fsel);
  FillAForm(g_ppcTable63, 25, PowerPC_fmul);
  FillAForm(g_ppcTable63, 28, PowerPC_fmsub);
  FillAForm(g_ppcTable63, 29, PowerPC_fmadd);
  FillAForm(g_ppcTable63, 30, PowerPC_fnmsub);
  FillAForm(g_ppcTable63, 31, PowerPC_fnmadd);

  g_ppcTable59[18] = PowerPC_fdivs;
  g_ppcTable59[20] = PowerPC_fsubs;
  g_ppcTable59[21] = PowerPC_fadds;
  g_ppcTable59[22] = PowerPC_fsqrts;
  g_ppcTable59[24] = PowerPC_fres;
  FillAForm(g_ppcTable59, 25, PowerPC_fmuls);
  FillAForm(g_ppcTable59, 28, PowerPC_fmsubs);
  FillAForm(g_ppcTable59, 29, PowerPC_fmadds);
  FillAForm(g_ppcTable59, 30, PowerPC_fnmsubs);
  FillAForm(g_ppcTable59, 31, PowerPC_fnmadds);
}

// Field f is controlled by bit 0x80 >> f and becomes nibble f counted from the top, e.g. 0x81
// gives 0xF000000F.
void PowerPCBuildFieldMaskTable()
{
  for (uint32_t i = 0; i < 256; i++)
  {
    uint32_t mask = 0;
    for (uint32_t f = 0; f < 8; f++)
    {
      if (i & (0x80 >> f))
        mask |= 0xFu << (28 - 4 * f);
    }
    g_ppcFieldMask[i] = mask;
  }
}
