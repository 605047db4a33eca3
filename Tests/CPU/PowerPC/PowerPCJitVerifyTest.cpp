// Lockstep verification: it runs the code of the normal mode, compares the memory each
// block stored and every register either run can change, reports a translation that is
// wrong on purpose, takes a store into the running block as a known difference, and never
// replays an access that reaches past the end of RAM.

#include "PowerPCJitTestSupport.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"

#include <cstdlib>

namespace
{
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t Spr(uint32_t n) { return ((n & 0x1F) << 16) | ((n >> 5) << 11); }
  constexpr uint32_t Mtspr(uint32_t n, uint32_t rs) { return 31u << 26 | rs << 21 | Spr(n) | 467 << 1; }
  constexpr uint32_t kSelf = 0x48000000;

  class PowerPCJitVerifyTest : public PowerPCJitTest
  {
  protected:
    void SetUp() override
    {
      PowerPCJitTest::SetUp();
      if (IsSkipped())
        return;
      PowerPCJitSetVerification(true, false);
      checked = g_jitStats.checked;
      failed = g_jitStats.failed;
    }

    void TearDown() override
    {
      g_jitTestFaults = 0;
      const char* verify = std::getenv("TSLR_PPC_JIT_VERIFY");
      if (PowerPCJitHasCodeCache())
        PowerPCJitSetVerification(verify && verify[0] == '1', true);
      PowerPCJitTest::TearDown();
    }

    void RunTranslated(int cycles)
    {
      PowerPCJitFlush();
      PowerPCSetJitMode(true);
      PowerPCRun(cycles);
    }

    uint64_t checked = 0, failed = 0;
  };
}

TEST_F(PowerPCJitVerifyTest, AByteStoreToTheWrongLaneIsReportedWithTheByte)
{
  // li r3,0x5A; stb r3,0x101(0); li r4,1; b .
  Place(kCode, { D(14, 3, 0, 0x5A), D(38, 3, 0, 0x101), D(14, 4, 0, 1), kSelf });
  RunTranslated(20);
  EXPECT_GT(g_jitStats.checked, checked);
  EXPECT_EQ(g_jitStats.failed, failed);
  EXPECT_EQ(*bus->Byte(0x101), 0x5A);

  g_jitTestFaults = kJitFaultByteStoreLane;
  *bus->Byte(0x101) = 0;
  JumpTo(kCode);
  RunTranslated(20);
  EXPECT_EQ(g_jitStats.failed, failed + 1);
  EXPECT_TRUE(log->Logged("PPC JIT: state mismatch in the block at 00001000 (4 instruction(s)):"));
  EXPECT_TRUE(log->Logged("  mem     00000101 expected 5A, JIT produced 00"));
  // The byte it did write, in the same word.
  EXPECT_TRUE(log->Logged("  mem     00000100 expected 00, JIT produced 5A (a byte the JIT was not to store)"));
  EXPECT_TRUE(log->Logged("PPC JIT: lockstep verification failed ("));
}

TEST_F(PowerPCJitVerifyTest, SpecialRegistersAndTheDecrementerAreCompared)
{
  // Verified blocks that write SPRG0-3, SRR0/1 and DEC agree with the interpreter: nothing
  // fails, and the values are those the interpreter gives.
  Place(kCode, { D(14, 3, 0, 0x11), Mtspr(272, 3), D(14, 3, 0, 0x22), Mtspr(275, 3), D(14, 3, 0, 0x33), Mtspr(26, 3),
                 D(14, 3, 0, 0x44), Mtspr(27, 3), D(14, 3, 0, 0x500), Mtspr(22, 3), kSelf });
  JitRunResult interpreted, translated;
  RunBoth(200, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(g_jitStats.failed, failed);
  EXPECT_GE(g_jitStats.checked, checked + 5);
  EXPECT_EQ(translated.state.SPRG[3], 0x22u);
}

TEST_F(PowerPCJitVerifyTest, AStoreIntoTheRunningBlockResynchronisesWithOneLine)
{
  // stw r4,0x100C(0) overwrites li r5,1 two instructions on, in the same block; the
  // translated block runs the instruction it was made from, as the processor may.
  Place(kCode, { D(36, 4, 0, kCode + 12), D(14, 6, 0, 1), D(14, 7, 0, 2), D(14, 5, 0, 1), kSelf });
  g_ppc.GPR[4] = D(14, 5, 0, 2);
  RunTranslated(20);
  EXPECT_EQ(g_jitStats.failed, failed);
  EXPECT_EQ(g_ppc.GPR[5], 1u);
  EXPECT_EQ(bus->Word(kCode + 12), D(14, 5, 0, 2));
  EXPECT_EQ(log->CountLogged("stored into its own instructions (0000100C); verification goes on from the translated run."), 1);
}

TEST_F(PowerPCJitVerifyTest, AnAccessRunningPastTheEndOfRamReachesTheDeviceOnce)
{
  // stw r3,0(r20), then apart lwz r5,0(r20), with the address two bytes before the end of
  // RAM: the second halfword of each lies among the devices.
  const uint32_t accesses[] = { D(36, 3, 20, 0), D(32, 5, 20, 0) };
  for (uint32_t access : accesses)
  {
    SCOPED_TRACE(access >> 26);
    Place(kCode, { access, D(14, 6, 0, 1), kSelf });
    g_ppc.GPR[3] = 0x12345678;
    g_ppc.GPR[20] = CJitBus::kRamSize - 2;
    bus->deviceWrites.clear();
    bus->deviceReads = 0;
    JumpTo(kCode);
    RunTranslated(20);
    EXPECT_EQ(g_jitStats.failed, failed);
    EXPECT_EQ(bus->deviceWrites.size() + static_cast<size_t>(bus->deviceReads), 1u);
    EXPECT_EQ(g_ppc.GPR[6], 1u);
  }
  EXPECT_EQ(*bus->Byte(CJitBus::kRamSize - 1), 0x34);
}

TEST_F(PowerPCJitVerifyTest, AWrongWaitLoopSkipIsReportedWithTheCyclesLeft)
{
  // addi r3,r3,1; cmpwi r3,0; bne .-8: a loop whose registers change every pass, never
  // idle. The reference run decides the skip by itself, so a translated exit that skips
  // anyway is a mismatch in the cycles left.
  Place(kCode, { D(14, 3, 3, 1), D(11, 0, 3, 0), 16u << 26 | 4u << 21 | 2u << 16 | (static_cast<uint32_t>(-8) & 0xFFFC) });
  g_ppc.GPR[3] = 1;
  RunTranslated(400);
  EXPECT_EQ(g_jitStats.failed, failed);
  EXPECT_EQ(g_ppc.GPR[3], 135u); // the 400th instruction is the addi of the 134th pass

  g_jitTestFaults = kJitFaultWaitLoopSkip;
  g_ppc.GPR[3] = 1;
  JumpTo(kCode);
  RunTranslated(400);
  EXPECT_EQ(g_jitStats.failed, failed + 1);
  EXPECT_TRUE(log->Logged("PPC JIT: state mismatch in the block at 00001000 (3 instruction(s)):"));
  EXPECT_TRUE(log->Logged("  icount  expected 0000018D, JIT produced 00000000"));
  EXPECT_TRUE(log->Logged("PPC JIT: lockstep verification failed ("));
}
