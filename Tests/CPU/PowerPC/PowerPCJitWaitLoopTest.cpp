// The wait-loop skip of translated code: a loop pass that stores, writes a special
// register, reads the clock or changes a floating-point register is never idle, so the
// translator runs every such pass as the interpreter does; a loop that only reads stays a
// candidate.

#include "PowerPCJitTestSupport.h"

#include <string>
#include <vector>

namespace
{
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t X(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0)
  {
    return op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
  }
  constexpr uint32_t Spr(uint32_t n) { return ((n & 0x1F) << 16) | ((n >> 5) << 11); }
  constexpr uint32_t Mtspr(uint32_t n, uint32_t rs) { return 31u << 26 | rs << 21 | Spr(n) | 467 << 1; }
  constexpr uint32_t Bc(uint32_t bo, uint32_t bi, int32_t offset) { return 16u << 26 | bo << 21 | bi << 16 | (static_cast<uint32_t>(offset) & 0xFFFC); }
  constexpr uint32_t Bl(int32_t offset) { return 18u << 26 | (static_cast<uint32_t>(offset) & 0x03FFFFFC) | 1; }
  constexpr uint32_t kSelf = 0x48000000;
  constexpr uint32_t kBlr = 0x4E800020;
  constexpr uint32_t kRfi = 0x4C000064;
  constexpr uint32_t kCounter = 0x100, kFlag = 0x104;

  struct LoopCase
  {
    const char* name;
    std::vector<uint32_t> body; // runs before the flag test that closes each pass
  };

  const LoopCase kLoops[] = {
    { "a word counter in memory", { D(32, 9, 0, kCounter), D(14, 9, 9, 1), D(36, 9, 0, kCounter) } },
    { "a byte store of the same value", { D(14, 8, 0, 1), D(38, 8, 0, 0x108) } },
    { "a halfword store", { D(14, 8, 0, 7), D(44, 8, 0, 0x10A) } },
    { "stmw", { D(47, 30, 0, 0x110) } },
    { "lwarx and stwcx.", { D(14, 10, 0, 0x120), X(31, 8, 0, 10, 20), X(31, 8, 0, 10, 150, 1) } },
    { "a double store", { D(54, 3, 0, 0x128) } },
    { "an SPRG write", { D(14, 8, 0, 3), Mtspr(272, 8) } },
    { "an SRR0 write", { D(14, 8, 0, 3), Mtspr(26, 8) } },
    { "a call of a function that stores", { Bl(0x2000 - 0x1000) } },
    { "a floating-point register that changes", { X(63, 1, 1, 2, 21) } },
    // A pass shorter than a tick reads the same time twice: the clock is read, not
    // compared, so the loop runs to the interrupt as the interpreter runs it.
    { "a time-base read", { 31u << 26 | 8u << 21 | Spr(268) | 371u << 1 } },
    { "a time-base read through mfspr", { 31u << 26 | 8u << 21 | Spr(284) | 339u << 1 } },
    { "a decrementer read", { 31u << 26 | 8u << 21 | Spr(22) | 339u << 1 } },
  };

  class PowerPCJitWaitLoopTest : public PowerPCJitTest
  {
  protected:
    // The loop at kCode runs its body, then loads the flag and branches back while it is
    // 0; the decrementer's handler sets the flag. After the loop: a wait on itself.
    void PlaceLoop(const std::vector<uint32_t>& body)
    {
      std::vector<uint32_t> code = body;
      code.push_back(D(32, 9, 0, kFlag));
      code.push_back(D(11, 0, 9, 0)); // cmpwi r9,0
      code.push_back(Bc(12, 2, -4 * static_cast<int32_t>(code.size())));
      code.push_back(kSelf);
      for (size_t i = 0; i < code.size(); i++)
        bus->Word(kCode + 4 * static_cast<uint32_t>(i)) = code[i];
      Place(0x2000, { D(36, 8, 0, 0x130), kBlr });
      Place(0x900, { D(14, 21, 0, 1), D(36, 21, 0, kFlag), kRfi });
      bus->Word(kCounter) = bus->Word(kFlag) = 0;
      g_ppc.FPR[1] = 0x3FF0000000000000ull;
      g_ppc.FPR[2] = 0x3FF0000000000000ull;
      g_ppc.GPR[30] = 0x1E;
      g_ppc.GPR[31] = 0x1F;
      g_ppc.MSR = 0x2000 | kMsrEE;
      JumpTo(kCode);
    }
  };
}

TEST_F(PowerPCJitWaitLoopTest, APassThatChangesWhatTheGuestSeesIsNeverSkipped)
{
  for (const LoopCase& loop : kLoops)
  {
    SCOPED_TRACE(loop.name);
    // No interrupt within the slice: every pass runs on the interpreter, and so it must
    // translated.
    PlaceLoop(loop.body);
    g_ppc.DEC = 100000;
    uint64_t skips = g_jitStats.idleSkips;
    JitRunResult interpreted, translated;
    RunBoth(5000, interpreted, translated);
    ExpectSame(interpreted, translated);
    EXPECT_EQ(g_jitStats.idleSkips, skips);
    if (HasFailure())
      return;
  }
}

TEST_F(PowerPCJitWaitLoopTest, ALoopCountingInMemoryCountsAsManyPassesAsTheInterpreterUntilTheInterrupt)
{
  PlaceLoop(kLoops[0].body);
  g_ppc.DEC = 5000; // ticks of 10 cycles
  JitRunResult interpreted, translated;
  RunBoth(80000, interpreted, translated);
  ExpectSame(interpreted, translated);
  uint32_t passes = bus->Word(kCounter);
  EXPECT_GT(passes, 50000u / 7);
  EXPECT_EQ(bus->Word(kFlag), 1u);
}

TEST_F(PowerPCJitWaitLoopTest, ALoopThatOnlyReadsADeviceRegisterStaysACandidate)
{
  // lwz r9,0(r20) from a device; cmpwi r9,0; bne .-8 (the device always answers the same).
  bus->deviceValue = 1;
  Place(kCode, { D(32, 9, 20, 0), D(11, 0, 9, 0), Bc(4, 2, -8) });
  g_ppc.GPR[20] = CJitBus::kDevice;
  uint64_t skips = g_jitStats.idleSkips, executed = PowerPCJitExecutedBlocks();
  PowerPCRun(100000);
  EXPECT_GT(g_jitStats.idleSkips, skips);
  EXPECT_LT(PowerPCJitExecutedBlocks() - executed, 100u);
}

TEST_F(PowerPCJitWaitLoopTest, ASkippedWaitEndsAtTheEventThatEndsIt)
{
  struct WaitCase
  {
    const char* name;
    std::vector<uint32_t> loop;
  };
  const WaitCase waits[] = {
    { "a flag read from a device", { D(32, 9, 20, 0), D(11, 0, 9, 0), Bc(4, 2, -8) } },
    { "a flag in RAM", { D(32, 9, 0, kFlag), D(11, 0, 9, 0), Bc(12, 2, -8) } },
    { "a branch to itself", { kSelf } },
  };
  // The decrementer's handler reads the time base at its first instruction; one tick per
  // cycle, so that it tells the very cycle.
  constexpr uint32_t kMftb26 = 31u << 26 | 26u << 21 | Spr(268) | 371u << 1;
  for (const WaitCase& wait : waits)
  {
    SCOPED_TRACE(wait.name);
    JitRunResult results[2][2];
    int reads[2][2] = {};
    for (int translated = 0; translated < 2; translated++)
    {
      for (int skip = 0; skip < 2; skip++)
      {
        for (size_t i = 0; i < wait.loop.size(); i++)
          bus->Word(kCode + 4 * static_cast<uint32_t>(i)) = wait.loop[i];
        Place(0x900, { kMftb26, kSelf });
        bus->Word(kFlag) = 0;
        bus->deviceValue = 1;
        bus->deviceReads = 0;
        g_ppc.GPR[20] = CJitBus::kDevice;
        g_ppc.GPR[26] = 0;
        g_ppc.MSR = 0x2000 | kMsrEE;
        g_ppc.TB = 0;
        g_ppc.DEC = 3000;
        g_ppc.cycleRemainder = 0;
        g_ppc.pendingInterrupts = 0;
        PowerPCSetTimebaseDivisor(1);
        JumpTo(kCode);
        PowerPCJitFlush();
        PowerPCSetJitMode(translated == 1);
        g_ppcIdleSkip = skip == 1;
        int run = PowerPCRun(10000);
        g_ppcIdleSkip = true;
        results[translated][skip] = Capture(run);
        reads[translated][skip] = bus->deviceReads;
      }
    }
    // The interrupt comes on the same cycle however the wait runs: DEC passes 0 after
    // 3001 ticks, and the handler's first instruction reads the time base one cycle on.
    for (int translated = 0; translated < 2; translated++)
    {
      for (int skip = 0; skip < 2; skip++)
      {
        EXPECT_EQ(results[translated][skip].state.GPR[26], 3001u) << translated << skip;
        EXPECT_EQ(results[translated][skip].state.PC, 0x904u) << translated << skip;
        EXPECT_EQ(results[translated][skip].cycles, 10000) << translated << skip;
      }
    }
    // Skipped, both engines stop the wait on the same instruction.
    ExpectSame(results[0][1], results[1][1]);
    ExpectSame(results[0][0], results[1][0]);
    if (wait.loop.size() > 1 && wait.loop[0] == D(32, 9, 20, 0))
    {
      EXPECT_LT(reads[0][1], 10);
      EXPECT_LT(reads[1][1], 10);
      EXPECT_GT(reads[0][0], 900);
    }
  }
}
