// Floating-point arithmetic in translated code against the interpreter's handlers: every
// operation, double and single, on ordinary operands and on the ones the host code hands
// back to the handlers (NaNs, infinities, denormal and overflowing results, the rounding
// modes other than round-to-nearest).

#include "PowerPCJitTestSupport.h"

#include <string>

namespace
{
  constexpr uint32_t A(uint32_t op, uint32_t frt, uint32_t fra, uint32_t frb, uint32_t frc, uint32_t xo, uint32_t rc = 0)
  {
    return op << 26 | frt << 21 | fra << 16 | frb << 11 | frc << 6 | xo << 1 | rc;
  }
  constexpr uint32_t kSelf = 0x48000000; // b .

  // f1, f2, f3: the operands.
  struct Operands
  {
    const char* name;
    uint64_t f1, f2, f3;
  };

  constexpr uint64_t kOne = 0x3FF0000000000000ull;
  constexpr uint64_t kOneAndHalf = 0x3FF8000000000000ull;
  constexpr uint64_t kThird = 0x3FD5555555555555ull;
  constexpr uint64_t kMinusTwo = 0xC000000000000000ull;
  constexpr uint64_t kTiny = 0x0010000000000000ull;   // the smallest normal double
  constexpr uint64_t kHuge = 0x7FEFFFFFFFFFFFFFull;   // the largest finite double
  constexpr uint64_t kBigSingle = 0x47EFFFFFE0000000ull; // the largest finite single
  constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
  constexpr uint64_t kQuietNaN = 0x7FF8000000000001ull;
  constexpr uint64_t kSignallingNaN = 0x7FF0000000000001ull;
  constexpr uint64_t kDenormal = 0x0000000000000003ull;
  constexpr uint64_t kMinusZero = 0x8000000000000000ull;

  const Operands kOperands[] = {
    { "ordinary", kOneAndHalf, kThird, kMinusTwo },
    { "negative results", kMinusTwo, kOneAndHalf, kThird },
    { "zero results", kOne, kOne, 0 },
    { "minus zero", kMinusZero, 0, kMinusZero },
    { "denormal results", kTiny, kOne, kTiny },
    { "denormal operand", kDenormal, kOne, kOneAndHalf },
    { "overflow", kHuge, kHuge, kHuge },
    { "single overflow", kBigSingle, kBigSingle, kOneAndHalf },
    { "infinity", kInfinity, kOne, kOneAndHalf },
    { "quiet NaN", kOne, kQuietNaN, kOneAndHalf },
    { "signalling NaN", kSignallingNaN, kOne, kOneAndHalf },
    { "signalling NaN in an unused field", kOne, kOneAndHalf, kThird },
    { "division by zero", kOne, 0, kOne },
  };

  std::vector<uint32_t> Program()
  {
    std::vector<uint32_t> words;
    // fdiv, fsub, fadd, fmul, fmsub, fmadd, fnmsub, fnmadd in both primaries, with and
    // without Rc, and with the result overwriting an operand.
    const uint32_t xos[] = { 18, 20, 21, 25, 28, 29, 30, 31 };
    uint32_t target = 4;
    for (uint32_t op : { 63u, 59u })
    {
      for (uint32_t xo : xos)
      {
        bool mul = xo == 25;
        words.push_back(A(op, target, 1, mul ? 0 : 2, mul || xo >= 28 ? 3 : 0, xo));
        words.push_back(A(op, target + 1, 2, mul ? 0 : 3, mul || xo >= 28 ? 1 : 0, xo, 1));
        target += 2;
      }
    }
    // An operand overwritten by its own result.
    words.push_back(A(63, 1, 1, 2, 0, 21));
    return words;
  }

  class PowerPCJitFloatTest : public PowerPCJitTest, public ::testing::WithParamInterface<Operands> {};

  TEST_P(PowerPCJitFloatTest, MatchesTheInterpreterInEveryRoundingMode)
  {
    const Operands& o = GetParam();
    std::vector<uint32_t> words = Program();
    uint32_t address = kCode;
    for (uint32_t w : words)
    {
      bus->Word(address) = w;
      address += 4;
    }
    bus->Word(address) = kSelf;
    for (uint32_t rn = 0; rn < 4; rn++)
    {
      SCOPED_TRACE(::testing::Message() << "rounding mode " << rn);
      for (int r = 0; r < 32; r++)
        g_ppc.FPR[r] = 0x4000000000000000ull + r;
      g_ppc.FPR[1] = o.f1;
      g_ppc.FPR[2] = o.f2;
      g_ppc.FPR[3] = o.f3;
      // A signalling NaN in the frC field of an add: the handler does not look at it.
      if (std::string(o.name) == "signalling NaN in an unused field")
        g_ppc.FPR[0] = kSignallingNaN;
      g_ppc.FPSCR = 0x00000F00 | rn;
      for (int f = 0; f < 8; f++)
        g_ppc.CR[f] = static_cast<uint8_t>(f);
      JumpTo(kCode);
      JitRunResult interpreted, translated;
      RunBoth(static_cast<int>(words.size()) + 4, interpreted, translated);
      ExpectSame(interpreted, translated);
    }
  }

  INSTANTIATE_TEST_SUITE_P(Operands, PowerPCJitFloatTest, ::testing::ValuesIn(kOperands),
                           [](const ::testing::TestParamInfo<Operands>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                             {
                               if (!std::isalnum(static_cast<unsigned char>(ch)))
                                 ch = '_';
                             }
                             return name;
                           });
}

// The arithmetic is host code, not a handler call, so most of a floating-point block is native.
TEST_F(PowerPCJitTest, FloatingPointArithmeticIsTranslatedNatively)
{
  Place(kCode, { A(63, 4, 1, 2, 0, 21), A(59, 5, 1, 0, 2, 25), A(63, 6, 1, 2, 3, 29), kSelf });
  g_ppc.FPR[1] = kOneAndHalf;
  g_ppc.FPR[2] = kThird;
  g_ppc.FPR[3] = kMinusTwo;
  JumpTo(kCode);
  PowerPCRun(4);
  int slots = 0;
  const PowerPCJitBlock* table = PowerPCJitBlockTable(false, slots);
  const PowerPCJitBlock& block = table[((kCode >> 2) & (kJitRamSets - 1)) * kJitWays];
  ASSERT_EQ(block.address, kCode);
  EXPECT_EQ(block.native, 4);
  EXPECT_EQ(block.helper, 0);
}
