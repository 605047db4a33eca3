#pragma once
// The process-wide processor state and the pieces of the core that the instruction
// handlers, the translator and the test tools share.

#include "CPU/PowerPC/PowerPC.h"

#include <cstdint>

#define KESTREL_PPC_HIDDEN __attribute__((visibility("hidden")))

struct PowerPCState
{
  bool halted;
  uint32_t GPR[32];
  uint32_t PC;  // the instruction being executed
  uint32_t NPC; // the next instruction to fetch
  const uint32_t* fetch;
  uint32_t LR, CTR, XER, MSR;
  uint8_t CR[8]; // one field per byte, in the low nibble
  uint32_t PVR, SRR0, SRR1;
  uint32_t reservedA[2];
  uint32_t HID0, HID1, SPR1011, SDR1;
  uint32_t SPRG[4];
  uint32_t DSISR, DAR, EAR;
  uint32_t DMISS, DCMP, HASH1, HASH2, IMISS, ICMP, RPA;
  uint32_t IBAT[8];
  uint32_t DBAT[8];
  uint32_t reservedB[6];
  uint32_t reservedC[8];
  uint32_t IABR;
  uint32_t reservedD[10];
  uint32_t reservation;
  uint32_t reservationAddress;
  uint32_t pendingInterrupts;
  uint32_t reservedE;
  uint64_t TB;
  // The fetch region that holds NPC; fetchEnd is one word past its last word, so that
  // straight-line execution never reads beyond the host buffer.
  uint32_t regionFirst, regionLast;
  const uint32_t* regionHost;
  const uint32_t* fetchEnd;
  const PowerPCFetchRegion* fetchRegions;
  uint32_t DEC, FPSCR;
  uint64_t FPR[32];
  uint32_t SR[16];
  int32_t cyclesPerTick;
  int32_t cycleRemainder;
  int32_t tbStartMark;
  int32_t decStartMark;
  int32_t decThreshold;
  uint64_t totalCycles;
  int32_t remainingCycles;
  int32_t sliceCycles;
  int32_t busMultiplierTimes2;
  int32_t coreClockHz;
};

extern PowerPCState g_ppc KESTREL_PPC_HIDDEN;
extern IBus* g_ppcBus KESTREL_PPC_HIDDEN;
extern bool g_ppcIdleSkip KESTREL_PPC_HIDDEN;
// Set by everything that changes what the guest sees besides registers (a store of any
// kind, a special-register or MSR write, an exception entry) and by every read of the
// time base or the decrementer: a wait-loop pass during which it was set is never idle.
// The wait-loop skip clears it at every taken wait-loop branch.
extern uint8_t g_ppcPassEffects KESTREL_PPC_HIDDEN;
inline void PowerPCNoteEffect() { g_ppcPassEffects = 1; }
// A loop that polls the clock is run, not skipped: it ends on the very tick its condition
// changes, on either engine. Skipping it to that tick would need its condition solved
// from the instructions of the pass; the waits that take a game's frames wait for an
// interrupt, whose handler the skip reaches exactly.
inline void PowerPCNoteClockRead() { g_ppcPassEffects = 1; }

// MSR and XER bits the core acts on.
constexpr uint32_t kMsrEE = 0x8000;
constexpr uint32_t kMsrIP = 0x40;
constexpr uint32_t kXerSO = 0x80000000;
constexpr uint32_t kXerOV = 0x40000000;
constexpr uint32_t kXerCA = 0x20000000;
constexpr uint32_t kPendingExternal = 0x1;
constexpr uint32_t kPendingDecrementer = 0x2;

// Dispatch tables, filled by PowerPCInit and constant afterwards.
extern PowerPCHandler g_ppcPrimaryTable[64] KESTREL_PPC_HIDDEN;
extern PowerPCHandler g_ppcTable19[1024] KESTREL_PPC_HIDDEN;
extern PowerPCHandler g_ppcTable31[1024] KESTREL_PPC_HIDDEN;
extern PowerPCHandler g_ppcTable59[1024] KESTREL_PPC_HIDDEN;
extern PowerPCHandler g_ppcTable63[1024] KESTREL_PPC_HIDDEN;
// Per primary opcode: the table to index and the mask applied to (word >> 1) & 0x3FF, so
// that the step is one lookup whatever the opcode (mask 0 for primary-only opcodes,
// whose base points at their own primary-table entry).
extern PowerPCHandler* g_ppcDispatchBase[64] KESTREL_PPC_HIDDEN;
extern uint32_t g_ppcDispatchMask[64] KESTREL_PPC_HIDDEN;
extern uint32_t g_ppcRotateMask[32 * 32] KESTREL_PPC_HIDDEN;
extern uint32_t g_ppcFieldMask[256] KESTREL_PPC_HIDDEN;

enum class PowerPCException
{
  External,
  Decrementer,
  SystemCall,
  Program
};

// The wait-loop tracker of a slice, one for both engines.
struct PowerPCIdleTracker
{
  uint64_t FPR[32];
  uint32_t GPR[32];
  uint32_t CR[8];
  uint32_t LR, CTR, XER, MSR, FPSCR;
  int32_t passCount;
  int32_t backOff;
  uint32_t lastTarget;
};
// Lies beside the state, so that translated code reaches it from the state's register.
extern PowerPCIdleTracker g_ppcTracker KESTREL_PPC_HIDDEN;

// The one wait-loop rule of both engines. The tracker is consulted after every taken
// b or bc with an immediate target at or below the branch itself that does not count CTR
// down (a pass that counts CTR down never repeats its registers): word the branch, at pc,
// which left npc. A pass (from one such branch to the next) is idle when it had no
// effect (g_ppcPassEffects) and its registers repeat those of the pass before; the slice
// then skips to its next event (PowerPCSkipToNextEvent).
inline bool PowerPCIsWaitLoopBranch(uint32_t word, uint32_t pc, uint32_t npc)
{
  uint32_t primary = word >> 26;
  uint32_t target;
  if (primary == 18)
  {
    uint32_t li = word & 0x03FFFFFC;
    if (li & 0x02000000)
      li |= 0xFC000000;
    target = li + ((word & 2) ? 0 : pc);
  }
  else if (primary == 16 && (word & (4u << 21)))
  {
    target = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFC))) + ((word & 2) ? 0 : pc);
  }
  else
  {
    return false;
  }
  return target == npc && target <= pc;
}

void PowerPCBuildDispatchTables();
void PowerPCInstallExtraHandlers();
void PowerPCBuildFieldMaskTable();
void PowerPCInvalidOpcode(uint32_t word);
void PowerPCUnimplementedOpcode(uint32_t word);
void PowerPCEmptyHandler(uint32_t word);
void PowerPCClassifyFPR(uint64_t pattern);

void PowerPCInterpret();
void PowerPCStep();
void PowerPCCheckInterrupts();
void PowerPCRaiseException(PowerPCException kind);
void PowerPCChangePC(uint32_t address);
bool PowerPCIdleSkip(PowerPCIdleTracker& tracker);
void PowerPCSkipToNextEvent();
bool PowerPCBranchCondition(uint32_t bo, uint32_t bi);

uint32_t PowerPCCurrentDEC();
uint64_t PowerPCCurrentTB();
void PowerPCWriteDEC(uint32_t value);
void PowerPCWriteTBL(uint32_t value);
void PowerPCWriteTBU(uint32_t value);

uint32_t get_spr(uint32_t number);
void set_spr(uint32_t number, uint32_t value);
void set_msr(uint32_t value);

inline PowerPCHandler PowerPCLookupHandler(uint32_t word)
{
  uint32_t primary = word >> 26;
  return g_ppcDispatchBase[primary][((word >> 1) & 0x3FF) & g_ppcDispatchMask[primary]];
}
