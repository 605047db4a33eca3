// The statistics readout's rules: the 1% low, the cadence and its hint, the frame-rate
// window with the toggle, the style setting and the sizes.

#include "GUI/GuiStatsReadout.h"

#include "Core/Config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
  // The game's frame rate in every cadence case. Each table ratio is the display rate divided by
  // this value, e.g. 144 / 57.5242 ≈ 2.5033.
  constexpr double kArcade = 57.5241584777832;
  // Tick times are in nanoseconds, so one 60 Hz frame is 16'666'667 of them.
  constexpr uint64_t kMs = 1'000'000ull;
}

TEST(StatsReadout, OnePercentLowNeeds60SamplesAndTakesThe99thPercentileFrame)
{
  EXPECT_EQ(StatsOsdOnePercentLowOf(std::vector<double>(59, 10.0)), 0.0);
  // Sixty 10 ms frames turn into 1000 / 10 = 100 frames per second.
  EXPECT_DOUBLE_EQ(StatsOsdOnePercentLowOf(std::vector<double>(60, 10.0)), 100.0);

  // 600 samples 1..600 ms shuffled: the sorted entry at index 594 (595 ms) decides.
  std::vector<double> samples(600);
  std::iota(samples.begin(), samples.end(), 1.0);
  // Reversing the first half leaves the values out of order. The result matches only because the
  // function sorts, where 600 × 0.99 = index 594.
  std::reverse(samples.begin(), samples.begin() + 300);
  EXPECT_DOUBLE_EQ(StatsOsdOnePercentLowOf(samples), 1000.0 / 595.0);

  // Zero frame times give no figure rather than an infinite one.
  EXPECT_EQ(StatsOsdOnePercentLowOf(std::vector<double>(100, 0.0)), 0.0);
}

struct CadenceCase
{
  const char* name;
  int syncMode;
  double displayHz;
  double rate;
  StatsCadence cadence;
  // The display rate over the game rate. It is compared only when the cadence is known.
  double ratio;
  int hintN;  // 0: no hint
  double hintHz;
};

class StatsCadenceTest : public ::testing::TestWithParam<CadenceCase>
{
};

TEST_P(StatsCadenceTest, CadenceAndHint)
{
  const CadenceCase& c = GetParam();
  // Starts at -1, so a known cadence whose ratio was never written fails the check.
  double ratio = -1.0;
  EXPECT_EQ(StatsOsdCadence(c.syncMode, true, c.displayHz, c.rate, ratio), c.cadence) << c.name;
  if (c.cadence != StatsCadence::Unknown)
  {
    EXPECT_NEAR(ratio, c.ratio, 5e-4) << c.name;
  }
  int n = 0;
  double hint = 0.0;
  // The hint takes no sync mode. For 144 Hz, n = 3 gives 3 × 57.5242 = 172.5725 Hz.
  EXPECT_EQ(StatsOsdEvenRateHint(c.displayHz, c.rate, n, hint), c.hintN > 0) << c.name;
  if (c.hintN > 0)
  {
    EXPECT_EQ(n, c.hintN) << c.name;
    EXPECT_NEAR(hint, c.hintHz, 5e-3) << c.name;
  }
}

// Sync modes 0 and 3, and a zero rate, give Unknown. The windowed case still gets a hint because
// the hint ignores the mode.
INSTANTIATE_TEST_SUITE_P(
  Table, StatsCadenceTest,
  ::testing::Values(CadenceCase{"144Hz", 1, 144.0, kArcade, StatsCadence::Uneven, 2.5033, 3, 172.5725},
                    CadenceCase{"115Hz", 1, 115.0, kArcade, StatsCadence::Even, 1.9992, 2, 115.0483},
                    CadenceCase{"58Hz", 1, 58.0, kArcade, StatsCadence::Even, 1.0083, 0, 0.0},
                    CadenceCase{"57Hz", 1, 57.0, kArcade, StatsCadence::Uneven, 0.9909, 0, 0.0},
                    CadenceCase{"vrr", 2, 144.0, kArcade, StatsCadence::Uneven, 2.5033, 3, 172.5725},
                    CadenceCase{"windowed", 0, 144.0, kArcade, StatsCadence::Unknown, 0.0, 3, 172.5725},
                    CadenceCase{"fixed", 3, 60.0, kArcade, StatsCadence::Unknown, 0.0, 0, 0.0},
                    CadenceCase{"norate", 1, 60.0, 0.0, StatsCadence::Unknown, 0.0, 0, 0.0}),
  [](const ::testing::TestParamInfo<CadenceCase>& param) { return std::string(param.param.name); });

TEST(StatsReadout, AnUnknownDisplayModeHasNoCadence)
{
  double ratio = 0.0;
  // The same inputs as the 144Hz case, but with the mode flag false, give Unknown.
  EXPECT_EQ(StatsOsdCadence(1, false, 144.0, kArcade, ratio), StatsCadence::Unknown);
}

TEST(StatsReadout, TheFrameRateWindowCountsOneSecondAndRestartsOnEveryToggle)
{
  StatsOsdSetVisible(false);
  uint64_t t = 5'000'000'000ull;
  for (int i = 0; i <= 60; ++i)
    StatsOsdTickAt(t + uint64_t(i) * 16'666'667ull);
  // The 61 ticks span 60 gaps, 1.00000002 s in all, so the rate is 61 frames over that window.
  EXPECT_NEAR(StatsOsdFramesPerSecond(), 61.0 * 1000.0 / 1000.00002, 0.01);

  // Toggled twice within the second: the window restarts each time, the rate reads 0.
  t += 2'000'000'000ull;
  StatsOsdToggle();
  EXPECT_TRUE(StatsOsdTakeVisibilityChanged());
  EXPECT_FALSE(StatsOsdTakeVisibilityChanged());
  EXPECT_EQ(StatsOsdFramesPerSecond(), 0.0);
  StatsOsdToggle();
  // Thirty ticks 20 ms apart cover only 580 ms, short of the full second, so no rate yet.
  for (int i = 0; i < 30; ++i)
    StatsOsdTickAt(t + uint64_t(i) * 20 * kMs);
  EXPECT_EQ(StatsOsdFramesPerSecond(), 0.0);
  // At i = 50 the window reaches 1000 ms with 51 ticks, so the rate reads 51.
  for (int i = 30; i <= 50; ++i)
    StatsOsdTickAt(t + uint64_t(i) * 20 * kMs);
  EXPECT_NEAR(StatsOsdFramesPerSecond(), 51.0, 0.01);
  EXPECT_FALSE(StatsOsdIsVisible());
  // Two toggles leave the readout hidden, so setting it hidden again records no change.
  StatsOsdSetVisible(false);
  EXPECT_FALSE(StatsOsdTakeVisibilityChanged());
}

TEST(StatsReadout, TheStyleKeyIsReadAsANumberOfAnyKind)
{
  Util::Config::Node settings("Global");
  // A missing key reads as style 0.
  EXPECT_EQ(StatsOsdStyleIndex(settings), 0);
  settings.StoreAt<int>("StatsOsdStyle", 2);
  EXPECT_EQ(StatsOsdStyleIndex(settings), 2);
  settings.StoreAt<std::string>("StatsOsdStyle", "3");
  EXPECT_EQ(StatsOsdStyleIndex(settings), 3);
  // The float 1.9 truncates to 1.
  settings.StoreAt<float>("StatsOsdStyle", 1.9f);
  EXPECT_EQ(StatsOsdStyleIndex(settings), 1);
  settings.StoreAt<int>("StatsOsdStyle", 4);
  // Out-of-range values such as 4 and -1 fall back to 0.
  EXPECT_EQ(StatsOsdStyleIndex(settings), 0);
  settings.StoreAt<int>("StatsOsdStyle", -1);
  EXPECT_EQ(StatsOsdStyleIndex(settings), 0);
}

TEST(StatsReadout, SizesBelowAGigabyteAreShownInMegabytes)
{
  // 0.5 × 1024 = 512, so megabytes here are counted in binary units.
  EXPECT_EQ(StatsOsdFormatGigabytes(0.5), "512 MB");
  EXPECT_EQ(StatsOsdFormatGigabytes(1.0), "1.0 GB");
  // Rounded to one decimal place: 11.96 shows as 12.0.
  EXPECT_EQ(StatsOsdFormatGigabytes(11.96), "12.0 GB");
}

TEST(StatsReadout, TheGpuNameMakesTheGpuRowValidAndShutdownClearsIt)
{
  StatsOsdSetGpuName(nullptr);
  // Neither null nor an empty name makes the GPU row valid.
  StatsOsdSetGpuName("");
  EXPECT_FALSE(StatsOsdFiguresState().gpuValid);
  StatsOsdSetGpuName(std::string(120, 'G').c_str());
  EXPECT_TRUE(StatsOsdFiguresState().gpuValid);
  // A 120-character name is cut to 95 characters.
  EXPECT_EQ(StatsOsdFiguresState().gpuName.size(), 95u);
  StatsOsdShutdown();
  EXPECT_FALSE(StatsOsdFiguresState().gpuValid);
  EXPECT_TRUE(StatsOsdFiguresState().gpuName.empty());
}
