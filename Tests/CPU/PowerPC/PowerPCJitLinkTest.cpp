// Direct links between translated blocks: an exit to a constant address is patched to
// jump straight into its successor, the patch is undone when the successor is dropped,
// interrupts still land in a loop of linked blocks, and verification passes over them.

#include "PowerPCJitTestSupport.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t Addi(uint32_t rt, uint32_t ra, int32_t imm) { return D(14, rt, ra, static_cast<uint32_t>(imm)); }
  constexpr uint32_t Cmpwi(uint32_t ra, int32_t imm) { return D(11, 0, ra, static_cast<uint32_t>(imm)); }
  constexpr uint32_t Cmpw(uint32_t ra, uint32_t rb) { return 31u << 26 | ra << 16 | rb << 11; }
  constexpr uint32_t Stw(uint32_t rs, uint32_t ra, int32_t d) { return D(36, rs, ra, static_cast<uint32_t>(d)); }
  constexpr uint32_t Lwz(uint32_t rt, uint32_t ra, int32_t d) { return D(32, rt, ra, static_cast<uint32_t>(d)); }
  constexpr uint32_t B(uint32_t from, uint32_t to) { return 18u << 26 | ((to - from) & 0x03FFFFFC); }
  constexpr uint32_t Bc(uint32_t bo, uint32_t bi, uint32_t from, uint32_t to) { return 16u << 26 | bo << 21 | bi << 16 | ((to - from) & 0xFFFC); }
  constexpr uint32_t Bne(uint32_t from, uint32_t to) { return Bc(4, 2, from, to); }
  constexpr uint32_t Bge(uint32_t from, uint32_t to) { return Bc(4, 0, from, to); }
  constexpr uint32_t kSelf = 0x48000000;
  constexpr uint32_t kRfi = 0x4C000064;

  // The loop of the tests: block A counts r3 and leaves for kDone once it reaches r4;
  // otherwise it falls through into block B (0x100C), which counts r5 and branches back
  // to A. Every exit of both leads to a constant address.
  constexpr uint32_t kA = 0x1000, kB = 0x100C, kDone = 0x1100;

  class PowerPCJitLinkTest : public PowerPCJitTest
  {
  protected:
    void SetUp() override
    {
      PowerPCJitTest::SetUp();
      if (!IsSkipped() && !g_jit.linking)
        GTEST_SKIP() << "block linking is switched off (TSLR_PPC_JIT_LINK=0, or a code cache that is not writable)";
    }

    void PlaceLoop(int32_t bStep = 2)
    {
      Place(kA, { Addi(3, 3, 1), Cmpw(3, 4), Bge(kA + 8, kDone) });
      Place(kB, { Addi(5, 5, bStep), B(kB + 4, kA) });
      Place(kDone, { kSelf });
    }

    // Whether the code of the block at from holds a jump (jmp rel32 or jcc rel32) that
    // leads into the code of the block at to: the patched link.
    static bool JumpsInto(uint32_t from, uint32_t to)
    {
      PowerPCJitBlock* source = PowerPCJitLookupBlock(from);
      PowerPCJitBlock* target = PowerPCJitLookupBlock(to);
      if (!source || !target)
        return false;
      const uint8_t* code = reinterpret_cast<const uint8_t*>(source->code);
      const uint8_t* wanted = reinterpret_cast<const uint8_t*>(target->code) - kJitLinkEntry;
      for (size_t i = 0; i + 5 <= source->codeSize; i++)
      {
        if (code[i] != 0xE9)
          continue;
        int32_t displacement = 0;
        std::memcpy(&displacement, code + i + 1, 4);
        if (code + i + 5 + displacement == wanted)
          return true;
      }
      return false;
    }
  };
}

TEST_F(PowerPCJitLinkTest, AnExitToATranslatedSuccessorIsLinkedAndTheRunEqualsTheInterpreters)
{
  PlaceLoop();
  g_ppc.GPR[4] = 2000;
  uint64_t made = g_jitStats.linksMade;
  JitRunResult interpreted, translated;
  RunBoth(30000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(translated.state.GPR[3], 2000u);
  EXPECT_EQ(translated.state.GPR[5], 2u * 1999u);
  // A falls through into B, B branches back to A, and A's taken way leads to kDone.
  EXPECT_GE(g_jitStats.linksMade - made, 3u);
  EXPECT_TRUE(JumpsInto(kA, kB));
  EXPECT_TRUE(JumpsInto(kB, kA));
  EXPECT_TRUE(JumpsInto(kA, kDone));
  PowerPCReportStatistics();
  EXPECT_TRUE(log->HasInfo("PPC: block links: " + std::to_string(g_jitStats.linksMade) + " made, " +
                           std::to_string(g_jitStats.linksUnpatched) + " dropped."));
}

TEST_F(PowerPCJitLinkTest, ABlockEnteredThroughALinkCountsItsRun)
{
  // Once linked, the loop's blocks run each other; each still counts every run.
  PlaceLoop();
  g_ppc.GPR[4] = 1000000;
  PowerPCRun(60000);
  ASSERT_TRUE(JumpsInto(kA, kB));
  ASSERT_TRUE(JumpsInto(kB, kA));
  uint64_t a = PowerPCJitLookupBlock(kA)->executions, b = PowerPCJitLookupBlock(kB)->executions;
  PowerPCRun(50000);
  EXPECT_EQ(PowerPCJitLookupBlock(kA)->executions - a, 10000u);
  EXPECT_EQ(PowerPCJitLookupBlock(kB)->executions - b, 10000u);
}

TEST_F(PowerPCJitLinkTest, AStoreThatRewritesALinkedSuccessorUnpatchesTheLinkIntoIt)
{
  // B lies in a page of its own: A -> B is linked, then B's first instruction is
  // rewritten by code in a third page, which drops B's page but not A's.
  constexpr uint32_t kFar = 0x3000, kWriter = 0x5000;
  Place(kA, { Addi(3, 3, 1), Cmpw(3, 4), Bge(kA + 8, kWriter) });
  Place(kA + 12, { B(kA + 12, kFar) });
  Place(kFar, { Addi(5, 5, 2), B(kFar + 4, kA) });
  // The writer stores "addi r5,r5,3" over B, sets the next limit and goes round again,
  // once.
  Place(kWriter, { Stw(6, 7, 0), Addi(4, 4, 500), Cmpwi(8, 0), Addi(8, 8, 1), Bne(kWriter + 16, kDone), B(kWriter + 20, kA) });
  Place(kDone, { kSelf });
  g_ppc.GPR[4] = 500;
  g_ppc.GPR[6] = Addi(5, 5, 3);
  g_ppc.GPR[7] = kFar;
  uint64_t unpatched = g_jitStats.linksUnpatched;
  JitRunResult interpreted, translated;
  RunBoth(40000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(translated.state.GPR[5], 2u * 499u + 3u * 499u);
  EXPECT_EQ(translated.state.NPC, kDone);
  EXPECT_GT(g_jitStats.linksUnpatched, unpatched);
}

TEST_F(PowerPCJitLinkTest, AnIcbiDropsEveryRamBlockAndUnpatchesTheLinksIntoThem)
{
  // Every 200 passes A leaves for a block that runs icbi and goes round again.
  constexpr uint32_t kFlush = 0x2000;
  constexpr uint32_t kIcbi = 31u << 26 | 7u << 11 | 982u << 1; // icbi 0,r7
  Place(kA, { Addi(3, 3, 1), Cmpw(3, 4), Bge(kA + 8, kFlush) });
  Place(kB, { Addi(5, 5, 2), B(kB + 4, kA) });
  Place(kFlush, { kIcbi, Addi(4, 4, 200), B(kFlush + 8, kA) });
  g_ppc.GPR[4] = 200;
  g_ppc.GPR[7] = kB;
  uint64_t unpatched = g_jitStats.linksUnpatched, flushes = g_jitStats.icbiFlushes;
  JitRunResult interpreted, translated;
  RunBoth(20000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_GT(g_jitStats.icbiFlushes, flushes);
  EXPECT_GT(g_jitStats.linksUnpatched, unpatched);
  EXPECT_TRUE(JumpsInto(kA, kB));
}

TEST_F(PowerPCJitLinkTest, ANewerBlockTakingTheSuccessorsSlotUnpatchesTheLinkIntoIt)
{
  PlaceLoop();
  g_ppc.GPR[4] = 1000000;
  PowerPCRun(20000);
  ASSERT_TRUE(JumpsInto(kA, kB));
  // Four more blocks of B's set (RAM sets repeat every 32 KB) take its four ways in turn.
  uint64_t unpatched = g_jitStats.linksUnpatched;
  for (uint32_t n = 1; n <= 4; n++)
  {
    Place(kB + n * 0x8000, { kSelf });
    ASSERT_NE(PowerPCJitLookupBlock(kB + n * 0x8000), nullptr);
  }
  EXPECT_GT(g_jitStats.linksUnpatched, unpatched);
  // The loop goes on as before, through B translated anew: at A's start r5 is twice r3.
  uint32_t r5 = g_ppc.GPR[5];
  PowerPCRun(10000);
  EXPECT_GT(g_ppc.GPR[5], r5);
  ASSERT_EQ(g_ppc.NPC, kA);
  EXPECT_EQ(g_ppc.GPR[5], 2 * g_ppc.GPR[3]);
}

TEST_F(PowerPCJitLinkTest, ADecrementerInterruptLandsInALoopOfLinkedBlocks)
{
  // The handler counts in r20 and r21 and in memory, and returns into the loop.
  PlaceLoop();
  Place(0x900, { Addi(20, 20, 1), Stw(20, 0, 0x200), kRfi });
  g_ppc.GPR[4] = 1000000;
  g_ppc.MSR = 0x2000 | kMsrEE;
  g_ppc.DEC = 1234; // ticks of 10 cycles
  JitRunResult interpreted, translated;
  RunBoth(100000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(bus->Word(0x200), 1u);
  EXPECT_EQ(translated.state.GPR[20], 1u);
}

TEST_F(PowerPCJitLinkTest, ADecrementerWrittenInsideTheLoopInterruptsItAsOften)
{
  // Every 100th pass writes DEC 0: the interrupt follows at once each time.
  constexpr uint32_t kWrite = 0x2000;
  Place(kA, { Addi(3, 3, 1), Cmpw(3, 4), Bge(kA + 8, kWrite) });
  Place(kB, { Addi(5, 5, 2), B(kB + 4, kA) });
  Place(kWrite, { Addi(4, 4, 100), Addi(9, 0, 0), 31u << 26 | 9u << 21 | (22u << 16) | 467u << 1, B(kWrite + 12, kA) });
  Place(0x900, { Addi(20, 20, 1), kRfi });
  g_ppc.GPR[4] = 100;
  g_ppc.MSR = 0x2000 | kMsrEE;
  g_ppc.DEC = 0x7FFFFFFF;
  JitRunResult interpreted, translated;
  RunBoth(200000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_GT(translated.state.GPR[20], 100u);
}

TEST_F(PowerPCJitLinkTest, AnExternalInterruptLandsInALoopOfLinkedBlocks)
{
  // After 300 passes A leaves for a block that reads a device register; the read raises
  // the external interrupt, whose handler stops in a wait of its own.
  constexpr uint32_t kPoll = 0x2000;
  Place(kA, { Addi(3, 3, 1), Cmpw(3, 4), Bge(kA + 8, kPoll) });
  Place(kB, { Addi(5, 5, 2), B(kB + 4, kA) });
  Place(kPoll, { Lwz(9, 10, 0), Addi(4, 4, 300), B(kPoll + 8, kA) });
  Place(0x500, { Addi(21, 0, 1), kSelf });
  bus->raiseOnDeviceAccess = true;
  g_ppc.GPR[4] = 300;
  g_ppc.GPR[10] = CJitBus::kDevice;
  g_ppc.MSR = 0x2000 | kMsrEE;
  JitRunResult interpreted, translated;
  RunBoth(50000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(translated.state.GPR[21], 1u);
  EXPECT_EQ(translated.state.NPC, 0x504u);
  EXPECT_EQ(translated.state.SRR0, kPoll + 4);
}

TEST_F(PowerPCJitLinkTest, VerificationChecksEveryBlockOfALinkedLoop)
{
  PowerPCJitSetVerification(true, false);
  PlaceLoop();
  g_ppc.GPR[4] = 300;
  uint64_t checked = g_jitStats.checked, failed = g_jitStats.failed, made = g_jitStats.linksMade;
  PowerPCRun(5000);
  const char* verify = std::getenv("TSLR_PPC_JIT_VERIFY");
  PowerPCJitSetVerification(verify && verify[0] == '1', true);
  EXPECT_EQ(g_jitStats.failed, failed);
  EXPECT_GE(g_jitStats.checked - checked, 2u * 299u);
  EXPECT_GE(g_jitStats.linksMade - made, 3u);
  EXPECT_EQ(g_ppc.GPR[3], 300u);
  EXPECT_EQ(g_ppc.GPR[5], 2u * 299u);
}
