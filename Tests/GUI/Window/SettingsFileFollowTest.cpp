// The settings window and its settings file written by others while it is open, on a
// display of its own: the window shows what an editor wrote, a setting the player set
// there stays the player's word and is what Save writes, "Restore Defaults" writes the
// defaults over another writer's values, and the close box says that it drops the player's
// unsaved change and what it wrote instead.

#include "ProgramWindowTest.h"
#include "SettingsWindowPlaces.h"

#include <gmock/gmock.h>

#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  using namespace SettingsWindowPlaces;
  constexpr const char* kReady = "Splash: replaced by the first presented frame";
  // On the Common page, which the window opens on: the "Frosted glass" box.
  constexpr int kFrostedX = 641;
  constexpr int kFrostedY = 270;
  constexpr WindowArea kFrostedBox{629, 258, 24, 24};
  // The bottom bar's "Save Settings" and "Restore Defaults", and the buttons of their popups
  // that save: "Save to Default" and "Restore".
  constexpr int kSaveX = 313;
  constexpr int kRestoreX = 695;
  constexpr int kSaveToDefaultX = 500;
  constexpr int kSaveToDefaultY = 455;
  constexpr int kRestoreConfirmX = 521;
  constexpr int kRestoreConfirmY = 428;
  // Inside both popups, centred on the window.
  constexpr WindowArea kPopupArea{460, 350, 360, 100};

  class SettingsFileFollowTest : public CProgramWindowTest
  {
  protected:
    std::string SettingsFile() const { return (Root() / "Data/Config/Kestrel.ini").string(); }

    // Another writer: the line of the key gets the value.
    void WriteSetting(const std::string& key, const std::string& value) const
    {
      std::string text = ReadWholeFile(SettingsFile());
      const size_t at = text.find("\n" + key + " = ");
      ASSERT_NE(at, std::string::npos) << text;
      const size_t end = text.find('\n', at + 1);
      text.replace(at + 1, end - at - 1, key + " = " + value);
      WriteWholeFile(SettingsFile(), text);
    }

    std::string Setting(const std::string& key) const
    {
      const std::string text = ReadWholeFile(SettingsFile());
      const size_t at = text.find("\n" + key + " = ");
      if (at == std::string::npos)
        return "<none>";
      const size_t start = at + key.size() + 4;
      return text.substr(start, text.find('\n', start) - start);
    }

    // The box's tick is drawn in the theme's accent colour, far redder than its frame.
    bool Ticked() const
    {
      long accent = 0;
      for (const uint32_t pixel : ReadArea(kFrostedBox))
        accent += static_cast<int>((pixel >> 16) & 0xFF) > static_cast<int>((pixel >> 8) & 0xFF) + 60 ? 1 : 0;
      return accent > 20;
    }

    bool ShowsTicked(bool ticked) const
    {
      return WaitUntil([&] { return Ticked() == ticked; });
    }

    // Clicks the box until it shows the other state (a click lost while a slow frame is
    // drawn is made again).
    bool Toggle() const
    {
      const bool before = Ticked();
      for (int tries = 0; tries < 4; ++tries)
      {
        Click(kFrostedX, kFrostedY);
        if (WaitUntil([&] { return Ticked() != before; }, std::chrono::seconds(45)))
          return true;
      }
      return false;
    }

    size_t Count(const std::string& part) const
    {
      const std::string log = Log();
      size_t count = 0;
      for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
        ++count;
      return count;
    }

    // A bottom-bar button until its popup is drawn, then the popup's button that saves,
    // until the save is logged.
    bool SaveThrough(int barX, int popupX, int popupY)
    {
      const std::string saved = "Configuration successfully saved to '" + SettingsFile() + "'.";
      const size_t before = Count(saved);
      for (int tries = 0; tries < 4; ++tries)
      {
        if (!ClickUntilAreaChanges(barX, kButtonY, kPopupArea, {}))
          return false;
        Click(popupX, popupY);
        if (WaitUntil([&] { return Count(saved) > before; }, std::chrono::seconds(45)))
          return true;
        Key("Escape");
        QuietArea(kPopupArea);
      }
      return false;
    }
  };
}

TEST_F(SettingsFileFollowTest, TheWindowShowsTheFileAndSavesThePlayersWord)
{
  if (!HaveTool("xdotool"))
    GTEST_SKIP() << "xdotool is not installed";
  if (!PrepareProgramFolder("UiFrostedGlass = 1\nXResolution = 1280\nSoundVolume = 100\n"))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  Start("");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  ASSERT_TRUE(ShowsTicked(true)) << Log();

  // An editor unticks the box and sets a resolution: the window shows both.
  WriteSetting("UiFrostedGlass", "0");
  WriteSetting("XResolution", "1920");
  const std::string follows = "GUI: the settings file '" + SettingsFile() + "' changed; the window shows what it holds now";
  ASSERT_TRUE(WaitForLog(follows + " (2 setting(s)).")) << Log();
  EXPECT_TRUE(ShowsTicked(false)) << Log();
  Capture("followed.png");

  // The player ticks the box and unticks it again; the editor then ticks it (and changes
  // another setting): the box stays as the player left it, and Save writes that.
  ASSERT_TRUE(Toggle()) << Log();
  ASSERT_TRUE(Toggle()) << Log();
  WriteSetting("UiFrostedGlass", "1");
  WriteSetting("SoundVolume", "40");
  ASSERT_TRUE(WaitForLog(follows + " (1 setting(s)).")) << Log();
  EXPECT_FALSE(Ticked());
  ASSERT_TRUE(SaveThrough(kSaveX, kSaveToDefaultX, kSaveToDefaultY)) << Log();
  EXPECT_EQ(Setting("UiFrostedGlass"), "0");
  EXPECT_EQ(Setting("SoundVolume"), "40");
  EXPECT_EQ(Setting("XResolution"), "1920");

  // "Restore Defaults" writes the defaults over what the other writer set.
  ASSERT_TRUE(SaveThrough(kRestoreX, kRestoreConfirmX, kRestoreConfirmY)) << Log();
  EXPECT_EQ(Setting("XResolution"), "1280");
  EXPECT_EQ(Setting("SoundVolume"), "100");
  EXPECT_EQ(Setting("UiFrostedGlass"), "1");
  ASSERT_TRUE(ShowsTicked(true)) << Log();

  // An unsaved change, then the close box.
  ASSERT_TRUE(Toggle()) << Log();
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();
  const std::string dropped = "The settings window's unsaved changes were not saved.";
  const std::string kept = "Window size and game-list place saved to '" + SettingsFile() + "'.";
  const std::string printed = ReadWholeFile((Root() / "run.out").string());
  EXPECT_THAT(printed, HasSubstr(dropped + "\n" + kept + "\n"));
  EXPECT_THAT(Log(), HasSubstr(dropped));
  EXPECT_THAT(Log(), HasSubstr(kept));
  EXPECT_EQ(Setting("UiFrostedGlass"), "1");
  EXPECT_EQ(Count("Configuration successfully saved"), 2u) << Log();
}
