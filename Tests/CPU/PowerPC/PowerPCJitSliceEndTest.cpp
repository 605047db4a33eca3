// Where translated code stops a slice. A decrementer threshold below 0 (a slice whose
// start mark is negative, which only a damaged state's cycle remainder gives) lies behind
// the slice: the interpreter never meets it and stops when the cycles run out, and so must
// the translator, through either stub and the run loop.

#include "PowerPCJitTestSupport.h"

#include <vector>

namespace
{
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t B(int32_t offset) { return 18u << 26 | (static_cast<uint32_t>(offset) & 0x03FFFFFC); }
  constexpr uint32_t kSelf = 0x48000000;
  constexpr uint32_t kMfsprSprg0 = 31u << 26 | 5u << 21 | 0x208u << 11 | 339u << 1;

  struct SliceCase
  {
    const char* name;
    std::vector<uint32_t> program;
  };

  const SliceCase kSliceCases[] = {
    { "a branch to itself", { kSelf } },
    { "a counting loop", { D(14, 3, 3, 1), D(14, 4, 4, 2), B(-8) } },
    { "a loop with a helper call", { D(14, 3, 3, 1), kMfsprSprg0, B(-8) } },
    { "a loop of two blocks", { D(14, 3, 3, 1), B(8), 0, D(14, 4, 4, 1), B(-16) } },
  };

  class PowerPCJitSliceEndTest : public PowerPCJitTest
  {
  protected:
    void TearDown() override
    {
      g_ppcIdleSkip = true;
      PowerPCJitTest::TearDown();
    }
  };
}

TEST_F(PowerPCJitSliceEndTest, AThresholdBehindTheSliceLeavesItToTheCyclesLeft)
{
  // Without the skip, so that every pass runs and an overrun shows in the count rather than
  // as a run that never ends (each skip sets the cycles left back to 0, and the overrun
  // went on from there).
  g_ppcIdleSkip = false;
  for (const SliceCase& c : kSliceCases)
  {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.program.size(); i++)
      bus->Word(kCode + 4 * static_cast<uint32_t>(i)) = c.program[i];
    PowerPCJitFlush();
    JumpTo(kCode);
    g_ppc.DEC = 0x1000;
    // Start mark -1000 with 10 cycles a tick: the threshold falls some 42000 cycles below 0.
    g_ppc.cycleRemainder = -2000;
    JitRunResult interpreted, translated;
    RunBoth(1000, interpreted, translated);
    EXPECT_EQ(interpreted.cycles, 1000);
    ExpectSame(interpreted, translated);
  }
}
