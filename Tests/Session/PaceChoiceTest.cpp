// Which cadence a session picks from the settings and what the panel can carry.

#include "Core/Config.h"
#include "Session/PaceChoice.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
  class PaceChoiceTest : public ::testing::Test
  {
  protected:
    // Clears the remembered fallback reports, probes and display maxima, so each test starts with
    // none.
    void SetUp() override { ResetPaceChoiceMemory(); }
    // An empty Global section, so every getter first sees its default.
    Util::Config::Node config { "Global" };
    CLogCapture log;
  };

  // Counts calls to either probe, to show which calls reach the display and which are answered
  // from memory.
  int g_probes = 0;
  bool OffersArcade(int) { ++g_probes; return true; }
  bool OffersNothing(int) { ++g_probes; return false; }
  int g_highest = 0;
  // Reports g_highest as the highest mode of whatever display is asked.
  int Highest(int) { return g_highest; }
}

TEST_F(PaceChoiceTest, PaceModeReadsRefreshRateModeWithAutoForEverythingElse)
{
  EXPECT_EQ(GetPaceMode(config), kPaceAuto);
  // Stored values from 0 to 6 are taken as they are, while 7 and -1 both read as 1.
  const std::pair<int, PaceMode> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 6, 6 }, { 7, 1 }, { -1, 1 } };
  for (auto [stored, expected] : cases)
  {
    config.StoreAt<int>("RefreshRateMode", stored);
    EXPECT_EQ(GetPaceMode(config), expected) << stored;
  }
}

TEST_F(PaceChoiceTest, InterpolationNeedsMotionInterpolationAndNoLowLatency)
{
  // On by default. LowLatency alone, or MotionInterpolation off, turns it off.
  EXPECT_TRUE(IsMotionInterpolationEnabled(config));
  config.StoreAt<bool>("LowLatency", true);
  EXPECT_FALSE(IsMotionInterpolationEnabled(config));
  config.StoreAt<bool>("LowLatency", false);
  config.StoreAt<bool>("MotionInterpolation", false);
  EXPECT_FALSE(IsMotionInterpolationEnabled(config));
}

TEST_F(PaceChoiceTest, AnAssumedPanelRateWinsOverTheDisplay)
{
  // A display rate of 0.5 reads as no rate (0). An assumed rate of 240 replaces the display's
  // rate, while an assumed rate of 1 is ignored.
  EXPECT_DOUBLE_EQ(GetPanelRefreshRate(config, 144.0), 144.0);
  EXPECT_DOUBLE_EQ(GetPanelRefreshRate(config, 0.5), 0.0);
  config.StoreAt<float>("PaceAssumePanelHz", 240.0f);
  EXPECT_DOUBLE_EQ(GetPanelRefreshRate(config, 144.0), 240.0);
  config.StoreAt<float>("PaceAssumePanelHz", 1.0f);
  EXPECT_DOUBLE_EQ(GetPanelRefreshRate(config, 144.0), 144.0);
}

TEST_F(PaceChoiceTest, VrrMultiplesFitAtThePanelBoundaries)
{
  struct Case { PaceMode mode; double panel; bool fits; };
  // The threshold for each multiple: 2x needs 120 Hz, 3x more than 176.0, 4x more than 234.7 and
  // 8x more than 469.5. Non-VRR modes never fit, even at 480.
  const Case cases[] = {
    { kPaceVrr2x, 119.99, false }, { kPaceVrr2x, 120.0, true }, { kPaceVrr2x, 0.0, false },
    { kPaceVrr3x, 176.0, false }, { kPaceVrr3x, 176.1, true },
    { kPaceVrr4x, 234.7, false }, { kPaceVrr4x, 234.8, true },
    { kPaceVrr8x, 469.5, false }, { kPaceVrr8x, 469.6, true },
    { kPaceAuto, 480.0, false }, { kPaceVrr1x, 480.0, false }, { kPaceFixed, 480.0, false },
  };
  for (const Case& c : cases)
    EXPECT_EQ(VrrMultipleFits(c.mode, c.panel), c.fits) << c.mode << " at " << c.panel;
}

TEST_F(PaceChoiceTest, MultiplesThatDoNotFitFallBackToTheLargestThatDoes)
{
  struct Case { PaceMode requested; double panel; PaceMode chosen; };
  // The largest multiple at or below the request that fits is chosen: 165 Hz fits only 2x, 240 Hz
  // fits 4x, and no panel gives 1x. Non-VRR requests pass through unchanged.
  const Case cases[] = {
    { kPaceVrr8x, 165.0, kPaceVrr2x }, { kPaceVrr4x, 165.0, kPaceVrr2x }, { kPaceVrr3x, 165.0, kPaceVrr2x },
    { kPaceVrr2x, 100.0, kPaceVrr1x }, { kPaceVrr8x, 240.0, kPaceVrr4x }, { kPaceVrr8x, 0.0, kPaceVrr1x },
    { kPaceVrr8x, 480.0, kPaceVrr8x }, { kPaceAuto, 100.0, kPaceAuto }, { kPaceFixed, 30.0, kPaceFixed },
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPaceModeToPanel(c.requested, c.panel), c.chosen) << c.requested << " at " << c.panel;
}

TEST_F(PaceChoiceTest, AFallbackIsReportedOnceForTheSamePair)
{
  // Only the last reported pair is remembered. The repeat is silent, and a request equal to its
  // result is not reported. The same pair after a different one is logged again, for three lines
  // in all.
  ReportPaceFallback(kPaceVrr2x, kPaceVrr1x, 100.0);
  ReportPaceFallback(kPaceVrr2x, kPaceVrr1x, 100.0);
  ReportPaceFallback(kPaceVrr2x, kPaceVrr2x, 100.0);
  ASSERT_EQ(log->CountLogged("falls back"), 1);
  EXPECT_TRUE(log->HasInfo("Pace: vrr-2x (115.05 Hz) does not fit this display's 100.0 Hz; presentation falls back to vrr-1x."));
  ReportPaceFallback(kPaceVrr8x, kPaceVrr2x, 165.0);
  ReportPaceFallback(kPaceVrr2x, kPaceVrr1x, 100.0);
  EXPECT_EQ(log->CountLogged("falls back"), 3);
}

TEST_F(PaceChoiceTest, AnArcadeRatePanelSelectsTheOriginalPresentation)
{
  g_probes = 0;
  // 57.6 is within 0.5 % of 57.524, so Original is picked without asking the display, and the
  // choice is logged once.
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.6, false, 0, &OffersNothing), kPaceVrr1x);
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.6, false, 0, &OffersNothing), kPaceVrr1x);
  EXPECT_EQ(log->CountLogged("the arcade rate; using Original presentation."), 1);
  EXPECT_EQ(g_probes, 0);
  // 57.9 Hz is more than 0.5 % away: only a display with a 57/58 Hz mode gives Original.
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.9, false, 0, &OffersNothing), kPaceAuto);
  EXPECT_EQ(g_probes, 1);
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.9, false, 0, &OffersNothing), kPaceAuto);
  EXPECT_EQ(g_probes, 1);  // asked once per display
  // Display 1 is asked and offers the mode. With the third argument true the answer stays Auto,
  // although the display offers the mode.
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.9, false, 1, &OffersArcade), kPaceVrr1x);
  EXPECT_TRUE(log->HasInfo("Pace: the display offers a 57.524 Hz mode and no refresh rate mode was chosen; using Original."));
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.9, true, 2, &OffersArcade), kPaceAuto);
  config.StoreAt<int>("RefreshRateMode", 3);
  // A stored RefreshRateMode is kept whatever the panel rate.
  EXPECT_EQ(DetectArcadeRatePanel(config, 57.6, false, 0, &OffersArcade), kPaceVrr2x);
}

TEST_F(PaceChoiceTest, FixedRatesAboveTheDisplayMaximumStepDownTheLadder)
{
  struct Case { int requested; int highest; int display; double result; };
  // Requests above the maximum step down to the highest rung not above it: 300 on a 165 maximum
  // gives 165, on 100 gives 90, and on 50 gives the lowest rung, 60. 240 on 200 gives 165. A
  // maximum of 0 leaves the request alone, and a request of 1 gives 60.
  const Case cases[] = {
    { 300, 165, 1, 165.0 }, { 300, 100, 2, 90.0 }, { 300, 50, 3, 60.0 }, { 120, 0, 4, 120.0 },
    { 1, 144, 5, 60.0 }, { 144, 144, 6, 144.0 }, { 240, 200, 7, 165.0 },
  };
  for (const Case& c : cases)
  {
    config.StoreAt<int>("FixedRefreshRate", c.requested);
    g_highest = c.highest;
    EXPECT_DOUBLE_EQ(GetFixedRefreshRate(config, c.display, &Highest), c.result) << c.requested << " on " << c.highest;
  }
  EXPECT_TRUE(log->HasInfo("Pace: display 1 reports modes up to 165 Hz; fixed-rate choices above that are refused."));
  EXPECT_TRUE(log->HasInfo("Pace: fixed 300 Hz is above this display's maximum; using 165 Hz instead."));
  // The maximum is asked once per display.
  g_highest = 1000;
  config.StoreAt<int>("FixedRefreshRate", 240);
  // Display 7's maximum of 200 is remembered, so the new 1000 is never read and 240 still drops to
  // 165.
  EXPECT_DOUBLE_EQ(GetFixedRefreshRate(config, 7, &Highest), 165.0);
  EXPECT_EQ(log->CountLogged("using 165 Hz instead"), 2);  // (300,165) and (240,165)
}
