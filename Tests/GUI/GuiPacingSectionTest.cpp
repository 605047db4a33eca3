// The pacing section drawn headless (no display: no highest rate, no desktop rate): drawing
// without input changes nothing, each pick stores its key and logs one line, and the
// start-up correction leaves the trees alone without a window.

#include "Core/DefaultSettings.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/HeadlessGui.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using Util::Config::Node;

namespace
{
  // The start of the info line that each stored pick logs; the full lines below also give the
  // mode, the fixed rate and the interpolation state.
  const char* const kChangeLine = "Pace: presentation settings changed";
}

TEST(PacingSection, DrawingWithoutInputChangesNothingInAnyMode)
{
  CHeadlessGui gui;
  // Seven modes times two interpolation settings gives 14 trees, each drawn for three frames; none
  // of them may store a value or log a change.
  for (int mode = 0; mode <= 6; ++mode)
    for (bool interpolation : {false, true})
    {
      Node tree = BuildDefaultSettings();
      tree.StoreAt<int>("RefreshRateMode", mode);
      tree.StoreAt<bool>("MotionInterpolation", interpolation);
      tree.StoreAt<int>("FixedRefreshRate", 480);
      const auto before = TreeValues(tree);
      CLogCapture capture;
      for (int frame = 0; frame < 3; ++frame)
        gui.Frame([&] { GuiPacingSection(tree, nullptr); });
      EXPECT_EQ(TreeValues(tree), before) << "mode " << mode;
      EXPECT_EQ(capture->CountLogged(kChangeLine), 0);
    }
}

TEST(PacingSection, ModeRadiosStoreTheirModeAndLogEvenWhenAlreadyActive)
{
  struct Case
  {
    const char* id;
    int mode;
  };
  const Case cases[] = {{"Original 57.5 Hz (arcade timing)##PaceOriginal", 0},
                        {"Follow the display (recommended)##PaceAuto", 1},
                        {"Fixed present rate##PaceFixed", 2}};
  for (const Case& c : cases)
  {
    CHeadlessGui gui;
    Node tree = BuildDefaultSettings();
    // Mode 1 is stored first, so the "Follow the display" radio is clicked while it is already
    // active and must still store and log once.
    tree.StoreAt<int>("RefreshRateMode", 1);
    CLogCapture capture;
    ASSERT_TRUE(gui.ClickItem(c.id, [&] { GuiPacingSection(tree, nullptr); })) << c.id;
    EXPECT_EQ(tree["RefreshRateMode"].ReadAs<int>(), c.mode);
    EXPECT_EQ(capture->CountLogged(kChangeLine), 1) << c.id;
  }
}

TEST(PacingSection, VrrMultiplesStayGreyedWithoutADesktopRate)
{
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  const auto before = TreeValues(tree);
  ImVec2 at;
  auto draw = [&] { GuiPacingSection(tree, nullptr); };
  // Without a desktop rate the multiples are greyed out; the tree must stay unchanged whether the
  // item is found and clicked or not.
  if (gui.FindItem("2x##PaceVrr2", draw, at))
    gui.Click(at, draw);
  EXPECT_EQ(TreeValues(tree), before);
}

TEST(PacingSection, TurningInterpolationOffStoresLowLatencyAndLogsOff)
{
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  tree.StoreAt<int>("RefreshRateMode", 1);
  tree.StoreAt<bool>("MotionInterpolation", true);
  tree.StoreAt<bool>("LowLatency", false);
  CLogCapture capture;
  ASSERT_TRUE(gui.ClickItem("Motion interpolation##MotionInterpolation", [&] { GuiPacingSection(tree, nullptr); }));
  EXPECT_FALSE(tree["MotionInterpolation"].ReadAs<bool>());
  EXPECT_TRUE(tree["LowLatency"].ReadAs<bool>());
  // No fixed rate is set in this tree, so the line shows the 120 Hz that comes from the default
  // settings.
  EXPECT_TRUE(capture->HasInfo("Pace: presentation settings changed (mode 1, fixed 120 Hz, interpolation off)."));
}

TEST(PacingSection, InterpolationOnWithLowLatencyShowsOffAndTheOriginalModeGreysIt)
{
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  tree.StoreAt<int>("RefreshRateMode", 1);
  tree.StoreAt<bool>("MotionInterpolation", true);
  tree.StoreAt<bool>("LowLatency", true);
  auto draw = [&] { GuiPacingSection(tree, nullptr); };
  ImVec2 at;
  // Shown off, so the scope combo is hidden; a click turns it on and clears low latency.
  EXPECT_FALSE(gui.FindItem("##InterpolationScope", draw, at));
  ASSERT_TRUE(gui.ClickItem("Motion interpolation##MotionInterpolation", draw));
  EXPECT_TRUE(tree["MotionInterpolation"].ReadAs<bool>());
  EXPECT_FALSE(tree["LowLatency"].ReadAs<bool>());
  EXPECT_TRUE(gui.FindItem("##InterpolationScope", draw, at));

  // In the original mode the checkbox is greyed out: a click stores nothing, and the scope combo
  // stays hidden.
  tree.StoreAt<int>("RefreshRateMode", 0);
  const auto before = TreeValues(tree);
  if (gui.FindItem("Motion interpolation##MotionInterpolation", draw, at))
    gui.Click(at, draw);
  EXPECT_EQ(TreeValues(tree), before);
  EXPECT_FALSE(gui.FindItem("##InterpolationScope", draw, at));
}

TEST(PacingSection, ScopeAndFixedRatePicksStoreAndLog)
{
  CHeadlessGui gui;
  Node tree = BuildDefaultSettings();
  tree.StoreAt<int>("RefreshRateMode", 2);
  tree.StoreAt<bool>("MotionInterpolation", true);
  tree.StoreAt<bool>("LowLatency", false);
  CLogCapture capture;
  auto draw = [&] { GuiPacingSection(tree, nullptr); };
  ASSERT_TRUE(gui.PickComboOption("##InterpolationScope", 2, draw));
  EXPECT_EQ(tree["InterpolationScope"].ReadAs<int>(), 2);
  // Without a known highest rate every listed rate can be picked: 144 is the fifth.
  ASSERT_TRUE(gui.PickComboOption("Present rate##FixedRefreshRate", 4, draw));
  EXPECT_EQ(tree["FixedRefreshRate"].ReadAs<int>(), 144);
  EXPECT_TRUE(capture->HasInfo("Pace: presentation settings changed (mode 2, fixed 144 Hz, interpolation on)."));
}

TEST(PacingSection, StartUpCorrectionNeedsAWindowAndDisplaysNeedAVideoSubsystem)
{
  Node edited = BuildDefaultSettings();
  Node saved = BuildDefaultSettings();
  edited.StoreAt<int>("FixedRefreshRate", 480);
  // Without a window, the start-up correction keeps the stored rate of 480.
  GuiApplyFixedRefreshRate(edited, saved, nullptr);
  EXPECT_EQ(edited["FixedRefreshRate"].ReadAs<int>(), 480);
  // With no video subsystem, no highest refresh rate is known for display 0, so 0 comes back.
  EXPECT_EQ(HighestRefreshRate(0), 0);
  const ArcadeDisplayProbe& probe = ProbeArcadeDisplayMode(edited);
  EXPECT_FALSE(probe.hasExclusiveArcadeMode);
  EXPECT_TRUE(probe.rangesLoaded);
  // The answer is kept between evaluations: the same object every call.
  for (int call = 0; call < 130; ++call)
    EXPECT_EQ(&ProbeArcadeDisplayMode(edited), &probe);
}
