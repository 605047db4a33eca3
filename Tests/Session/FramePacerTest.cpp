// The pacer's arithmetic over a clock of the test's own: waits move that clock to their
// deadline, so every figure is exact.

#include "Session/FramePacer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
  // The fake clock that the pacer reads through FakeNow. SetUp puts it back at kStart before each
  // test, and tests move it forward by hand to stand for elapsed nanoseconds.
  uint64_t g_clock = 0;
  // The last tick passed to FakeWait, so a test can see where a wait was aimed even when the clock
  // had already passed that tick.
  uint64_t g_lastWait = 0;
  int g_waits = 0;

  uint64_t FakeNow() { return g_clock; }
  // Stands in for a blocking wait. It counts the call and moves the clock to the requested tick
  // but never backwards, so a wait for a tick already passed leaves the clock where it is.
  void FakeWait(uint64_t tick)
  {
    ++g_waits;
    g_lastWait = tick;
    g_clock = std::max(g_clock, tick);
  }

  // Expected ticks below are written as kStart plus an offset, because Make and Configure take the
  // clock's value at that moment as the pacer's start.
  constexpr uint64_t kStart = 1'000'000'000'000ull;

  class FramePacerTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      g_clock = kStart;
      g_lastWait = 0;
      g_waits = 0;
    }

    // Builds a pacer on the fake clock and configures it with the current clock as its start.
    // fixedHz keeps its default, which the fixed-mode test below shows gives 120 Hz.
    FramePacer Make(PaceMode mode, double panelHz = 0.0, bool interpolation = true, bool throttle = true)
    {
      FramePacer pacer(PacerClock { &FakeNow, &FakeWait });
      PaceSettings settings;
      settings.mode = mode;
      settings.panelHz = panelHz;
      settings.interpolation = interpolation;
      settings.throttle = throttle;
      pacer.Configure(settings, g_clock);
      return pacer;
    }

    CLogCapture log;
  };

  // One row of the mode table: the settings fed in, the name PaceModeName should return, and the
  // target rate, present period in nanoseconds and slot count the pacer should derive.
  struct ModeCase
  {
    PaceMode mode;
    double panelHz;
    double fixedHz;
    const char* name;
    double target;
    int64_t period;
    int slots;
  };
}

TEST_F(FramePacerTest, TargetsPeriodsAndSlotsOfEveryMode)
{
  // Clock-driven periods are 1e9 over the target, e.g. 1e9 / 144 = 6'944'444.4 gives 6'944'444.
  // The VRR rows divide the 17'384'000 logic period by the slot count, so 17'384'000 / 3 gives
  // 5'794'666. Auto follows the panel, or 60 Hz with no panel. Fixed uses fixedHz, but a fixedHz
  // of 1 gives 60. The unknown mode 42 is named and paced as auto.
  const ModeCase cases[] = {
    { kPaceVrr1x, 144.0, 120.0, "vrr-1x", 57.52416014726185, 17'384'000, 0 },
    { kPaceAuto, 144.0, 120.0, "auto", 144.0, 6'944'444, 0 },
    { kPaceAuto, 0.0, 120.0, "auto", 60.0, 16'666'667, 0 },
    { kPaceFixed, 60.0, 120.0, "fixed", 120.0, 8'333'333, 0 },
    { kPaceFixed, 60.0, 1.0, "fixed", 60.0, 16'666'667, 0 },
    { kPaceVrr2x, 240.0, 120.0, "vrr-2x", 115.0483202945237, 8'692'000, 2 },
    { kPaceVrr3x, 240.0, 120.0, "vrr-3x", 172.57248044178556, 5'794'666, 3 },
    { kPaceVrr4x, 240.0, 120.0, "vrr-4x", 230.0966405890474, 4'346'000, 4 },
    { kPaceVrr8x, 480.0, 120.0, "vrr-8x", 460.1932811780948, 2'173'000, 8 },
    { 42, 75.0, 120.0, "auto", 75.0, 13'333'333, 0 },
  };
  for (const ModeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    FramePacer pacer(PacerClock { &FakeNow, &FakeWait });
    PaceSettings settings;
    settings.mode = c.mode;
    settings.panelHz = c.panelHz;
    settings.fixedHz = c.fixedHz;
    pacer.Configure(settings, g_clock);
    EXPECT_STREQ(PaceModeName(c.mode), c.name);
    EXPECT_DOUBLE_EQ(pacer.TargetPresentHz(), c.target);
    EXPECT_EQ(pacer.PresentPeriod(), c.period);
    EXPECT_EQ(pacer.SlotCount(), c.slots);
    float weights[8];
    pacer.CopySlotWeights(weights, 8);
    // Slots below the count weigh i / slots, e.g. 0, 1/3 and 2/3 for vrr-3x. Every unused entry of
    // the eight reads 1.0.
    for (int i = 0; i < 8; ++i)
      EXPECT_FLOAT_EQ(weights[i], i < c.slots ? float(i) / float(c.slots) : 1.0f) << i;
  }
}

TEST_F(FramePacerTest, ConfigureLogsTheModeAndTheSlotWeights)
{
  // Make defaults interpolation to true, yet the vrr-1x line below reports interpolation 0. Only
  // multi-slot modes log their slot weights.
  Make(kPaceVrr2x, 240.0);
  EXPECT_TRUE(log->HasInfo("Pace: mode vrr-2x, logic 57.52416 Hz, target 115.048 Hz, panel 240.000 Hz, vsync 1, interpolation 1."));
  EXPECT_TRUE(log->HasInfo("Pace: 2 presents per emulated frame, slot weights [0.000 0.500]; slot 0 runs the simulation."));
  log->Clear();
  Make(kPaceVrr8x, 480.0);
  EXPECT_TRUE(log->HasInfo("Pace: 8 presents per emulated frame, slot weights [0.000 0.125 0.250 0.375 0.500 0.625 0.750 "
                           "0.875]; slot 0 runs the simulation."));
  log->Clear();
  Make(kPaceVrr1x, 60.0);
  EXPECT_TRUE(log->HasInfo("Pace: mode vrr-1x, logic 57.52416 Hz, target 57.524 Hz, panel 60.000 Hz, vsync 1, interpolation 0."));
  EXPECT_FALSE(log->Logged("presents per emulated frame"));
}

TEST_F(FramePacerTest, ClockDrivenFirstStepIsDueAtOnceWithAlphaNearZero)
{
  FramePacer pacer = Make(kPaceAuto, 60.0);
  // The first step is due at once. A second Advance at the same tick finds nothing owed.
  EXPECT_TRUE(pacer.Advance(g_clock));
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 0.0);
  EXPECT_FALSE(pacer.Advance(g_clock));
  // Half of the 17'384'000 ns logic period, so alpha, the accumulator over that period, reads 0.5.
  g_clock += 8'692'000;
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 0.5);
  EXPECT_FALSE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.Accumulator(), 8'692'000);
  EXPECT_EQ(pacer.LogicSteps(), 1u);
}

TEST_F(FramePacerTest, ClockDrivenBacklogIsWorkedOffOrDropped)
{
  FramePacer pacer = Make(kPaceAuto, 60.0);
  ASSERT_TRUE(pacer.Advance(g_clock));
  ASSERT_EQ(pacer.Accumulator(), 0);

  // 60 ms owed: more than three steps, so one runs and the rest is dropped.
  g_clock += 60'000'000;
  EXPECT_TRUE(pacer.Advance(g_clock));
  // About 3.45 steps were owed, yet only two count as dropped. The remainder is cleared, leaving
  // the accumulator at 0.
  EXPECT_EQ(pacer.DroppedSteps(), 2u);
  EXPECT_EQ(pacer.Accumulator(), 0);

  // 40 ms owed: one step now, another in the next pass, 5.232 ms left.
  g_clock += 40'000'000;
  EXPECT_TRUE(pacer.Advance(g_clock));
  // 40'000'000 - 17'384'000 = 22'616'000 after one step. A second step leaves 5'232'000, which is
  // less than a step, so the third Advance returns false.
  EXPECT_EQ(pacer.Accumulator(), 22'616'000);
  EXPECT_TRUE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.Accumulator(), 5'232'000);
  EXPECT_FALSE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.DroppedSteps(), 2u);
  // Four steps in all: the first, one for the 60 ms backlog and two for the 40 ms one.
  EXPECT_EQ(pacer.LogicSteps(), 4u);
}

TEST_F(FramePacerTest, ArcadeModeNeverInterpolates)
{
  FramePacer pacer = Make(kPaceVrr1x, 60.0);
  ASSERT_TRUE(pacer.Advance(g_clock));
  g_clock += 5'000'000;
  // vrr-1x reports alpha 1.0 even in the middle of a step, so the newest simulated frame is always
  // shown.
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 1.0);
  EXPECT_FALSE(pacer.InterpolationActive());
}

TEST_F(FramePacerTest, VrrSlotsCycleWithTheirWeightsAndStepOnlyInSlotZero)
{
  FramePacer pacer = Make(kPaceVrr3x, 240.0);
  // Pass 0 steps and, as the first present, shows alpha 1.0. After that each pass uses its slot's
  // weight of 0, 1/3 or 2/3, and only slot 0 runs a step.
  const bool steps[] = { true, false, false, true, false, false, true };
  const double alphas[] = { 1.0, 1.0 / 3.0, 2.0 / 3.0, 0.0, 1.0 / 3.0, 2.0 / 3.0, 0.0 };
  for (int i = 0; i < 7; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(pacer.Advance(g_clock), steps[i]);
    pacer.WaitForPresent(g_clock);
    const double alpha = pacer.AlphaAt(g_clock);
    EXPECT_NEAR(alpha, alphas[i], 1e-6);
    pacer.NotePresent(g_clock, alpha);
    EXPECT_EQ(pacer.LastPresentedSlot(), i % 3);
  }
}

TEST_F(FramePacerTest, VrrDeadlinesSitOnAGridFromTheAnchor)
{
  FramePacer pacer = Make(kPaceVrr3x, 240.0);
  // Deadlines are k × 17'384'000 / 3 from the anchor, rounded, so 5'794'666.7 becomes 5'794'667.
  // They are not sums of the truncated 5'794'666 period and so do not drift.
  const uint64_t expected[] = { 0, 5'794'667, 11'589'333, 17'384'000, 23'178'667, 28'973'333, 34'768'000 };
  for (uint64_t offset : expected)
  {
    pacer.Advance(g_clock);
    EXPECT_EQ(pacer.NextPresentDeadline(g_clock), kStart + offset);
    pacer.WaitForPresent(g_clock);
    EXPECT_EQ(g_clock, kStart + offset);
    pacer.NotePresent(g_clock, pacer.AlphaAt(g_clock));
  }
  // The lead pulls the next deadline earlier: the seventh grid point, 7 × 17'384'000 / 3 =
  // 40'562'667, moves back by 1'000'000.
  pacer.SetPhaseLead(1'000'000);
  EXPECT_EQ(pacer.NextPresentDeadline(g_clock), kStart + 40'562'667 - 1'000'000);
}

TEST_F(FramePacerTest, AVrrPresentAWholeStepLateReanchorsTheGrid)
{
  FramePacer pacer = Make(kPaceVrr2x, 240.0);
  ASSERT_TRUE(pacer.Advance(g_clock));
  pacer.WaitForPresent(g_clock);
  pacer.NotePresent(g_clock, 1.0);
  ASSERT_FALSE(pacer.Advance(g_clock));
  // The next deadline is 8.692 ms on; the clock is 40 ms past it.
  g_clock += 8'692'000 + 40'000'000;
  const int waits = g_waits;
  pacer.WaitForPresent(g_clock);
  // With the clock already past the deadline, FakeWait is not called at all.
  EXPECT_EQ(g_waits, waits);  // no wait
  // Being 48.692 ms late counts two dropped steps. The grid then restarts at slot 0, with the next
  // deadline one slot period after this present.
  EXPECT_EQ(pacer.DroppedSteps(), 2u);
  pacer.NotePresent(g_clock, pacer.AlphaAt(g_clock));
  EXPECT_EQ(pacer.Slot(), 0);
  EXPECT_TRUE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.NextPresentDeadline(g_clock), g_clock + 8'692'000);
}

TEST_F(FramePacerTest, ARendererCutOrAFirstPresentShowsTheNewestFrame)
{
  FramePacer pacer = Make(kPaceVrr2x, 240.0);
  pacer.Advance(g_clock);
  // A present before any NotePresent shows alpha 1.0. After it, the vrr-2x slot 1 weight of 0.5
  // applies until a renderer cut forces 1.0 again.
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 1.0);
  pacer.NotePresent(g_clock, 1.0);
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 0.5);
  pacer.SetRendererCut(true);
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 1.0);
}

TEST_F(FramePacerTest, ClockDrivenPresentsFollowThePeriod)
{
  FramePacer pacer = Make(kPaceFixed, 60.0);  // fixed 120 Hz
  for (int i = 0; i < 4; ++i)
  {
    pacer.Advance(g_clock);
    pacer.WaitForPresent(g_clock);
    // Fixed 120 Hz presents land on kStart + i × 8'333'333.
    EXPECT_EQ(g_clock, kStart + uint64_t(i) * 8'333'333u) << i;
    pacer.NotePresent(g_clock, pacer.AlphaAt(g_clock));
  }
  EXPECT_EQ(pacer.NextPresentTick(), kStart + 4u * 8'333'333u);
  // A pass that comes far too late presents at once and the schedule restarts from then.
  g_clock += 100'000'000;
  pacer.WaitForPresent(g_clock);
  // The late pass still calls the wait, with the current tick, and the next present is scheduled
  // one period from now instead of on the old grid.
  EXPECT_EQ(g_lastWait, g_clock);
  EXPECT_EQ(pacer.NextPresentTick(), g_clock + 8'333'333u);
}

TEST_F(FramePacerTest, WithoutThrottleNothingWaits)
{
  FramePacer pacer = Make(kPaceVrr2x, 240.0, true, false);
  // Without throttling no deadline is reported (0), and neither VRR nor clock-driven pacing calls
  // the wait.
  EXPECT_EQ(pacer.NextPresentDeadline(g_clock), 0u);
  pacer.WaitForPresent(g_clock);
  EXPECT_EQ(g_waits, 0);
  FramePacer clockDriven = Make(kPaceAuto, 60.0, true, false);
  clockDriven.WaitForPresent(g_clock);
  EXPECT_EQ(g_waits, 0);
}

TEST_F(FramePacerTest, UnlockedRunsAStepInEveryPass)
{
  FramePacer pacer(PacerClock { &FakeNow, &FakeWait });
  PaceSettings settings;
  // Mode is left at its default. Unlocked with no throttle makes Advance step on every call, even
  // at the same tick.
  settings.unlocked = true;
  settings.throttle = false;
  pacer.Configure(settings, g_clock);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.LogicSteps(), 5u);
}

TEST_F(FramePacerTest, PhaseLeadIsClampedToThePresentPeriod)
{
  FramePacer pacer = Make(kPaceVrr2x, 240.0);
  // Leads are clamped to the range 0 through the present period, here the vrr-2x period of
  // 8'692'000.
  pacer.SetPhaseLead(-5);
  EXPECT_EQ(pacer.PhaseLead(), 0);
  pacer.SetPhaseLead(20'000'000);
  EXPECT_EQ(pacer.PhaseLead(), 8'692'000);
  pacer.SetPhaseLead(1'234'567);
  EXPECT_EQ(pacer.PhaseLead(), 1'234'567);
}

TEST_F(FramePacerTest, PanelRefreshChangesUnderOneHundredthOfAHertzAreIgnored)
{
  FramePacer pacer = Make(kPaceAuto, 60.0);
  log->Clear();
  // 60.005 is within 0.01 Hz of 60, and 0.5 is ignored as well; neither one logs a line.
  pacer.SetPanelRefresh(60.005, g_clock);
  pacer.SetPanelRefresh(0.5, g_clock);
  EXPECT_TRUE(log->lines.empty());
  pacer.SetPanelRefresh(144.0, g_clock + 10);
  EXPECT_TRUE(log->HasInfo("Pace: panel refresh changed to 144.000 Hz; target present 144.000 Hz."));
  // A real change recomputes the period as 1e9 / 144 and restarts the schedule at the tick passed
  // in.
  EXPECT_EQ(pacer.PresentPeriod(), 6'944'444);
  EXPECT_EQ(pacer.NextPresentTick(), g_clock + 10);
}

TEST_F(FramePacerTest, PauseKeepsAlphaAndResumeMakesAStepDue)
{
  FramePacer pacer = Make(kPaceAuto, 60.0);
  ASSERT_TRUE(pacer.Advance(g_clock));
  // A quarter of the logic period, so alpha is 0.25, and it stays so through the 500 ms spent
  // suspended.
  g_clock += 4'346'000;
  pacer.NotePresent(g_clock, pacer.AlphaAt(g_clock));
  pacer.SetSuspended(true, g_clock);
  g_clock += 500'000'000;
  EXPECT_FALSE(pacer.Advance(g_clock));
  EXPECT_DOUBLE_EQ(pacer.AlphaAt(g_clock), 0.25);
  EXPECT_FALSE(pacer.InterpolationActive());
  pacer.SetSuspended(false, g_clock);
  // Resuming makes a step due at once, without counting the half second spent paused as dropped
  // steps.
  EXPECT_TRUE(pacer.Advance(g_clock));
  EXPECT_EQ(pacer.DroppedSteps(), 0u);
}

TEST_F(FramePacerTest, RatesAreMeasuredOverOneSecondWindows)
{
  FramePacer pacer = Make(kPaceVrr1x, 60.0);
  // Passes at i = 0 through 58 give 59 steps and presents, and the window spans the 58 periods
  // from the first present to the last.
  for (int i = 0; i <= 58; ++i)
  {
    pacer.Advance(g_clock);
    pacer.WaitForPresent(g_clock);
    pacer.NotePresent(g_clock, 1.0);
    g_clock += 17'384'000;
  }
  // 59 steps and presents from the window's start to 58 periods later.
  const double rate = 59 * 1e9 / (58 * 17'384'000.0);
  EXPECT_DOUBLE_EQ(pacer.MeasuredLogicHz(), rate);
  EXPECT_DOUBLE_EQ(pacer.MeasuredPresentHz(), rate);
  EXPECT_DOUBLE_EQ(pacer.PresentsPerLogicFrame(), 1.0);
}
