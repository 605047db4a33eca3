// Slices, the time base and decrementer, exceptions, the wait-loop skip and the fetch
// pointer.

#include "PowerPCTestSupport.h"

#include <tuple>

using namespace Asm;

namespace
{
  // Each copy adds one to r3, so after a run r3 counts the instructions executed from a filled
  // block.
  constexpr uint32_t kAddR3 = 0x38630001; // addi r3,r3,1

  // Writes count copies to consecutive words starting at address; the test pointer is not used.
  void FillAdds(PowerPCTest*, CTestBus& bus, uint32_t address, int count)
  {
    for (int i = 0; i < count; i++)
      *bus.Word(address + 4 * i) = kAddR3;
  }
}

TEST_F(PowerPCTest, SliceAdvancesTimeBaseAndDecrementerByWholeTicks)
{
  Place(kCode, { kSelfLoop });
  // With a remainder of 3 carried in, 100 cycles make 103, which is 10 whole ticks of 10 cycles
  // with 3 left over. So the time base gains 10, the decrementer loses 10 and the remainder is
  // unchanged.
  g_ppc.cycleRemainder = 3;
  g_ppc.DEC = 1000;
  EXPECT_EQ(PowerPCRun(100), 100);
  EXPECT_EQ(g_ppc.TB, 10u);
  EXPECT_EQ(g_ppc.DEC, 990u);
  EXPECT_EQ(g_ppc.cycleRemainder, 3);
  EXPECT_EQ(g_ppc.totalCycles, 100u);
  EXPECT_EQ(g_ppc.remainingCycles, 0);
  EXPECT_EQ(g_ppc.sliceCycles, 0);
}

TEST_F(PowerPCTest, AllOnesDecrementerDoesNotExpireInASlice)
{
  Place(kCode, { kSelfLoop });
  g_ppc.MSR = kMsrEE;
  // The decrementer starts at all ones here. 1000 cycles take it down by 100 ticks without passing
  // zero, so nothing is pending even with EE set.
  PowerPCRun(1000);
  EXPECT_EQ(g_ppc.pendingInterrupts, 0u);
  EXPECT_EQ(g_ppc.DEC, 0xFFFFFFFFu - 100);
}

TEST_F(PowerPCTest, DecrementerInterruptIsTakenAfterTheTickThatPassesZero)
{
  FillAdds(this, *bus, kCode, 100);
  Place(0x900, { Mfspr(4, 22), kSelfLoop });
  g_ppc.DEC = 0;
  g_ppc.MSR = kMsrEE;
  JumpTo(kCode);
  // DEC starts at 0, and the first tick, after ten one-cycle adds, takes it to 0xFFFFFFFF. The
  // interrupt is taken after the tenth add (r3 is 10, SRR0 is kCode+40), and the handler reads DEC
  // before another tick.
  PowerPCRun(100);
  EXPECT_EQ(g_ppc.GPR[3], 10u);
  EXPECT_EQ(g_ppc.SRR0, kCode + 40);
  EXPECT_EQ(g_ppc.SRR1, kMsrEE);
  EXPECT_EQ(g_ppc.GPR[4], 0xFFFFFFFFu);
  EXPECT_EQ(g_ppc.pendingInterrupts & kPendingDecrementer, 0u);
}

TEST_F(PowerPCTest, PendingDecrementerWaitsForEnableAndIsTakenByMtmsr)
{
  FillAdds(this, *bus, kCode, 20);
  Place(kCode + 80, { Mtmsr(5), kAddR3, kSelfLoop });
  Place(0x900, { kSelfLoop });
  g_ppc.DEC = 0;
  g_ppc.GPR[5] = kMsrEE;
  JumpTo(kCode);
  // Twenty adds cover two ticks and pass zero while EE is clear, so the request stays pending and
  // execution stops at the mtmsr at kCode+80.
  PowerPCRun(20);
  EXPECT_EQ(g_ppc.pendingInterrupts & kPendingDecrementer, kPendingDecrementer);
  EXPECT_EQ(g_ppc.NPC, kCode + 80);
  // The one-cycle run executes mtmsr, which sets EE from r5. The interrupt is taken right after
  // it, so SRR0 is the following add and r3 stays 20.
  PowerPCRun(1);
  EXPECT_EQ(g_ppc.NPC, 0x900u);
  EXPECT_EQ(g_ppc.SRR0, kCode + 84);
  EXPECT_EQ(g_ppc.pendingInterrupts & kPendingDecrementer, 0u);
  EXPECT_EQ(g_ppc.GPR[3], 20u);
}

// One exception case: its kind, the MSR before it, and the expected vector offset, to which
// 0xFFF00000 is added when the MSR has kMsrIP set.
struct VectorCase
{
  const char* name;
  uint32_t msr;
  uint32_t expectedNpc;
};

class PowerPCVectorTest : public PowerPCTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(PowerPCVectorTest, ExceptionsEnterTheirVectors)
{
  const VectorCase& c = GetParam();
  std::string kind = c.name;
  uint32_t prefix = (c.msr & kMsrIP) ? 0xFFF00000 : 0;
  g_ppc.MSR = c.msr;
  // External and decrementer entries save kCode in SRR0 because nothing has run. The system call
  // saves the next instruction, and the trap saves its own address with the 0x20000 bit in SRR1.
  if (kind == "external")
  {
    PowerPCSetIRQLine(1);
    EXPECT_EQ(g_ppc.SRR0, kCode);
  }
  else if (kind == "decrementer")
  {
    g_ppc.pendingInterrupts |= kPendingDecrementer;
    PowerPCCheckInterrupts();
    EXPECT_EQ(g_ppc.SRR0, kCode);
  }
  else if (kind == "syscall")
  {
    Run({ 0x44000002 });
    EXPECT_EQ(g_ppc.SRR0, kCode + 4);
  }
  else
  {
    Run({ 0x0FE00000 }); // twi 31,r0,0
    EXPECT_EQ(g_ppc.SRR0, kCode);
    EXPECT_EQ(g_ppc.SRR1 & 0x20000, 0x20000u);
  }
  EXPECT_EQ(g_ppc.NPC, prefix + c.expectedNpc);
  // Only the bits under 0xFF73 of the old MSR reach SRR1's low half, and only those under
  // 0xFFFB10CC survive in the new MSR; for example, 0x9040 leaves MSR 0x1040.
  EXPECT_EQ(g_ppc.SRR1 & 0xFFFF, c.msr & 0xFF73);
  EXPECT_EQ(g_ppc.MSR, c.msr & 0xFFFB10CC);
  EXPECT_FALSE(g_ppc.halted);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerPCVectorTest, ::testing::Values(
  VectorCase { "external", 0x8000, 0x500 }, VectorCase { "external", 0x9040, 0x500 },
  VectorCase { "decrementer", 0x8000, 0x900 }, VectorCase { "decrementer", 0xB040, 0x900 },
  VectorCase { "syscall", 0x0000, 0xC00 }, VectorCase { "syscall", 0x2040, 0xC00 },
  VectorCase { "trap", 0x0000, 0x700 }, VectorCase { "trap", 0x0040, 0x700 }));

TEST_F(PowerPCTest, TrapWithNoConditionDoesNothing)
{
  // With a TO field of zero no condition can match, so the add runs and SRR0 keeps its value of 0.
  Run({ 0x0C000000, kAddR3 }); // twi 0,r0,0
  EXPECT_EQ(g_ppc.GPR[3], 1u);
  EXPECT_EQ(g_ppc.SRR0, 0u);
}

TEST_F(PowerPCTest, ExternalInterruptIsTakenAgainAfterRfiWhileTheLineStaysUp)
{
  Place(0x500, { Rfi() });
  g_ppc.MSR = kMsrEE;
  // With EE set, raising the line enters 0x500 at once and saves kCode.
  PowerPCSetIRQLine(1);
  EXPECT_EQ(g_ppc.NPC, 0x500u);
  EXPECT_EQ(g_ppc.SRR0, kCode);
  PowerPCRun(1); // the rfi restores EE and the line is still requested
  EXPECT_EQ(g_ppc.NPC, 0x500u);
  EXPECT_EQ(g_ppc.SRR0, kCode);
  PowerPCSetIRQLine(0);
  // Once the line is low, the rfi returns to kCode with EE restored and the interrupt is not taken
  // again.
  PowerPCRun(1);
  EXPECT_EQ(g_ppc.NPC, kCode);
  EXPECT_EQ(g_ppc.MSR, kMsrEE);
}

TEST_F(PowerPCTest, WritingANegativeDecrementerRaisesItAtOnce)
{
  Place(0x900, { kSelfLoop });
  g_ppc.MSR = kMsrEE;
  g_ppc.DEC = 100;
  g_ppc.GPR[5] = 0x80000005;
  // Writing 0x80000005, whose top bit is set, raises the decrementer interrupt right after the
  // mtspr. So SRR0 is the add that follows, and r3 is never incremented.
  Run({ Mtspr(22, 5), kAddR3 });
  EXPECT_EQ(g_ppc.SRR0, kCode + 4);
  EXPECT_EQ(g_ppc.DEC, 0x80000005u);
  EXPECT_EQ(g_ppc.GPR[3], 0u);
}

TEST_F(PowerPCTest, IdleSkipSkipsOnTheThirdUnchangedPass)
{
  PowerPCIdleTracker tracker {};
  g_ppc.PC = g_ppc.NPC = kCode;
  g_ppc.remainingCycles = 500;
  g_ppc.decThreshold = 0x7FFFFFFF;
  EXPECT_FALSE(PowerPCIdleSkip(tracker)); // a new target
  EXPECT_FALSE(PowerPCIdleSkip(tracker)); // the snapshot
  EXPECT_TRUE(PowerPCIdleSkip(tracker));
  // The skip spends the rest of the slice by zeroing remainingCycles.
  EXPECT_EQ(g_ppc.remainingCycles, 0);

  // Stopping just before a decrementer threshold inside the slice.
  tracker = PowerPCIdleTracker {};
  g_ppc.remainingCycles = 500;
  g_ppc.decThreshold = 120;
  PowerPCIdleSkip(tracker);
  PowerPCIdleSkip(tracker);
  EXPECT_TRUE(PowerPCIdleSkip(tracker));
  // With a threshold of 120 inside the 500-cycle slice, the skip leaves 121 cycles instead of
  // zero.
  EXPECT_EQ(g_ppc.remainingCycles, 121);
}

TEST_F(PowerPCTest, IdleSkipBacksOffWhenTheLoopChangesState)
{
  PowerPCIdleTracker tracker {};
  g_ppc.PC = g_ppc.NPC = kCode;
  g_ppc.remainingCycles = 500;
  g_ppc.decThreshold = 0x7FFFFFFF;
  PowerPCIdleSkip(tracker);
  PowerPCIdleSkip(tracker);
  // Changing a register between passes counts as a changed loop, which sets a back-off of 64 calls
  // during which no skip happens.
  g_ppc.GPR[3]++;
  EXPECT_FALSE(PowerPCIdleSkip(tracker));
  EXPECT_EQ(tracker.backOff, 64);
  for (int i = 0; i < 64; i++)
    EXPECT_FALSE(PowerPCIdleSkip(tracker));
  EXPECT_FALSE(PowerPCIdleSkip(tracker)); // tracking starts again: a first pass
  EXPECT_FALSE(PowerPCIdleSkip(tracker));
  EXPECT_TRUE(PowerPCIdleSkip(tracker));
  EXPECT_EQ(g_ppc.remainingCycles, 0);
}

TEST_F(PowerPCTest, BranchToItselfRunsTheWholeSlice)
{
  Place(kCode, { kSelfLoop });
  // All 10000 cycles are spent in the loop, which makes 1000 ticks.
  EXPECT_EQ(PowerPCRun(10000), 10000);
  EXPECT_EQ(g_ppc.TB, 1000u);
  EXPECT_EQ(g_ppc.NPC, kCode);
}

TEST_F(PowerPCTest, CountingLoopIsNotSkipped)
{
  g_ppc.CTR = 0x10000;
  Place(kCode, { 0x42000000 }); // bdnz .
  // bdnz changes CTR on each pass, so the loop is not skipped: 1000 cycles run 1000 iterations.
  EXPECT_EQ(PowerPCRun(1000), 1000);
  EXPECT_EQ(g_ppc.CTR, 0x10000u - 1000);
  Place(kCode, { kAddR3, B(-4) });
  JumpTo(kCode);
  EXPECT_EQ(PowerPCRun(1000), 1000);
  // Two instructions per pass, with r3 changing each time: 1000 cycles give 500 increments.
  EXPECT_EQ(g_ppc.GPR[3], 500u);
}

TEST_F(PowerPCTest, SkippedWaitLoopStillTakesTheDecrementerAtTheSameCycle)
{
  // Each call runs SetUp to reset the core and bus, runs the same program with the skip on or off,
  // and sets the skip flag back to true before returning what it observed.
  auto runOnce = [this](bool skip) {
    SetUp();
    g_ppcIdleSkip = skip;
    Place(kCode, { kAddR3, kSelfLoop });
    Place(0x900, { Mftb(7, 268), kSelfLoop });
    g_ppc.DEC = 5;
    g_ppc.MSR = kMsrEE;
    int run = PowerPCRun(100);
    g_ppcIdleSkip = true;
    return std::make_tuple(run, g_ppc.SRR0, g_ppc.GPR[7], g_ppc.NPC, g_ppc.TB, g_ppc.DEC);
  };
  // Both runs must agree on cycles run, saved PC, the time base read in the handler, and final PC,
  // TB and DEC. With DEC at 5, the interrupt comes inside the 100-cycle slice.
  EXPECT_EQ(runOnce(true), runOnce(false));
  EXPECT_EQ(g_ppc.NPC, 0x904u);
}

TEST_F(PowerPCTest, BranchOutOfBoundsHaltsAndLogsOncePerHalt)
{
  Place(kCode, { kAddR3, kAddR3, B(0x100000) });
  // The branch goes to 0x101008, outside any region. The run ends after three instructions, and
  // later runs return 0 without logging again until reset.
  EXPECT_EQ(PowerPCRun(100), 3);
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(log->CountLogged("E PowerPC is out of bounds. Halting emulation until reset."), 1);
  EXPECT_TRUE(log->Logged("D Invalid PC 00101008, previous PC 00001008\n"));
  EXPECT_EQ(PowerPCRun(100), 0);
  EXPECT_EQ(PowerPCRun(100), 0);
  EXPECT_EQ(log->CountLogged("out of bounds"), 1);
  EXPECT_EQ(log->CountLogged("Invalid PC"), 1);
  // Three cycles fall short of a ten-cycle tick, so the time base never moved.
  EXPECT_EQ(g_ppc.TB, 0u);
  PowerPCReset();
  EXPECT_FALSE(g_ppc.halted);
}

TEST_F(PowerPCTest, FetchWrapsFromTheTopOfTheAddressSpaceToRam)
{
  Place(0xFFFFFFF8, { kAddR3, kAddR3 });
  Place(0, { kAddR3, kSelfLoop });
  JumpTo(0xFFFFFFF8);
  // Two adds run at the top, the fetch address wraps to 0, one more add runs, and the self-loop at
  // 4 is next.
  PowerPCRun(3);
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[3], 3u);
  EXPECT_EQ(g_ppc.NPC, 4u);
}

TEST_F(PowerPCTest, RunningOffTheEndOfARegionHaltsInsteadOfReadingPastIt)
{
  Place(CTestBus::kRamSize - 8, { kAddR3, kAddR3 });
  JumpTo(CTestBus::kRamSize - 8);
  // The log shows the first address past the end of RAM as 0x10000.
  EXPECT_EQ(PowerPCRun(10), 2);
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[3], 2u);
  EXPECT_TRUE(log->Logged("Invalid PC 00010000"));
}

TEST_F(PowerPCTest, InvalidInstructionHaltsAfterCountingItsCycle)
{
  Run({ kAddR3, 0x00000000, kAddR3 });
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[3], 1u);
  EXPECT_TRUE(log->Logged("E PowerPC hit an invalid instruction. Halting emulation until reset."));
  EXPECT_TRUE(log->Logged("D ppc: Invalid opcode 00000000 PC : 1004, 00001008\n"));
  // Both the add and the invalid word are counted, giving 2 cycles; the second add never runs.
  EXPECT_EQ(g_ppc.totalCycles, 2u);
}

TEST_F(PowerPCTest, UnimplementedInstructionHalts)
{
  Run({ X(31, 3, 4, 5, 310) }); // eciwx
  EXPECT_TRUE(g_ppc.halted);
  ASSERT_FALSE(log->lines.empty());
  EXPECT_EQ(log->lines[0], "E PowerPC hit an unimplemented instruction. Halting emulation until reset.");
  EXPECT_TRUE(log->Logged("PowerPC encountered an unimplemented opcode 7C642A6C at 00001000"));
}
