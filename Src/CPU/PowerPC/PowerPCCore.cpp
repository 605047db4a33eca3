// Configuration, reset and the entry points of the processor.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCJitReport.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <cstdlib>
#include <cstring>

// This is the processor's register and timing state, shared as a global with the other PowerPC
// source files.
PowerPCState g_ppc;
// It stays null until PowerPCAttachBus is called.
IBus* g_ppcBus = nullptr;
bool g_ppcIdleSkip = true;
uint8_t g_ppcPassEffects = 0;
PowerPCIdleTracker g_ppcTracker;

namespace
{
  // A copy of the caller's struct is kept here, and the pointer is null while no fast memory is
  // set; the buffers it names stay the caller's.
  PowerPCFastMemory s_fastMemory;
  const PowerPCFastMemory* s_fastMemoryPointer = nullptr;

  constexpr int kBusFrequenciesMHz[9] = { 16, 20, 25, 33, 40, 50, 60, 66, 75 };

  // PLL configuration codes of each processor version, by ratio (0.5 to 6.0 in steps of 0.5) and bus
  // frequency index; -1 where that processor has no such configuration.
  using PllTable = int8_t[12][9];
  constexpr PllTable kPll60103 = {
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { 2, 2, 2, 1, 1, 1, -1, 0, -1 },
    { -1, -1, -1, -1, -1, 12, -1, 12, -1 },
    { 5, 5, 5, 4, 4, 4, -1, -1, -1 },
    { -1, -1, -1, 6, 6, -1, -1, -1, -1 },
    { -1, -1, 8, 8, -1, -1, -1, -1, -1 },
    { -1, 14, 14, -1, -1, -1, -1, -1, -1 },
    { 10, 10, 10, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
  };
  constexpr PllTable kPll70000 = {
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, 4, 4 },
    { -1, -1, -1, -1, -1, 6, 6, 6, 6 },
    { -1, -1, -1, -1, 8, 8, 8, 8, 8 },
    { -1, -1, -1, -1, 14, 14, 14, 14, -1 },
    { -1, -1, -1, 10, 10, 10, 10, -1, -1 },
    { -1, -1, -1, 7, 7, 7, -1, -1, -1 },
    { -1, -1, 11, 11, 11, -1, -1, -1, -1 },
    { -1, -1, 9, 9, 9, -1, -1, -1, -1 },
    { -1, -1, 13, 13, 13, -1, -1, -1, -1 },
  };
  constexpr PllTable kPll71202 = {
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, -1, -1, -1, -1, -1 },
    { -1, -1, -1, -1, 5, 5, 5, 5, 5 },
    { -1, -1, -1, -1, -1, -1, 6, 6, 6 },
    { -1, -1, -1, -1, -1, 8, 8, 8, 8 },
    { -1, -1, -1, -1, -1, 14, 14, 14, 14 },
    { -1, -1, -1, -1, 10, 10, 10, 10, 10 },
    { -1, -1, -1, 7, 7, 7, 7, 7, -1 },
    { -1, -1, -1, 11, 11, 11, 11, -1, -1 },
    { -1, -1, -1, 9, 9, 9, -1, -1, -1 },
    { -1, -1, 13, 13, 13, 13, -1, -1, -1 },
  };

  // Places the PLL code in the top four bits of HID1. Unknown versions give 0, and known versions
  // with no entry give 0xF0000000. For example, 0x71202 with a ratio of 2.5 (times-two value 5,
  // row 4) at index 7 gives 6 << 28 = 0x60000000.
  uint32_t PllHID1(uint32_t version, int32_t multiplierTimes2, uint32_t frequencyIndex)
  {
    const PllTable* table = nullptr;
    if (version == 0x60103)
      table = &kPll60103;
    else if (version == 0x70000)
      table = &kPll70000;
    else if (version == 0x71202)
      table = &kPll71202;
    if (!table)
      return 0;
    int row = multiplierTimes2 - 1;
    // Ratios outside 0.5-6.0 and unknown bus frequencies have no configuration on any version.
    if (row < 0 || row >= 12 || frequencyIndex >= 9)
      return 0xF0000000;
    int code = (*table)[row][frequencyIndex];
    if (code < 0)
      return 0xF0000000;
    return static_cast<uint32_t>(code) << 28;
  }
}

void PowerPCInit(const PowerPCConfig& config)
{
  PowerPCBuildDispatchTables();
  PowerPCInstallExtraHandlers();
  PowerPCBuildFieldMaskTable();

  g_ppc.PVR = config.processorVersion;
  // The code splits into whole number and tenths: 0x25 gives 2.5, so busMultiplierTimes2 is 5 and
  // cyclesPerTick is 10. Ratios such as 2.3 truncate to 4.
  float whole = static_cast<float>((config.busMultiplierCode >> 4) & 0xF);
  float tenths = static_cast<float>(config.busMultiplierCode & 0xF);
  float ratio = whole + tenths / 10.0f;
  g_ppc.busMultiplierTimes2 = static_cast<int32_t>(ratio * 2.0f);
  g_ppc.cyclesPerTick = 2 * g_ppc.busMultiplierTimes2;
  if (g_ppc.cyclesPerTick < 1)
    g_ppc.cyclesPerTick = 1; // a zero divisor would stop the time base arithmetic dead
  // An index above 8 leaves coreClockHz as it was; ratio 2.5 at index 7 (66 MHz) gives
  // 165,000,000.
  if (config.busFrequencyIndex <= 8)
    g_ppc.coreClockHz = static_cast<int32_t>(ratio * static_cast<float>(kBusFrequenciesMHz[config.busFrequencyIndex] * 1000000));
  g_ppc.HID1 = PllHID1(config.processorVersion, g_ppc.busMultiplierTimes2, config.busFrequencyIndex);

  PowerPCJitInit();
  // Any translated code left from an earlier configuration is dropped, if a code cache exists.
  PowerPCJitFlush();
}

void PowerPCAttachBus(IBus* bus)
{
  g_ppcBus = bus;
}

void PowerPCSetFetchRegions(const PowerPCFetchRegion* regions)
{
  g_ppc.fetchRegions = regions;
}

void PowerPCSetFastMemory(const PowerPCFastMemory* memory)
{
  if (memory)
  {
    s_fastMemory = *memory;
    s_fastMemoryPointer = &s_fastMemory;
  }
  else
  {
    s_fastMemory = PowerPCFastMemory {};
    s_fastMemoryPointer = nullptr;
  }
  // The JIT receives the same pointer, which is null after fast memory is removed.
  PowerPCJitSetFastMemory(s_fastMemoryPointer);
}

void PowerPCReset()
{
  g_ppc.halted = false;
  // Reset starts at the system-reset vector with MSR 0x40, the exception-prefix bit.
  g_ppc.PC = g_ppc.NPC = 0xFFF00100;
  g_ppc.MSR = 0x40;
  PowerPCCheckInterrupts();
  PowerPCChangePC(g_ppc.PC);
  g_ppc.HID0 = 1;
  g_ppc.pendingInterrupts = 0;
  g_ppc.TB = 0;
  g_ppc.cycleRemainder = 0;
  g_ppc.totalCycles = 0;
  g_ppc.remainingCycles = 0;
  g_ppc.sliceCycles = 0;
  // The decrementer restarts from all ones.
  g_ppc.DEC = 0xFFFFFFFF;
  PowerPCJitFlush();
}

void PowerPCSetTimebaseDivisor(int cyclesPerTick)
{
  // The time base arithmetic divides by it; a divisor below one is taken as one.
  g_ppc.cyclesPerTick = cyclesPerTick < 1 ? 1 : cyclesPerTick;
}

int PowerPCGetBusMultiplier()
{
  return g_ppc.busMultiplierTimes2;
}

uint32_t PowerPCGetCoreFrequency()
{
  return static_cast<uint32_t>(g_ppc.coreClockHz);
}

void PowerPCSetIRQLine(int state)
{
  // Raising the line records the request and checks interrupts at once; lowering it only clears
  // the pending bit.
  if (state)
  {
    g_ppc.pendingInterrupts |= kPendingExternal;
    PowerPCCheckInterrupts();
  }
  else
  {
    g_ppc.pendingInterrupts &= ~kPendingExternal;
  }
}

// Diagnostics read these from other threads while the core runs: one untorn load each.
uint32_t PowerPCGetPC()
{
  return __atomic_load_n(&g_ppc.PC, __ATOMIC_RELAXED);
}

uint32_t PowerPCGetLR()
{
  return __atomic_load_n(&g_ppc.LR, __ATOMIC_RELAXED);
}

void PowerPCReportStatistics()
{
  PowerPCJitReportStatistics();
}

void PowerPCSetJitMode(bool requested)
{
  bool mode = requested;
  // The TSLR_PPC_JIT environment variable overrides the request when it starts with 0 or 1; any
  // other value leaves the request in force.
  if (const char* value = std::getenv("TSLR_PPC_JIT"))
  {
    if (value[0] == '0')
      mode = false;
    else if (value[0] == '1')
      mode = true;
  }
  // The default is stored even when the JIT isn't set up; the current mode changes only when it is
  // set up and differs from the requested mode.
  PowerPCJitSetDefaultMode(mode);
  if (!PowerPCJitIsSetUp() || mode == PowerPCJitIsOn())
    return;
  PowerPCJitSetCurrentMode(mode);
  // Turning the JIT on with no code cache still sets the mode, but logs an error instead of the
  // info line.
  if (!mode || PowerPCJitHasCodeCache())
    LogInfo("PPC: x64 hybrid JIT %s.", mode ? "enabled" : "disabled");
  else
    LogError("PPC: the x64 hybrid JIT could not be enabled; the machine keeps using the interpreter.");
}

void PowerPCJitFlush()
{
  // Resetting happens only when a code cache exists, so the call does nothing before one is made.
  if (PowerPCJitHasCodeCache())
    PowerPCJitResetCache();
}
