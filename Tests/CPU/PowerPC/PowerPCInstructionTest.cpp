// The integer, branch, load and store instructions where this core makes a choice of its
// own, and the dispatch tables.

#include "PowerPCTestSupport.h"

using namespace Asm;

namespace
{
  // Builds an XO-form word: primary opcode 31, rD at bit 21, rA at 16, rB at 11, OE as 0x400, the
  // 9-bit extended opcode shifted left by one and Rc in bit 0. For example, XO(3, 4, 5, 266, true,
  // false) gives 0x7C642E14.
  constexpr uint32_t XO(uint32_t rd, uint32_t ra, uint32_t rb, uint32_t xo, bool oe, bool rc)
  {
    return 31u << 26 | rd << 21 | ra << 16 | rb << 11 | (oe ? 0x400u : 0u) | xo << 1 | (rc ? 1u : 0u);
  }
}

TEST_F(PowerPCTest, OverflowIsStickyInSummaryOverflow)
{
  // 0x7FFFFFFF + 1 wraps to 0x80000000, a signed overflow, so addo sets both OV (0x40000000) and
  // SO (0x80000000).
  g_ppc.GPR[4] = 0x7FFFFFFF;
  g_ppc.GPR[5] = 1;
  Run({ XO(3, 4, 5, 266, true, false) }); // addo
  EXPECT_EQ(g_ppc.GPR[3], 0x80000000u);
  EXPECT_EQ(g_ppc.XER & 0xC0000000, 0xC0000000u);
  // Now 1 + 1 = 2 does not overflow. The second addo clears OV, but SO stays set. add. then copies
  // SO into CR0 beside GT (4), which gives 5.
  g_ppc.GPR[4] = 1;
  Run({ XO(3, 4, 5, 266, true, false), XO(6, 4, 5, 266, false, true) }); // addo; add.
  EXPECT_EQ(g_ppc.XER & 0xC0000000, 0x80000000u);
  EXPECT_EQ(g_ppc.CR[0], 4 + 1);
}

// xo is the divide's extended opcode (491 signed, 459 unsigned). expected is the quotient both
// forms must leave in r3. overflow says whether the OE form must set OV and SO.
struct DivideCase
{
  uint32_t xo;
  uint32_t a, b, expected;
  bool overflow;
};

class PowerPCDivideTest : public PowerPCTest, public ::testing::WithParamInterface<DivideCase> {};

// Each case runs twice. The first run has no OE and starts with OV set, so it shows XER is
// untouched. The OE run starts with XER clear for overflowing cases, so 0xC0000000 proves OV and
// SO were set. For the other cases it starts with OV set, so 0 proves OV was cleared.
TEST_P(PowerPCDivideTest, GivesTheDocumentedQuotient)
{
  const DivideCase& c = GetParam();
  g_ppc.GPR[4] = c.a;
  g_ppc.GPR[5] = c.b;
  g_ppc.XER = 0x40000000;
  Run({ XO(3, 4, 5, c.xo, false, false) });
  EXPECT_EQ(g_ppc.GPR[3], c.expected);
  EXPECT_EQ(g_ppc.XER, 0x40000000u); // without OE the flags stay
  g_ppc.XER = c.overflow ? 0 : 0x40000000;
  Run({ XO(3, 4, 5, c.xo, true, false) });
  EXPECT_EQ(g_ppc.GPR[3], c.expected);
  EXPECT_EQ(g_ppc.XER, c.overflow ? 0xC0000000u : 0u);
}

// The quotients this core gives: x/0 is 0 for a non-negative signed dividend and 0xFFFFFFFF for a
// negative one. 0x80000000 / -1 is 0xFFFFFFFF. -7 / 2 truncates to -3. Unsigned division by zero
// is 0, and 0xFFFFFFFF / 2 is 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(Quotients, PowerPCDivideTest, ::testing::Values(
  DivideCase { 491, 5, 0, 0, true }, DivideCase { 491, static_cast<uint32_t>(-5), 0, 0xFFFFFFFF, true },
  DivideCase { 491, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, true }, DivideCase { 491, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3), false },
  DivideCase { 459, 0xFFFFFFFF, 0, 0, true }, DivideCase { 459, 7, 0, 0, true }, DivideCase { 459, 0xFFFFFFFF, 2, 0x7FFFFFFF, false }));

// word is the whole instruction. source goes in r4 and amount in r5, which only the
// register-amount forms read. carry is the CA expected afterwards.
struct ShiftCase
{
  uint32_t word;
  uint32_t source, amount;
  uint32_t expected;
  bool carry;
};

class PowerPCShiftTest : public PowerPCTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(PowerPCShiftTest, ShiftsAndSetsCarry)
{
  const ShiftCase& c = GetParam();
  g_ppc.GPR[4] = c.source;
  g_ppc.GPR[5] = c.amount;
  // CA starts opposite to the expected value, so a handler that leaves CA untouched fails the
  // check.
  g_ppc.XER = c.carry ? 0 : kXerCA;
  Run({ c.word });
  EXPECT_EQ(g_ppc.GPR[3], c.expected);
  // Only sraw (792) and srawi (824) define CA, so only they are checked. 0x7FE isolates the
  // extended opcode field.
  if ((c.word & 0x7FE) == (792 << 1) || (c.word & 0x7FE) == (824 << 1))
  {
    EXPECT_EQ((g_ppc.XER & kXerCA) != 0, c.carry);
  }
}

// sraw amounts of 32 or more fill with the sign. 0x80000000 becomes 0xFFFFFFFF with CA, because
// one-bits left a negative value, and 0x40000000 becomes 0. srawi -1 by 1 stays -1 with CA, 4 by 1
// gives 2 without CA, and a shift by 0 clears CA. slw uses the low 6 bits of the amount, so 32
// clears the value and 0x40 shifts by 0.
INSTANTIATE_TEST_SUITE_P(Shifts, PowerPCShiftTest, ::testing::Values(
  ShiftCase { X(31, 4, 3, 5, 792), 0x80000000, 40, 0xFFFFFFFF, true },   // sraw by 40
  ShiftCase { X(31, 4, 3, 5, 792), 0x40000000, 40, 0, false },
  ShiftCase { X(31, 4, 3, 1, 824), 0xFFFFFFFF, 0, 0xFFFFFFFF, true },    // srawi by 1
  ShiftCase { X(31, 4, 3, 1, 824), 4, 0, 2, false },
  ShiftCase { X(31, 4, 3, 0, 824), 0x80000000, 0, 0x80000000, false },   // srawi by 0
  ShiftCase { X(31, 4, 3, 5, 24), 1, 32, 0, false },                     // slw by 32
  ShiftCase { X(31, 4, 3, 5, 24), 1, 0x40, 1, false },                   // slw by 0x40 shifts by 0
  ShiftCase { X(31, 4, 3, 5, 536), 0x80000000, 31, 1, false }));         // srw

// g_ppcRotateMask is indexed by mb * 32 + me. mb <= me gives the run from bit mb to bit me,
// counting bit 0 as the most significant. mb > me wraps round, so (31, 0) is 0x80000001 and (4, 3)
// covers every bit. g_ppcFieldMask turns each CRM bit into its nibble: 0x80 is CR0 and 0x01 is
// CR7.
TEST_F(PowerPCTest, RotateMaskTable)
{
  EXPECT_EQ(g_ppcRotateMask[0 * 32 + 31], 0xFFFFFFFFu);
  EXPECT_EQ(g_ppcRotateMask[16 * 32 + 31], 0x0000FFFFu);
  EXPECT_EQ(g_ppcRotateMask[31 * 32 + 0], 0x80000001u);
  EXPECT_EQ(g_ppcRotateMask[4 * 32 + 3], 0xFFFFFFFFu);
  EXPECT_EQ(g_ppcFieldMask[0x80], 0xF0000000u);
  EXPECT_EQ(g_ppcFieldMask[0x01], 0x0000000Fu);
  EXPECT_EQ(g_ppcFieldMask[0xFF], 0xFFFFFFFFu);
}

// Rotating 0xAB left by 8 gives 0xAB00. The mask for bits 16-23 is 0x0000FF00, so only that byte
// of r3 changes: 0x11111111 becomes 0x1111AB11.
TEST_F(PowerPCTest, RotateInsertKeepsTheUnmaskedBits)
{
  g_ppc.GPR[3] = 0x11111111;
  g_ppc.GPR[4] = 0x000000AB;
  Run({ 0x5083442E }); // rlwimi r3,r4,8,16,23
  EXPECT_EQ(g_ppc.GPR[3], 0x1111AB11u);
}

// The low 11 bits, 0x438, give extended opcode 540: and's 28 plus the bit at 0x400. The core still
// runs it as and rather than halting.
TEST_F(PowerPCTest, AndWithTheHighExtendedBitIsStillAnd)
{
  g_ppc.GPR[4] = 0xF0F0;
  g_ppc.GPR[5] = 0xFF00;
  Run({ 0x7C832C38 }); // and r3,r4,r5 with bit 10 set
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(g_ppc.GPR[3], 0xF000u);
}

// When rD equals rA, the update wins over the loaded byte, so r3 keeps the effective address
// 0x2000 + 4.
TEST_F(PowerPCTest, LoadWithUpdateIntoItsBaseKeepsTheAddress)
{
  Place(0x2004, { 0xAABBCCDD });
  g_ppc.GPR[3] = 0x2000;
  Run({ D(35, 3, 3, 4) }); // lbzu r3,4(r3)
  EXPECT_EQ(g_ppc.GPR[3], 0x2004u);
}

// lswi fills registers four bytes at a time from r30. Eight bytes stop at r31 and leave r0 alone.
// A ninth byte wraps to r0 and lands in its top byte, with the rest zeroed, which gives
// 0x09000000. lswx takes its count from XER, which is 0 here.
TEST_F(PowerPCTest, LoadStringWrapsFromR31ToR0)
{
  Place(0x2000, { 0x01020304, 0x05060708, 0x090A0B0C });
  g_ppc.GPR[4] = 0x2000;
  g_ppc.GPR[0] = 0xFFFFFFFF;
  Run({ X(31, 30, 4, 8, 597) }); // lswi r30,r4,8
  EXPECT_EQ(g_ppc.GPR[30], 0x01020304u);
  EXPECT_EQ(g_ppc.GPR[31], 0x05060708u);
  EXPECT_EQ(g_ppc.GPR[0], 0xFFFFFFFFu);
  Run({ X(31, 30, 4, 9, 597) }); // lswi r30,r4,9
  EXPECT_EQ(g_ppc.GPR[0], 0x09000000u);
  g_ppc.XER = 0;
  g_ppc.GPR[5] = 0;
  g_ppc.GPR[6] = 0x55;
  Run({ X(31, 6, 4, 5, 533) }); // lswx with a count of 0 loads nothing
  EXPECT_EQ(g_ppc.GPR[6], 0x55u);
}

// Six bytes are all of r6 plus the top two bytes of r7 (0x5566). Bytes 0x2006-0x2007 keep the
// 0xFFFF placed before the store.
TEST_F(PowerPCTest, StoreStringWritesBytesInOrder)
{
  g_ppc.GPR[6] = 0x11223344;
  g_ppc.GPR[7] = 0x55667788;
  g_ppc.GPR[4] = 0x2000;
  Place(0x2004, { 0xFFFFFFFF });
  Run({ X(31, 6, 4, 6, 725) }); // stswi r6,r4,6
  EXPECT_EQ(*bus->Word(0x2000), 0x11223344u);
  EXPECT_EQ(*bus->Word(0x2004), 0x5566FFFFu);
}

// The first stwcx. succeeds, even though it targets 0x2004 rather than the reserved 0x2000. CR0 is
// EQ (2) plus SO (1). The second finds no reservation left, fails with only SO in CR0 and leaves
// 0x99 in memory.
TEST_F(PowerPCTest, StoreConditionalNeedsAnyReservation)
{
  Place(0x2000, { 1, 2 });
  g_ppc.GPR[4] = 0x2000;
  g_ppc.GPR[5] = 4;
  g_ppc.GPR[6] = 0x99;
  g_ppc.XER = kXerSO;
  Run({ X(31, 3, 4, 0, 20), X(31, 6, 4, 5, 150, 1) }); // lwarx r3,r4,r0... stwcx. to another address
  EXPECT_EQ(g_ppc.CR[0], 2 + 1);
  EXPECT_EQ(*bus->Word(0x2004), 0x99u);
  g_ppc.GPR[6] = 0x77;
  Run({ X(31, 6, 4, 5, 150, 1) });
  EXPECT_EQ(g_ppc.CR[0], 0 + 1);
  EXPECT_EQ(*bus->Word(0x2004), 0x99u);
}

// blrl branches to LR as it was before the link overwrites it with kCode + 4.
TEST_F(PowerPCTest, BranchAndLinkToLinkRegisterUsesTheOldValue)
{
  g_ppc.LR = 0x3000;
  Place(0x3000, { kSelfLoop });
  Run({ 0x4E800021 }); // blrl
  EXPECT_EQ(g_ppc.NPC, 0x3000u);
  EXPECT_EQ(g_ppc.LR, kCode + 4);
}

// BO 16 decrements CTR to 0xFFF before the target is taken. The branch goes to that new value with
// its low two bits cleared, 0xFFC, not to the old 0x1000.
TEST_F(PowerPCTest, BranchToCountRegisterUsesTheDecrementedValue)
{
  g_ppc.CTR = 0x1000;
  Place(0xFFC, { kSelfLoop });
  Run({ 0x4E000420 }); // bcctr 16,0
  EXPECT_EQ(g_ppc.CTR, 0xFFFu);
  EXPECT_EQ(g_ppc.NPC, 0xFFCu);
}

// BO 12 and BI 2 test CR0's EQ bit, which is clear, so the branch falls through. LK is still
// honoured.
TEST_F(PowerPCTest, NotTakenBranchStillLinks)
{
  g_ppc.CR[0] = 0;
  Run({ 0x41820011 }); // beql +16
  EXPECT_EQ(g_ppc.NPC, kCode + 4);
  EXPECT_EQ(g_ppc.LR, kCode + 4);
}

// The top nibble of XER (SO, OV, CA = 0xE) moves into CR7 and is cleared in XER, while the byte
// count 0x7F stays.
TEST_F(PowerPCTest, MoveToConditionRegisterFromXer)
{
  g_ppc.XER = 0xE000007F;
  Run({ 0x7F800400 }); // mcrxr cr7
  EXPECT_EQ(g_ppc.CR[7], 0xE);
  EXPECT_EQ(g_ppc.XER, 0x0000007Fu);
}

// The L bit in 0x2C23FFFF is 1. r3 = -1 still compares equal to the immediate -1 as a 32-bit
// value, so CR0 is EQ (2).
TEST_F(PowerPCTest, CompareIgnoresTheLengthBit)
{
  g_ppc.GPR[3] = 0xFFFFFFFF;
  Run({ 0x2C23FFFF }); // cmpi cr0,1,r3,-1
  EXPECT_EQ(g_ppc.CR[0], 2);
}

TEST_F(PowerPCTest, CacheAndTlbOperationsDoNothing)
{
  Place(0x2000, { 0x12345678 });
  g_ppc.GPR[4] = 0x2000;
  // The four words run as no-ops: nothing halts, and the word at 0x2000, reached through r4, keeps
  // its value.
  Run({ X(31, 0, 0, 4, 1014), X(31, 0, 0, 4, 306), X(31, 0, 0, 0, 598), 0x4C00012C });
  EXPECT_FALSE(g_ppc.halted);
  EXPECT_EQ(*bus->Word(0x2000), 0x12345678u);
}

// The handler lookup for opcode 63 with A-form xo 29 ignores the C field, so every C value maps to
// one handler. xo 21 with a non-zero C maps to PowerPCInvalidOpcode, and running it halts.
TEST_F(PowerPCTest, FloatingMultiplyAddIgnoresTheCField)
{
  for (uint32_t c = 0; c < 32; c++)
    EXPECT_EQ(PowerPCLookupHandler(A(63, 1, 2, 3, c, 29)), PowerPCLookupHandler(A(63, 1, 2, 3, 0, 29)));
  EXPECT_EQ(PowerPCLookupHandler(A(63, 1, 2, 3, 1, 21)), &PowerPCInvalidOpcode);
  Run({ A(63, 1, 2, 3, 1, 21) }); // fadd with a non-zero C field
  EXPECT_TRUE(g_ppc.halted);
}

TEST_F(PowerPCTest, ConditionRegisterMoves)
{
  g_ppc.GPR[4] = 0x12345678;
  // mtcrf with CRM 0xFF loads each nibble of r4 into its field, with CR0 from the top nibble. mfcr
  // r5 reads the same word back.
  Run({ 0x7C8FF120, X(31, 5, 0, 0, 19) }); // mtcrf 0xFF,r4; mfcr r5
  EXPECT_EQ(g_ppc.CR[0], 1);
  EXPECT_EQ(g_ppc.CR[7], 8);
  EXPECT_EQ(g_ppc.GPR[5], 0x12345678u);
  g_ppc.GPR[4] = 0xFFFFFFFF;
  // CRM 0x01 writes only CR7. CR6 keeps the 7 from the previous step.
  Run({ 0x7C801120 }); // mtcrf 0x01,r4
  EXPECT_EQ(g_ppc.CR[6], 7);
  EXPECT_EQ(g_ppc.CR[7], 0xF);
}
