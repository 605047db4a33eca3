// The run loop: slices, the time base and decrementer, interrupts, exceptions, the fetch
// pointer and the wait-loop skip.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <cstring>

namespace
{
  int32_t DecThreshold(int32_t mark, uint32_t dec)
  {
    int32_t cpt = g_ppc.cyclesPerTick;
    if (static_cast<uint32_t>(mark / cpt) > dec)
      return static_cast<int32_t>(static_cast<uint32_t>(mark) - static_cast<uint32_t>(cpt) * (dec + 1));
    return 0x7FFFFFFF;
  }

  int32_t Elapsed(int32_t mark)
  {
    return (mark - g_ppc.remainingCycles) / g_ppc.cyclesPerTick;
  }

  int32_t KeepPartialTick(int32_t mark)
  {
    return g_ppc.remainingCycles + (mark - g_ppc.remainingCycles) % g_ppc.cyclesPerTick;
  }

  bool InRegion(uint32_t address, uint32_t first, uint32_t last)
  {
    return address - first <= last - first;
  }

  void UseRegion(uint32_t first, uint32_t last, const uint32_t* host, uint32_t address)
  {
    g_ppc.regionFirst = first;
    g_ppc.regionLast = last;
    g_ppc.regionHost = host;
    g_ppc.fetchEnd = host + (last - first) / 4 + 1;
    g_ppc.fetch = host + (address - first) / 4;
  }
}

int PowerPCRun(int cycles)
{
  int32_t b = g_ppc.cycleRemainder + cycles;
  g_ppc.sliceCycles = g_ppc.remainingCycles = cycles;
  g_ppc.tbStartMark = g_ppc.decStartMark = b;
  g_ppc.decThreshold = DecThreshold(b, g_ppc.DEC);

  PowerPCChangePC(g_ppc.NPC);
  PowerPCCheckInterrupts();

  // Both engines keep one wait-loop tracker for the slice, so that a slice that moves
  // between them (the translator hands single steps and the ends of slices to the
  // interpreter) tracks its loops as one run.
  g_ppcTracker = PowerPCIdleTracker {};
  if (PowerPCJitHasCodeCache() && PowerPCJitIsOn())
    PowerPCJitRun();
  else
    PowerPCInterpret();

  int32_t left = g_ppc.remainingCycles;
  int32_t run = cycles - left;
  int32_t cpt = g_ppc.cyclesPerTick;
  g_ppc.cycleRemainder = (g_ppc.tbStartMark - left) % cpt;
  g_ppc.TB += static_cast<uint64_t>(static_cast<int64_t>((g_ppc.tbStartMark - left) / cpt));
  g_ppc.DEC -= static_cast<uint32_t>((g_ppc.decStartMark - left) / cpt);
  g_ppc.totalCycles += static_cast<uint64_t>(static_cast<int64_t>(run));

  g_ppc.remainingCycles = g_ppc.sliceCycles = 0;
  g_ppc.tbStartMark = g_ppc.decStartMark = 0;
  return run;
}

namespace
{
  // One instruction; returns its word.
  inline __attribute__((always_inline)) uint32_t Step()
  {
    // Straight-line execution that runs off the end of its region (including the wrap of
    // the address space after 0xFFFFFFFC) looks the address up again instead of reading
    // past the region's host buffer.
    if (g_ppc.fetch == g_ppc.fetchEnd) [[unlikely]]
    {
      PowerPCChangePC(g_ppc.NPC);
      if (g_ppc.halted)
        return 0;
    }
    g_ppc.PC = g_ppc.NPC;
    uint32_t word = *g_ppc.fetch++;
    g_ppc.NPC += 4;
    PowerPCLookupHandler(word)(word);
    if (--g_ppc.remainingCycles == g_ppc.decThreshold) [[unlikely]]
    {
      g_ppc.pendingInterrupts |= kPendingDecrementer;
      PowerPCCheckInterrupts();
    }
    return word;
  }

  // One step and, after a taken wait-loop branch, the wait-loop skip: the run loop of the
  // interpreter, and the single steps that the translator takes, so that both engines
  // consult the tracker at the same instructions.
  inline __attribute__((always_inline)) void StepAndTrack(bool idleSkip)
  {
    uint32_t word = Step();
    // Only a branch that went backwards or to itself can be one; the cheap test first.
    if (idleSkip && g_ppc.NPC <= g_ppc.PC) [[unlikely]]
    {
      if (PowerPCIsWaitLoopBranch(word, g_ppc.PC, g_ppc.NPC))
        PowerPCIdleSkip(g_ppcTracker);
    }
  }
}

void PowerPCInterpret()
{
  if (g_ppc.remainingCycles <= 0)
    return;
  const bool idleSkip = g_ppcIdleSkip;
  for (;;)
  {
    if (g_ppc.halted) [[unlikely]]
      break;
    StepAndTrack(idleSkip);
    if (g_ppc.remainingCycles <= 0) [[unlikely]]
      break;
  }
}

void PowerPCStep()
{
  StepAndTrack(g_ppcIdleSkip);
}

void PowerPCCheckInterrupts()
{
  if (!(g_ppc.MSR & kMsrEE) || !g_ppc.pendingInterrupts)
    return;
  if (g_ppc.pendingInterrupts & kPendingExternal)
    PowerPCRaiseException(PowerPCException::External);
  else if (g_ppc.pendingInterrupts & kPendingDecrementer)
    PowerPCRaiseException(PowerPCException::Decrementer);
}

void PowerPCRaiseException(PowerPCException kind)
{
  uint32_t vector = 0;
  switch (kind)
  {
  case PowerPCException::External: vector = 0x500; break;
  case PowerPCException::Decrementer: vector = 0x900; break;
  case PowerPCException::SystemCall: vector = 0xC00; break;
  case PowerPCException::Program: vector = 0x700; break;
  }
  if ((kind == PowerPCException::External || kind == PowerPCException::Decrementer) && !(g_ppc.MSR & kMsrEE))
    return;

  uint32_t old = g_ppc.MSR;
  if (kind == PowerPCException::Program)
  {
    g_ppc.SRR0 = g_ppc.PC;
    g_ppc.SRR1 = (old & 0xFF73) | 0x20000;
  }
  else
  {
    g_ppc.SRR0 = g_ppc.NPC;
    g_ppc.SRR1 = old & 0xFF73;
  }
  set_msr((old & 0xFFFB10CC) | ((old & 0x10000) ? 1 : 0));
  if (kind == PowerPCException::Decrementer)
    g_ppc.pendingInterrupts &= ~kPendingDecrementer;
  g_ppc.NPC = vector + ((old & kMsrIP) ? 0xFFF00000 : 0);
  PowerPCChangePC(g_ppc.NPC);
}

void PowerPCChangePC(uint32_t address)
{
  if (g_ppc.regionHost && InRegion(address, g_ppc.regionFirst, g_ppc.regionLast))
  {
    g_ppc.fetch = g_ppc.regionHost + (address - g_ppc.regionFirst) / 4;
    return;
  }
  if (const PowerPCFetchRegion* region = g_ppc.fetchRegions)
  {
    for (; region->host; region++)
    {
      if (InRegion(address, region->first, region->last))
      {
        UseRegion(region->first, region->last, region->host, address);
        return;
      }
    }
  }
  // A halted core that is asked again (every slice retries NPC) stays quiet: one halt,
  // one pair of messages.
  if (!g_ppc.halted)
  {
    LogDebug("Invalid PC %08X, previous PC %08X\n", address, g_ppc.PC);
    LogError("PowerPC is out of bounds. Halting emulation until reset.");
  }
  g_ppc.halted = true;
}

bool PowerPCIdleSkip(PowerPCIdleTracker& tracker)
{
  // A pass since the last call that changed what the guest sees besides registers, or
  // read the clock, is never idle: tracking starts again from this branch. A block of
  // translated code that always has such an effect does these three stores in line.
  if (g_ppcPassEffects)
  {
    g_ppcPassEffects = 0;
    tracker.lastTarget = g_ppc.NPC;
    tracker.passCount = 1;
    return false;
  }
  if (tracker.backOff >= 1)
  {
    tracker.backOff--;
    return false;
  }
  if (g_ppc.NPC != tracker.lastTarget)
  {
    tracker.lastTarget = g_ppc.NPC;
    tracker.passCount = 1;
    return false;
  }
  int32_t c = tracker.passCount;
  tracker.passCount = c + 1;
  if (c == 1)
  {
    std::memcpy(tracker.GPR, g_ppc.GPR, sizeof(tracker.GPR));
    std::memcpy(tracker.FPR, g_ppc.FPR, sizeof(tracker.FPR));
    for (int i = 0; i < 8; i++)
      tracker.CR[i] = g_ppc.CR[i];
    tracker.LR = g_ppc.LR;
    tracker.CTR = g_ppc.CTR;
    tracker.XER = g_ppc.XER;
    tracker.MSR = g_ppc.MSR;
    tracker.FPSCR = g_ppc.FPSCR;
    return false;
  }
  if (c < 2)
    return false;
  // No effect since the snapshot (the test above): the pass is idle when the registers
  // (floating-point ones included) came back as they were. Memory and the special
  // registers are then unchanged too, and nothing read depends on time, so every further
  // pass would be the same until an interrupt, the decrementer or the end of the slice.
  // The board's devices run between slices, so a device register that counts with time
  // stays put within one; one that counts its own reads shows in the registers read.
  bool same = std::memcmp(tracker.GPR, g_ppc.GPR, sizeof(tracker.GPR)) == 0 && std::memcmp(tracker.FPR, g_ppc.FPR, sizeof(tracker.FPR)) == 0;
  for (int i = 0; same && i < 8; i++)
    same = tracker.CR[i] == g_ppc.CR[i];
  same = same && tracker.LR == g_ppc.LR && tracker.CTR == g_ppc.CTR && tracker.XER == g_ppc.XER &&
         tracker.MSR == g_ppc.MSR && tracker.FPSCR == g_ppc.FPSCR;
  tracker.passCount = 0;
  if (!same)
  {
    tracker.backOff = 64;
    return false;
  }
  PowerPCSkipToNextEvent();
  return true;
}

void PowerPCSkipToNextEvent()
{
  // The next event is the decrementer's threshold when it lies ahead in this slice (the
  // next step reaches it and takes the interrupt there), else the end of the slice. An
  // external interrupt that a device access raises is taken at once (an exception: the
  // pass was not idle), and a pending one waits for MSR[EE], which the pass did not write.
  if (g_ppc.decThreshold >= 0 && g_ppc.decThreshold < g_ppc.remainingCycles)
    g_ppc.remainingCycles = g_ppc.decThreshold + 1;
  else
    g_ppc.remainingCycles = 0;
}

bool PowerPCBranchCondition(uint32_t bo, uint32_t bi)
{
  if (!(bo & 0x4))
    g_ppc.CTR--;
  bool ctrOk = (bo & 0x4) || (((g_ppc.CTR != 0) ? 1u : 0u) ^ ((bo >> 1) & 1));
  bool condOk = (bo & 0x10) || (PowerPCGetCRBit(bi) == ((bo >> 3) & 1));
  return ctrOk && condOk;
}

uint32_t PowerPCCurrentDEC()
{
  return g_ppc.DEC - static_cast<uint32_t>(Elapsed(g_ppc.decStartMark));
}

uint64_t PowerPCCurrentTB()
{
  return g_ppc.TB + static_cast<uint64_t>(static_cast<int64_t>(Elapsed(g_ppc.tbStartMark)));
}

void PowerPCWriteDEC(uint32_t value)
{
  if ((value & 0x80000000) && !(PowerPCCurrentDEC() & 0x80000000))
  {
    g_ppc.pendingInterrupts |= kPendingDecrementer;
    PowerPCCheckInterrupts();
  }
  g_ppc.DEC = value;
  g_ppc.decStartMark = KeepPartialTick(g_ppc.decStartMark);
  g_ppc.decThreshold = DecThreshold(g_ppc.decStartMark, value);
}

void PowerPCWriteTBL(uint32_t value)
{
  g_ppc.tbStartMark = KeepPartialTick(g_ppc.tbStartMark);
  g_ppc.TB = value;
}

void PowerPCWriteTBU(uint32_t value)
{
  int32_t e = Elapsed(g_ppc.tbStartMark);
  g_ppc.tbStartMark = KeepPartialTick(g_ppc.tbStartMark);
  uint64_t low = (g_ppc.TB + static_cast<uint64_t>(static_cast<int64_t>(e))) & 0xFFFFFFFF;
  g_ppc.TB = (static_cast<uint64_t>(value) << 32) | low;
}
