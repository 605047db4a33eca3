// The in-game panel's rules that need no GPU: opening and the settings snapshot, Cancel,
// the fade, the rebuild cadence, slot times and the hover picture's width, the thumbnail
// cache without an uploader, and a failed save shown at the panel's foot.

#include "GUI/GuiInGamePanel.h"

#include "Core/Config.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiTexts.h"
#include "GUI/HeadlessGui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
  class InGamePanelTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_settings.StoreAt<int>("UpscaleMode", 2);
      m_settings.StoreAt<bool>("PostCRT", false);
      m_settings.StoreAt<int>("Throttle", 1);
    }
    void TearDown() override
    {
      OverlayState& state = GetOverlayState();
      state.ready = false;
      state.open = false;
      state.snapshotTaken = false;
      state.snapshot.clear();
      state.thumbnails.clear();
      state.saveFailure.clear();
    }
    // Open as after a successful start, without a back end.
    static void MakeReady() { GetOverlayState().ready = true; }

    Util::Config::Node m_settings{"Global"};
  };
}

TEST_F(InGamePanelTest, OpeningBeforeTheStartLeavesThePanelClosed)
{
  OverlaySetOpen(m_settings, true);
  EXPECT_FALSE(OverlayIsOpen());
  OverlayToggle(m_settings);
  EXPECT_FALSE(OverlayIsOpen());
  EXPECT_FALSE(GetOverlayState().snapshotTaken);
}

TEST_F(InGamePanelTest, CancelRestoresTheValuesOfTheLastOpening)
{
  MakeReady();
  OverlaySetOpen(m_settings, true);
  ASSERT_TRUE(OverlayIsOpen());
  m_settings.StoreAt<int>("UpscaleMode", 5);
  // Opening again while open takes no new snapshot.
  OverlaySetOpen(m_settings, true);
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["UpscaleMode"].ReadAs<int>(), 2);

  // Close, edit, open again: Cancel now returns to the later values.
  OverlayToggle(m_settings);
  EXPECT_FALSE(OverlayIsOpen());
  m_settings.StoreAt<int>("UpscaleMode", 7);
  OverlayToggle(m_settings);
  EXPECT_TRUE(OverlayIsOpen());
  m_settings.StoreAt<int>("UpscaleMode", 9);
  m_settings.StoreAt<bool>("PostCRT", true);
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["UpscaleMode"].ReadAs<int>(), 7);
  EXPECT_FALSE(m_settings["PostCRT"].ReadAs<bool>());
}

TEST_F(InGamePanelTest, KeysOutsideTheSnapshotOrWithoutAValueKeepWhatThePanelGaveThem)
{
  MakeReady();
  OverlaySetOpen(m_settings, true);
  m_settings.StoreAt<int>("Throttle", 0);           // not a panel key
  m_settings.StoreAt<int>("PostGlowLevels", 4);     // had no value when the panel opened
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["Throttle"].ReadAs<int>(), 0);
  EXPECT_EQ(m_settings["PostGlowLevels"].ReadAs<int>(), 4);
}

TEST_F(InGamePanelTest, RestoringWithoutASnapshotChangesNothing)
{
  m_settings.StoreAt<int>("UpscaleMode", 4);
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["UpscaleMode"].ReadAs<int>(), 4);
}

TEST_F(InGamePanelTest, TheSnapshotIsACopyNotAShare)
{
  MakeReady();
  OverlaySetOpen(m_settings, true);
  // Editing the live value in place must not edit the snapshot.
  m_settings["UpscaleMode"].Store<int>(3);
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["UpscaleMode"].ReadAs<int>(), 2);
}

TEST(InGamePanelRules, TheFadeRunsFromZeroToOneIn120Milliseconds)
{
  EXPECT_FLOAT_EQ(OverlayFadeAlpha(0.0), 0.0f);
  EXPECT_NEAR(OverlayFadeAlpha(0.06), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(OverlayFadeAlpha(0.12), 1.0f);
  EXPECT_FLOAT_EQ(OverlayFadeAlpha(3.0), 1.0f);
  EXPECT_LT(OverlayFadeAlpha(0.03), OverlayFadeAlpha(0.09));
}

TEST(InGamePanelRules, FramesAskedFor10MsApartRebuildEverySecondTime)
{
  uint64_t last = 0;
  bool built = false;
  int rebuilds = 0;
  for (int i = 0; i < 10; ++i)
  {
    const uint64_t now = 1'000'000'000ull + uint64_t(i) * 10'000'000ull;
    if (OverlayRebuildDue(built, true, false, true, false, now, last))
    {
      built = true;
      last = now;
      ++rebuilds;
    }
  }
  EXPECT_EQ(rebuilds, 5);
  // A change of what is shown rebuilds at once.
  EXPECT_TRUE(OverlayRebuildDue(true, true, true, true, false, last + 1, last));
  EXPECT_FALSE(OverlayRebuildDue(true, true, false, true, false, last + kOverlayRebuildNs, last));
  EXPECT_TRUE(OverlayRebuildDue(true, true, false, true, false, last + kOverlayRebuildNs + 1, last));
}

TEST(InGamePanelRules, ASlotShowsItsSaveTimeInLocalTime)
{
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // 1700000000 is 2023-11-14 22:13:20 UTC; the save was made 90 seconds before.
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(OverlaySlotTimeText(1700000000, 90.0), "20231114-22:11");
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(OverlaySlotTimeText(1700000000, 90.0), "20231115-07:11");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(InGamePanelRules, TheHoverPictureIsAtMost320TimesTheScaleWide)
{
  EXPECT_FLOAT_EQ(OverlayHoverImageWidth(1000.0f, 1.0f), 320.0f);
  EXPECT_FLOAT_EQ(OverlayHoverImageWidth(600.0f, 1.0f), 270.0f);
  EXPECT_FLOAT_EQ(OverlayHoverImageWidth(2000.0f, 2.0f), 640.0f);
}

TEST_F(InGamePanelTest, WithoutAnUploaderASlotIsTriedOnceAndAnEmptySlotLosesItsEntry)
{
  OverlaySaveSlot slot;
  slot.slot = 3;
  slot.exists = true;
  slot.path = "/nonexistent/kboot.zst3";
  slot.lastWriteTime = 100;
  EXPECT_EQ(OverlayThumbnailFor(slot), nullptr);
  OverlayState& state = GetOverlayState();
  ASSERT_EQ(state.thumbnails.count(3), 1u);
  EXPECT_TRUE(state.thumbnails[3].loaded);
  EXPECT_EQ(state.thumbnails[3].fileTime, 100);

  // A new file time makes a new attempt.
  slot.lastWriteTime = 200;
  EXPECT_EQ(OverlayThumbnailFor(slot), nullptr);
  EXPECT_EQ(state.thumbnails[3].fileTime, 200);

  slot.exists = false;
  EXPECT_EQ(OverlayThumbnailFor(slot), nullptr);
  EXPECT_EQ(state.thumbnails.count(3), 0u);
}

TEST(InGamePanelPlacement, ThePanelKeepsClearOfTheReadoutAndAsWideAsItsRows)
{
  const ImVec2 workPos(0, 0), work(1280, 800);
  // Alone: top left, 430 x scale at least, as wide as the rows want, at most the work area.
  OverlayPanelPlace place = OverlayPanelPlacement(workPos, work, 1.0f, 0.0f, nullptr);
  EXPECT_EQ(place.pos.x, 16.0f);
  EXPECT_EQ(place.pos.y, 16.0f);
  EXPECT_EQ(place.size.x, 430.0f);
  EXPECT_EQ(place.size.y, (800.0f - 32.0f) * 0.75f);
  EXPECT_EQ(OverlayPanelPlacement(workPos, work, 1.5f, 500.0f, nullptr).size.x, 645.0f);
  EXPECT_EQ(OverlayPanelPlacement(workPos, work, 1.0f, 560.0f, nullptr).size.x, 560.0f);
  EXPECT_EQ(OverlayPanelPlacement(workPos, work, 1.0f, 5000.0f, nullptr).size.x, 1248.0f);

  // With the readout: right of it when there is room, else below it, else at the right edge.
  const ImVec2 readout(445, 530);
  place = OverlayPanelPlacement(workPos, work, 1.0f, 560.0f, &readout);
  EXPECT_EQ(place.pos.x, 457.0f);
  EXPECT_EQ(place.pos.y, 16.0f);
  EXPECT_GE(place.pos.x, readout.x);
  place = OverlayPanelPlacement(workPos, ImVec2(900, 1000), 1.0f, 560.0f, &readout);
  EXPECT_EQ(place.pos.x, 16.0f);
  EXPECT_EQ(place.pos.y, 542.0f);
  EXPECT_EQ(place.size.y, 1000.0f - 16.0f - 542.0f);
  place = OverlayPanelPlacement(workPos, ImVec2(640, 480), 1.0f, 560.0f, &readout);
  EXPECT_EQ(place.pos.x, 64.0f);
  EXPECT_EQ(place.pos.y, 16.0f);
}

// A failed save of the panel's settings opens the panel again with the failure at its foot:
// the file that would have been written, the system's reason and that the change is still in
// force in the game. Apply, Cancel or closing the panel takes the message away.
TEST_F(InGamePanelTest, AFailedSaveOpensThePanelWithTheFileAndTheReason)
{
  MakeReady();
  Util::Config::IniSaveResult result;
  result.outcome = Util::Config::IniSaveResult::EOutcome::Failed;
  result.file = "/media/settings/Kestrel.ini";
  result.reason = "No space left on device";
  ASSERT_FALSE(OverlayIsOpen());
  OverlayPostSaveFailure(m_settings, SettingsSaveFailureText(result, ESaveFailurePlace::Game));
  EXPECT_TRUE(OverlayIsOpen());
  EXPECT_TRUE(GetOverlayState().snapshotTaken) << "Cancel returns to the values in force";

  CHeadlessGui gui(900.0f, 600.0f);
  std::string shown;
  gui.Frame([&] {
    ImGui::LogToBuffer();
    OverlayDrawSaveFailure(400.0f);
    shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
  });
  EXPECT_NE(shown.find(result.file), std::string::npos) << shown;
  EXPECT_NE(shown.find("No space left on device"), std::string::npos) << shown;
  EXPECT_NE(shown.find(TranslateUi("你的更改在本局游戏中仍然有效；请稍后再次应用。")), std::string::npos) << shown;
  EXPECT_GT(OverlaySaveFailureHeight(400.0f), 0.0f);

  OverlaySetOpen(m_settings, false);
  EXPECT_TRUE(GetOverlayState().saveFailure.empty());
}
