// Special registers, the time base registers, the MSR and the segment registers.

#include "PowerPCTestSupport.h"

using namespace Asm;

// Through mfspr, 268 is refused: the core logs the TBL_R debug line, the halt error and the
// unknown-spr line in that order, halts, and writes zero into r3 over the 77. After a reset, mftb
// with 268/269 and mfspr with 284/285 return the low and high words of TB.
TEST_F(PowerPCTest, TimeBaseReadNumbersHaltThroughMfsprButWorkThroughMftb)
{
  g_ppc.TB = 0x0000000500000123ull;
  g_ppc.GPR[3] = 77;
  Run({ Mfspr(3, 268) });
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[3], 0u);
  ASSERT_GE(log->lines.size(), 3u);
  EXPECT_EQ(log->lines[0], "D ppc: get_spr: TBL_R\n");
  EXPECT_EQ(log->lines[1], "E PowerPC read from an invalid register. Halting emulation until reset.");
  EXPECT_EQ(log->lines[2], "D ppc: get_spr: unknown spr 268 (10C) !\n");

  // The reset clears the halt, JumpTo returns to kCode, and TB is set again so the reads do not
  // depend on what the reset leaves in it.
  PowerPCReset();
  JumpTo(kCode);
  g_ppc.TB = 0x0000000500000123ull;
  Run({ Mftb(4, 268), Mfspr(5, 284), Mftb(6, 269), Mfspr(7, 285) });
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[4], 0x123u);
  EXPECT_EQ(g_ppc.GPR[5], 0x123u);
  EXPECT_EQ(g_ppc.GPR[6], 5u);
  EXPECT_EQ(g_ppc.GPR[7], 5u);
}

TEST_F(PowerPCTest, TimeBaseCountsTheCyclesOfTheCurrentSlice)
{
  // 25 instructions at 10 cycles per tick, then the reads.
  for (uint32_t i = 0; i < 25; i++)
    Place(kCode + 4 * i, { 0x60000000 });
  Place(kCode + 100, { Mftb(4, 268), Mfspr(5, 22), kSelfLoop });
  g_ppc.DEC = 1000;
  // 27 is the 25 no-ops plus the two reads. With SetUp's divisor of 10, mftb sees 25 cycles, which
  // is 2 ticks, and the decrementer read sees 26 cycles, also 2 ticks, so DEC drops from 1000 to
  // 998.
  PowerPCRun(27);
  EXPECT_EQ(g_ppc.GPR[4], 2u);   // 25 cycles before it: two whole ticks
  EXPECT_EQ(g_ppc.GPR[5], 998u); // 26 cycles before it
}

// Writing 284 replaces the whole time base, so 0x1111111122222222 becomes 0xABCD; writing 285
// replaces only the upper word and keeps the lower 0x22222222.
TEST_F(PowerPCTest, TimeBaseWrites)
{
  g_ppc.TB = 0x1111111122222222ull;
  g_ppc.GPR[3] = 0xABCD;
  Run({ Mtspr(284, 3) });
  EXPECT_EQ(g_ppc.TB, 0xABCDu); // the upper half becomes zero
  g_ppc.TB = 0x1111111122222222ull;
  g_ppc.GPR[3] = 0x77;
  Run({ Mtspr(285, 3) });
  EXPECT_EQ(g_ppc.TB, 0x0000007722222222ull);
}

// The write to 287 is dropped without a halt; the read returns 0x71202, the PVR that SetUp passed
// to PowerPCInit.
TEST_F(PowerPCTest, ProcessorVersionIsReadOnly)
{
  g_ppc.GPR[3] = 0x12345678;
  Run({ Mtspr(287, 3), Mfspr(4, 287) });
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[4], 0x71202u);
}

TEST_F(PowerPCTest, InstructionBreakpointIsWriteOnly)
{
  g_ppc.GPR[3] = 0x4000;
  Run({ Mtspr(1010, 3) });
  EXPECT_EQ(g_ppc.IABR, 0x4000u);
  EXPECT_FALSE(g_ppc.halted);
  Run({ Mfspr(4, 1010) });
  EXPECT_TRUE(g_ppc.halted);
}

TEST_F(PowerPCTest, UnknownSprWriteHalts)
{
  Run({ Mtspr(1013, 3) });
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_TRUE(log->Logged("E PowerPC wrote to an invalid register. Halting emulation until reset."));
  EXPECT_TRUE(log->Logged("D ppc: set_spr: unknown spr 1013 (3F5) !\n"));
}

// Unlike the failed mfspr, a bad mftb number leaves the target at 9; its debug line gives the PC,
// 00001000 being kCode.
TEST_F(PowerPCTest, UnknownTimeBaseRegisterHalts)
{
  g_ppc.GPR[4] = 9;
  Run({ Mftb(4, 270) });
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[4], 9u);
  EXPECT_TRUE(log->Logged("D ppc: Invalid timebase register 270 at 00001000\n"));
}

struct SprCase
{
  uint32_t number;
  uint32_t PowerPCState::*field;
};

class PowerPCPlainSprTest : public PowerPCTest, public ::testing::WithParamInterface<SprCase> {};

TEST_P(PowerPCPlainSprTest, StoresAndReadsBack)
{
  g_ppc.GPR[3] = 0xA5A50000 | GetParam().number;
  Run({ Mtspr(GetParam().number, 3), Mfspr(4, GetParam().number) });
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.*(GetParam().field), g_ppc.GPR[3]);
  EXPECT_EQ(g_ppc.GPR[4], g_ppc.GPR[3]);
}

INSTANTIATE_TEST_SUITE_P(Registers, PowerPCPlainSprTest, ::testing::Values(
  SprCase { 1, &PowerPCState::XER }, SprCase { 8, &PowerPCState::LR }, SprCase { 9, &PowerPCState::CTR },
  SprCase { 18, &PowerPCState::DSISR }, SprCase { 19, &PowerPCState::DAR }, SprCase { 25, &PowerPCState::SDR1 },
  SprCase { 26, &PowerPCState::SRR0 }, SprCase { 27, &PowerPCState::SRR1 }, SprCase { 282, &PowerPCState::EAR },
  SprCase { 976, &PowerPCState::DMISS }, SprCase { 977, &PowerPCState::DCMP }, SprCase { 978, &PowerPCState::HASH1 },
  SprCase { 979, &PowerPCState::HASH2 }, SprCase { 980, &PowerPCState::IMISS }, SprCase { 981, &PowerPCState::ICMP },
  SprCase { 982, &PowerPCState::RPA }, SprCase { 1008, &PowerPCState::HID0 }, SprCase { 1009, &PowerPCState::HID1 },
  SprCase { 1011, &PowerPCState::SPR1011 }));

// The checks show 528 landing in IBAT[0], 535 in IBAT[7], 543 in DBAT[7] and 275 in SPRG[3]; each
// Run replaces the lone mtspr at kCode.
TEST_F(PowerPCTest, BatAndSprgRegistersAreStorage)
{
  for (uint32_t n = 528; n <= 543; n++)
  {
    g_ppc.GPR[3] = n * 3;
    Run({ Mtspr(n, 3) });
  }
  for (uint32_t n = 272; n <= 275; n++)
  {
    g_ppc.GPR[3] = n * 5;
    Run({ Mtspr(n, 3) });
  }
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.IBAT[0], 528u * 3);
  EXPECT_EQ(g_ppc.IBAT[7], 535u * 3);
  EXPECT_EQ(g_ppc.DBAT[7], 543u * 3);
  EXPECT_EQ(g_ppc.SPRG[3], 275u * 5);
}

TEST_F(PowerPCTest, LittleEndianMsrHaltsButIsStored)
{
  g_ppc.GPR[3] = 0x8001;
  Run({ Mtmsr(3) });
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.MSR, 0x8001u);
  EXPECT_TRUE(log->Logged("E PowerPC entered an unemulated mode. Halting emulation until reset."));
  EXPECT_TRUE(log->Logged("D ppc: set_msr: little_endian mode not supported !\n"));
}

// rfi takes NPC from SRR0 with the low two bits cleared (0x1003 becomes 0x1000) and the MSR from
// SRR1.
TEST_F(PowerPCTest, RfiReturnsAlignedAndTakesAPendingInterrupt)
{
  g_ppc.SRR0 = 0x00001003;
  g_ppc.SRR1 = 0x00009032;
  Place(0x2000, { Rfi() });
  JumpTo(0x2000);
  PowerPCRun(1);
  EXPECT_EQ(g_ppc.NPC, 0x1000u);
  EXPECT_EQ(g_ppc.MSR, 0x9032u);

  g_ppc.SRR0 = 0x00001003;
  g_ppc.SRR1 = 0x00009032;
  // With MSR zero the raised line waits; once rfi loads 0x9032 the interrupt is taken in the same
  // one-instruction run, so NPC is the vector 0x500, SRR0 holds the return target 0x1000 and the
  // MSR becomes 0x1000.
  g_ppc.MSR = 0;
  PowerPCSetIRQLine(1);
  JumpTo(0x2000);
  PowerPCRun(1);
  EXPECT_EQ(g_ppc.NPC, 0x500u);
  EXPECT_EQ(g_ppc.SRR0, 0x1000u);
  EXPECT_EQ(g_ppc.MSR, 0x1000u);
}

TEST_F(PowerPCTest, SegmentRegisterMoves)
{
  g_ppc.GPR[3] = 0x12345678;
  g_ppc.GPR[4] = 0xF0000000;
  g_ppc.GPR[5] = 0xABCD;
  // Extended codes 242 and 659 (mtsrin, mfsrin) take the segment from r4's top four bits, so
  // 0xF0000000 selects SR[15]; 210 and 595 (mtsr, mfsr) name segment 7 directly.
  Run({ X(31, 3, 0, 4, 242), X(31, 6, 0, 4, 659), X(31, 5, 7, 0, 210), X(31, 8, 7, 0, 595) });
  EXPECT_EQ(g_ppc.SR[15], 0x12345678u);
  EXPECT_EQ(g_ppc.GPR[6], 0x12345678u);
  EXPECT_EQ(g_ppc.SR[7], 0xABCDu);
  EXPECT_EQ(g_ppc.GPR[8], 0xABCDu);
}

TEST_F(PowerPCTest, MsrMoves)
{
  g_ppc.GPR[3] = 0x2030;
  Run({ Mtmsr(3), X(31, 4, 0, 0, 83) });
  EXPECT_EQ(g_ppc.GPR[4], 0x2030u);
  EXPECT_FALSE(g_ppc.halted);
}
