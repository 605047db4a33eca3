// The floating-point unit where this core makes choices of its own: rounding modes,
// single results, unfused multiply-add, FPSCR status and the FPSCR moves.

#include "PowerPCTestSupport.h"

#include <bit>
#include <cfenv>

using namespace Asm;

namespace
{
  // Move doubles to and from the raw 64-bit register contents without conversion.
  uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }
  double Value(uint64_t b) { return std::bit_cast<double>(b); }
  // A signalling NaN has all exponent bits set and a nonzero fraction with its top bit clear; in
  // the quiet NaN, that top fraction bit is set.
  constexpr uint64_t kSignallingNaN = 0x7FF0000000000001ull;
  constexpr uint64_t kQuietNaN = 0x7FF8000000000000ull;
}

TEST_F(PowerPCTest, DivideUnderTruncationLeavesTheHostRoundingAtNearest)
{
  g_ppc.FPR[2] = Bits(1.0);
  g_ppc.FPR[3] = Bits(3.0);
  // RN 1 is round toward zero, so 1/3 truncates to ...555; RN 2, toward +infinity, gives ...556.
  // After each divide, the host's rounding mode must be back at nearest.
  g_ppc.FPSCR = 1;
  Run({ A(63, 1, 2, 3, 0, 18) }); // fdiv f1,f2,f3
  EXPECT_EQ(g_ppc.FPR[1], 0x3FD5555555555555ull);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  g_ppc.FPSCR = 2;
  Run({ A(63, 1, 2, 3, 0, 18) });
  EXPECT_EQ(g_ppc.FPR[1], 0x3FD5555555555556ull);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(PowerPCTest, SingleResultIsExactlyASingle)
{
  g_ppc.FPR[2] = Bits(1.0);
  g_ppc.FPR[3] = Bits(1e-10);
  Run({ A(59, 1, 2, 3, 0, 21) }); // fadds
  EXPECT_EQ(Value(g_ppc.FPR[1]), static_cast<double>(static_cast<float>(1.0 + 1e-10)));
  // 0x1F000 is FPRF; 0x04 is the class of a positive normal number.
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x04u << 12);
  // 1e-40 is a denormal single but a normal double: the class is of the stored double.
  g_ppc.FPR[2] = Bits(1e-40);
  g_ppc.FPR[3] = Bits(0.0);
  Run({ A(59, 1, 2, 3, 0, 21) });
  EXPECT_EQ(Value(g_ppc.FPR[1]), static_cast<double>(1e-40f));
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x04u << 12);
}

TEST_F(PowerPCTest, MultiplyAddRoundsTheProductFirst)
{
  g_ppc.FPR[2] = Bits(1.0 + 0x1p-30);
  g_ppc.FPR[4] = Bits(1.0 - 0x1p-30);
  g_ppc.FPR[3] = Bits(1.0);
  Run({ A(63, 1, 2, 3, 4, 28) }); // fmsub f1 = f2 * f4 - f3
  // (1+2^-30)(1-2^-30) is 1-2^-60, which rounds to 1.0 as a double, so subtracting 1 gives exactly
  // 0; a fused operation would give -2^-60.
  EXPECT_EQ(Value(g_ppc.FPR[1]), 0.0);
}

TEST_F(PowerPCTest, NegativeMultiplyAddNegatesTheRoundedSum)
{
  g_ppc.FPR[2] = Bits(2.0);
  g_ppc.FPR[4] = Bits(3.0);
  g_ppc.FPR[3] = Bits(-6.0);
  Run({ A(63, 1, 2, 3, 4, 31) }); // fnmadd: -(6 + -6) = -0
  EXPECT_EQ(g_ppc.FPR[1], 0x8000000000000000ull);
  // 0x12 in FPRF is the class of negative zero.
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x12u << 12);
}

TEST_F(PowerPCTest, SignallingNaNSetsOnlyTheSummaryBit)
{
  g_ppc.FPR[2] = kSignallingNaN;
  g_ppc.FPR[3] = Bits(1.0);
  Run({ A(63, 1, 2, 3, 0, 21) });
  EXPECT_EQ(g_ppc.FPSCR & 0xFFF00000, 0x80000000u);
  // 0x11 is the quiet NaN class, and the result must have an all-ones exponent with the quiet bit
  // set.
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x11u << 12);
  EXPECT_GE(g_ppc.FPR[1] & 0x7FFFFFFFFFFFFFFFull, 0x7FF8000000000000ull);
}

TEST_F(PowerPCTest, OrderedCompareOfAQuietNaN)
{
  g_ppc.FPR[2] = kQuietNaN;
  g_ppc.FPR[3] = Bits(1.0);
  g_ppc.FPSCR = 0x10000; // C set
  Run({ 0xFC821840 }); // fcmpo cr1,f2,f3
  EXPECT_EQ(g_ppc.CR[1], 1);
  // CR field value 1 is the unordered bit. FPSCR ends with FX, VXVC and the unordered condition
  // bit, and the C bit set beforehand is gone.
  EXPECT_EQ(g_ppc.FPSCR, 0x80000000u | 0x80000u | 0x1000u);
}

TEST_F(PowerPCTest, UnorderedCompareOfASignallingNaN)
{
  g_ppc.FPR[2] = kSignallingNaN;
  g_ppc.FPR[3] = Bits(1.0);
  Run({ 0xFF021800 }); // fcmpu cr6,f2,f3
  EXPECT_EQ(g_ppc.CR[6], 1);
  // The signalling NaN sets VXSNAN (0x1000000) even in the unordered compare. With -2 against 1,
  // the field is 8 (less than) and FPSCR holds only the less-than bit.
  EXPECT_EQ(g_ppc.FPSCR, 0x80000000u | 0x1000000u | 0x1000u);
  g_ppc.FPR[2] = Bits(-2.0);
  g_ppc.FPSCR = 0;
  Run({ 0xFF021800 });
  EXPECT_EQ(g_ppc.CR[6], 8);
  EXPECT_EQ(g_ppc.FPSCR, 0x8000u);
}

// An input value, the rounding mode placed in FPSCR's RN bits, and the expected 64-bit register
// image after fctiw.
struct ConvertCase
{
  double value;
  uint32_t rn;
  uint64_t expected;
};

class PowerPCConvertTest : public PowerPCTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(PowerPCConvertTest, RoundsAndSaturates)
{
  g_ppc.FPR[2] = Bits(GetParam().value);
  // 0x4000 preloads FPRF so the test can see that the conversion leaves it alone.
  g_ppc.FPSCR = GetParam().rn | 0x4000;
  Run({ 0xFC20101C }); // fctiw f1,f2
  EXPECT_EQ(g_ppc.FPR[1], GetParam().expected);
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x4000u); // FPRF untouched
}

// Under mode 0, 3.5 and 2.5 round to even (4 and 2). -3.5 goes to -4 under mode 3 and to -3 under
// mode 1, and 3.2 goes up to 4 under mode 2. Out-of-range values saturate: 1e10 gives 0x7FFFFFFF,
// and -1e10 and the NaN give 0x80000000 in the low word.
INSTANTIATE_TEST_SUITE_P(Values, PowerPCConvertTest, ::testing::Values(
  ConvertCase { 3.5, 0, 4 }, ConvertCase { 2.5, 0, 2 }, ConvertCase { -3.5, 3, 0x00000000FFFFFFFCull },
  ConvertCase { -3.5, 1, 0x00000000FFFFFFFDull }, ConvertCase { 3.2, 2, 4 },
  ConvertCase { 1e10, 0, 0x000000007FFFFFFFull }, ConvertCase { -1e10, 0, 0xFFFFFFFF80000000ull },
  ConvertCase { -2147483648.0, 0, 0x0000000080000000ull }, ConvertCase { -1.0, 0, 0x00000000FFFFFFFFull },
  ConvertCase { Value(kQuietNaN), 0, 0xFFFFFFFF80000000ull }));

TEST_F(PowerPCTest, ConvertTowardZeroIgnoresTheRoundingMode)
{
  g_ppc.FPR[2] = Bits(-7.9);
  g_ppc.FPSCR = 3;
  Run({ 0xFC20101E }); // fctiwz f1,f2
  // -7.9 truncates to -7 (0xFFFFFFF9), although RN 3 would round toward -infinity.
  EXPECT_EQ(g_ppc.FPR[1], 0x00000000FFFFFFF9ull);
}

TEST_F(PowerPCTest, SelectTreatsNegativeZeroAsNotNegative)
{
  g_ppc.FPR[2] = 0x8000000000000000ull;
  g_ppc.FPR[3] = Bits(3.0);
  g_ppc.FPR[4] = Bits(4.0);
  // fsel picks f4 when f2 is greater than or equal to zero: -0 counts as zero, so 4.0 is chosen,
  // and a NaN picks f3.
  Run({ A(63, 1, 2, 3, 4, 23) }); // fsel f1,f2,f4,f3
  EXPECT_EQ(Value(g_ppc.FPR[1]), 4.0);
  g_ppc.FPR[2] = kQuietNaN;
  Run({ A(63, 1, 2, 3, 4, 23) });
  EXPECT_EQ(Value(g_ppc.FPR[1]), 3.0);
}

TEST_F(PowerPCTest, FpscrFieldImmediateNeverSetsTheSummaries)
{
  Run({ 0xFC00F10C }); // mtfsfi 0,0xF
  // The immediate 0xF into field 0 would set its four bits, but FEX and VX are summaries and stay
  // clear, leaving FX and OX.
  EXPECT_EQ(g_ppc.FPSCR, 0x90000000u);
  Run({ 0xFC40004C }); // mtfsb1 2
  // Bit 2 is VX, which cannot be set directly; bit 4 is set normally, and mtfsb0 0 then clears FX.
  EXPECT_EQ(g_ppc.FPSCR, 0x90000000u);
  Run({ 0xFC80004C }); // mtfsb1 4
  EXPECT_EQ(g_ppc.FPSCR, 0x98000000u);
  Run({ 0xFC00008C }); // mtfsb0 0
  EXPECT_EQ(g_ppc.FPSCR, 0x18000000u);
}

TEST_F(PowerPCTest, FpscrFieldsFromARegister)
{
  g_ppc.FPR[2] = 0xFFFFFFFF12345678ull;
  g_ppc.FPSCR = 0;
  Run({ 0xFDFE158E }); // mtfsf 0xFF,f2
  // Only the low 32 bits of f2 are used, and the FEX and VX bits (0x60000000) are dropped.
  EXPECT_EQ(g_ppc.FPSCR, 0x12345678u & 0x9FFFFFFF);
  Run({ 0xFC20048F }); // mffs. f1
  EXPECT_EQ(g_ppc.FPR[1], 0x0000000012345678ull & 0x9FFFFFFFull);
  // mffs. copies the top four FPSCR bits into CR1. The top nibble 0x1 has only OX set, so CR1 is
  // 1.
  EXPECT_EQ(g_ppc.CR[1], 0x1);
}

TEST_F(PowerPCTest, MoveFieldToConditionRegisterClearsExceptionBits)
{
  g_ppc.FPSCR = 0xF0000000 | 0x0F000000;
  Run({ 0xFF800080, 0xFF040080 }); // mcrfs cr7,0; mcrfs cr6,1
  EXPECT_EQ(g_ppc.CR[7], 0xF);
  EXPECT_EQ(g_ppc.CR[6], 0xF);
  // mcrfs copies fields 0 and 1 into CR7 and CR6, then clears the exception bits among them. Only
  // the FEX and VX summaries, 0x60000000, remain.
  EXPECT_EQ(g_ppc.FPSCR, 0x60000000u);
}

TEST_F(PowerPCTest, SingleLoadsAndStores)
{
  Place(0x2000, { 0x3F800000, 0, 0, 0 });
  g_ppc.GPR[4] = 0x2000;
  g_ppc.FPR[3] = Bits(-2.5);
  Run({ D(48, 1, 4, 0), D(52, 3, 4, 4) }); // lfs f1,0(r4); stfs f3,4(r4)
  EXPECT_EQ(Value(g_ppc.FPR[1]), 1.0);
  // -2.5 rounded to single is stored as 0xC0200000.
  EXPECT_EQ(*bus->Word(0x2004), 0xC0200000u);
  g_ppc.FPR[5] = Bits(123456.7);
  g_ppc.GPR[6] = 8;
  Run({ 0xFCA0281E, 0x7CA437AE }); // fctiwz f5,f5; stfiwx f5,r4,r6
  // stfiwx stores the low word of f5, which holds the integer 123456 produced by fctiwz.
  EXPECT_EQ(*bus->Word(0x2008), 123456u);
}

TEST_F(PowerPCTest, DoubleLoadsAndStoresWithUpdate)
{
  Place(0x2000, { 0x40090000, 0x00000001 });
  g_ppc.GPR[4] = 0x1FF8;
  // Each access adds 8 to r4 before using it: the load reads 0x2000, the store writes 0x2008, and
  // r4 ends at 0x2008.
  Run({ D(51, 1, 4, 8), D(55, 1, 4, 8) }); // lfdu f1,8(r4); stfdu f1,8(r4)
  EXPECT_EQ(g_ppc.FPR[1], 0x4009000000000001ull);
  EXPECT_EQ(g_ppc.GPR[4], 0x2008u);
  EXPECT_EQ(*bus->Word(0x2008), 0x40090000u);
  EXPECT_EQ(*bus->Word(0x200C), 0x00000001u);
}

TEST_F(PowerPCTest, EstimatesAreFullPrecision)
{
  g_ppc.FPR[2] = Bits(3.0);
  g_ppc.FPR[3] = Bits(4.0);
  // Results equal exact division and square root rather than a coarse estimate: 1/3 rounded to
  // single, and 1/sqrt(4) = 0.5.
  Run({ 0xEC201030, 0xFC801834 }); // fres f1,f2; frsqrte f4,f3
  EXPECT_EQ(Value(g_ppc.FPR[1]), static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(Value(g_ppc.FPR[4]), 0.5);
}

TEST_F(PowerPCTest, SquareRootOfANegativeNumberIsANaN)
{
  g_ppc.FPR[2] = Bits(-4.0);
  Run({ 0xFC20102C }); // fsqrt f1,f2
  EXPECT_EQ(g_ppc.FPSCR & 0x1F000, 0x11u << 12);
  g_ppc.FPR[2] = Bits(16.0);
  Run({ 0xEC20102C }); // fsqrts f1,f2
  EXPECT_EQ(Value(g_ppc.FPR[1]), 4.0);
}

TEST_F(PowerPCTest, RoundToSingleIgnoresTheRoundingMode)
{
  // 1 + 2^-24 is halfway between two singles, and the extra 2^-40 puts it just above. So nearest
  // rounds up to 1 + 2^-23 even though FPSCR selects truncation.
  g_ppc.FPR[2] = Bits(1.0 + 0x1p-24 + 0x1p-40); // just above halfway: nearest rounds up
  g_ppc.FPSCR = 1;
  Run({ 0xFC201018 }); // frsp f1,f2
  EXPECT_EQ(Value(g_ppc.FPR[1]), 1.0 + 0x1p-23);
}

TEST_F(PowerPCTest, RecordFormCopiesTheFpscrSummaries)
{
  g_ppc.FPSCR = 0x90000000;
  g_ppc.FPR[2] = 0x4000000000000000ull;
  Run({ 0xFC201091 }); // fmr. f1,f2
  EXPECT_EQ(g_ppc.FPR[1], 0x4000000000000000ull);
  // CR1 takes FX, FEX, VX and OX from the top of FPSCR, so 0x90000000 gives 0x9.
  EXPECT_EQ(g_ppc.CR[1], 0x9);
  // Each of the three reads f2 = 2.0, so the last one, fnabs, leaves -2.0.
  Run({ 0xFC201051, 0xFC201211, 0xFC201111 }); // fneg. fabs. fnabs.
  EXPECT_EQ(g_ppc.FPR[1], 0xC000000000000000ull);
}
