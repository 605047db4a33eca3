// The settings window's writes of the settings file in one visit, without a window: what
// the window takes as the file's contents changes only when that very file was written, so
// "Don't Save" after a "Save as" or after a refused save leaves the file as a plain close
// does; a save that meets another copy holding the file waits across the window's passes,
// the window drawn and saying so, and ends once the file is free, after the lock's limit,
// or at once for a quit.

#include "Core/IniFile.h"
#include "GUI/BottomBarTestLayout.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiVisitSaves.h"
#include "GUI/HeadlessImGui.h"
#include "Support/Files.h"
#include "Support/FolderLockHolder.h"
#include "Support/LogCapture.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace
{
  using namespace std::chrono_literals;
  using EOutcome = Util::Config::IniSaveResult::EOutcome;

  // The window's passes as the test makes them: a clock it moves by hand.
  struct ManualClock
  {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    CWaitingSettingsSave::Clock Get()
    {
      return [this] { return now; };
    }
  };

  class SettingsVisitSavesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      m_folder = m_dir.Path() / "Config";
      std::filesystem::create_directories(m_folder);
      m_file = (m_folder / "Kestrel.ini").string();
      WriteWholeFile(m_file, "[ Global ]\nPostScanlines = 12\n");
      SaveRequested = false;
      SaveAsPath.clear();
    }
    void TearDown() override
    {
      SaveRequested = false;
      SaveAsPath.clear();
      GuiShowSaveWaiting(std::string());
    }

    // A visit begins: the trees from the file, as the window builds them.
    void BeginVisit()
    {
      Util::Config::Node file("Global");
      ASSERT_FALSE(Util::Config::LoadIniFile(file, m_file));
      m_state.settingsPath = m_file;
      m_state.selectedRow = -1;
      m_state.commitOnLeave = true;
      GuiBuildConfigTrees(m_state.savedConfig, m_state.editedConfig, file);
    }

    // "Quit", then "Don't Save": the visit ends without committing and writes the window's
    // own keys as a plain close does.
    void DontSave(CGuiVisitSaves& saves)
    {
      m_state.selectedRow = -1;
      m_state.commitOnLeave = false;
      bool start = true;
      ASSERT_TRUE(saves.AfterFrame(m_state, start, 1280, 800));
      ASSERT_TRUE(start);
      ASSERT_TRUE(GuiWriteWindowKeys(m_state, 1280, 800));
    }

    // The bottom bar's status row as drawn.
    std::string StatusRow()
    {
      std::string text;
      m_gui.Frame([&] {
        ImGui::LogToBuffer();
        const BottomBarLayout layout = WholeWindowBottomBarLayout();
        int row = -1;
        bool start = false, commit = false;
        std::shared_ptr<CInputs> inputs;
        Util::Config::Node edited("Global");
        DrawBottomBar(layout, edited, row, start, commit, nullptr, inputs);
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
      });
      return text;
    }

    CTempDir m_dir;
    std::filesystem::path m_folder;
    std::string m_file;
    GuiState m_state;
    CHeadlessImGui m_gui{1280.0f, 800.0f};
  };
}

// After a "Save as" to another file, and after a save of the settings file that was refused
// (a read-only folder, another copy holding the file past the wait), "Don't Save" leaves the
// settings file byte for byte as a plain close leaves it: none of the window's edits, nor the
// defaults it shows, reach it.
TEST_F(SettingsVisitSavesTest, DontSaveAfterASaveElsewhereOrARefusedSaveLeavesTheFileAsAPlainCloseDoes)
{
  // A plain close first, so that the file holds the window's own keys as "Don't Save" writes them.
  BeginVisit();
  {
    CGuiVisitSaves saves;
    DontSave(saves);
  }
  const std::string closed = ReadWholeFile(m_file);
  ASSERT_NE(closed.find("GuiWindowWidth = 1280"), std::string::npos) << closed;

  enum class ESave { SaveAs, ReadOnly, Held };
  struct Case
  {
    const char* name;
    ESave save;
    EOutcome outcome;
  };
  const Case cases[] = {
    {"Save as another file", ESave::SaveAs, EOutcome::Saved},
    {"a read-only settings folder", ESave::ReadOnly, EOutcome::Failed},
    {"another copy holding the file", ESave::Held, EOutcome::Busy},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    BeginVisit();
    m_state.editedConfig.StoreAt("XResolution", 1920);
    const std::string other = m_dir.File("Other.ini");
    EOutcome outcome = EOutcome::Failed;
    switch (c.save)
    {
    case ESave::SaveAs:
    {
      CWaitingSettingsSave save;
      SaveAsPath = other;
      GuiBeginRequestedSave(save, m_state.savedConfig, m_state.editedConfig, m_file);
      ASSERT_FALSE(save.Active());
      EXPECT_NE(ReadWholeFile(other).find("XResolution = 1920"), std::string::npos);
      outcome = EOutcome::Saved;
      break;
    }
    case ESave::ReadOnly:
    {
      // Made in a child that sees the folder read-only: what the window then takes the file
      // to hold comes back as text.
      const std::optional<std::string> saved = InReadOnlyFolder(m_folder, [&] {
        CWaitingSettingsSave save;
        CLogCapture log;
        GuiBeginRequestedSave(save, m_state.savedConfig, m_state.editedConfig, m_file);
        const bool refused = !save.Active() && log->HasError("Unable to write to '" + m_file + "': Read-only file system.");
        return std::string(refused ? "refused\n" : "") + Util::Config::ComposeIniText(m_state.savedConfig, "");
      });
      if (!saved)
        GTEST_SKIP() << "this machine cannot make a folder read-only";
      if (saved->rfind("refused\n", 0) == 0)
        outcome = EOutcome::Failed;
      const std::string copy = m_dir.File("saved.ini");
      WriteWholeFile(copy, *saved);
      Util::Config::Node savedTree("Global");
      ASSERT_FALSE(Util::Config::LoadIniFile(savedTree, copy));
      m_state.savedConfig = savedTree;
      break;
    }
    case ESave::Held:
    {
      ManualClock clock;
      CGuiVisitSaves saves(clock.Get());
      const CFolderLockHolder holder(m_folder);
      ASSERT_TRUE(holder.Holding());
      CLogCapture log;
      SaveRequested = true;
      bool start = false;
      EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
      EXPECT_TRUE(saves.Waiting());
      clock.now += 5001ms;
      EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
      EXPECT_FALSE(saves.Waiting());
      outcome = log->HasError("Another copy of Kestrel is using the settings file '" + m_file +
                              "'. Configuration will not be saved.")
                  ? EOutcome::Busy
                  : EOutcome::Saved;
      break;
    }
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ReadWholeFile(m_file), closed) << "the save itself wrote the settings file";
    CGuiVisitSaves saves;
    DontSave(saves);
    EXPECT_EQ(ReadWholeFile(m_file), closed);
  }
}

// A save written to the settings file itself (also through "Save as" naming it) is what the
// window then takes the file to hold: "Don't Save" afterwards keeps it.
TEST_F(SettingsVisitSavesTest, ASaveToTheSettingsFileStaysAfterDontSave)
{
  for (const bool throughSaveAs : { false, true })
  {
    SCOPED_TRACE(throughSaveAs ? "Save as naming the settings file" : "Save to Default");
    WriteWholeFile(m_file, "[ Global ]\nPostScanlines = 12\n");
    BeginVisit();
    m_state.editedConfig.StoreAt("XResolution", 1920);
    CWaitingSettingsSave save;
    if (throughSaveAs)
      SaveAsPath = (m_folder / "." / "Kestrel.ini").string();
    GuiBeginRequestedSave(save, m_state.savedConfig, m_state.editedConfig, m_file);
    ASSERT_FALSE(save.Active());
    const std::string saved = ReadWholeFile(m_file);
    ASSERT_NE(saved.find("XResolution = 1920"), std::string::npos) << saved;
    CGuiVisitSaves saves;
    DontSave(saves);
    EXPECT_NE(ReadWholeFile(m_file).find("XResolution = 1920"), std::string::npos);
  }
}

// While another copy holds the file, a save the window asked for waits across its passes:
// nothing is written, the status row says that it waits for another copy, and it is saved
// once the other copy lets go. "Save and Quit" waits the same way with the window still
// drawn (the start held back), and ends the visit once written.
TEST_F(SettingsVisitSavesTest, ASaveThatWaitsForAnotherCopyKeepsTheWindowDrawnAndSaysSo)
{
  const std::string waitingText = TranslateUi("正在等待另一个 Kestrel 用完设置文件……");
  for (const bool quit : { false, true })
  {
    SCOPED_TRACE(quit ? "Save and Quit" : "Save to Default");
    WriteWholeFile(m_file, "[ Global ]\nPostScanlines = 12\n");
    BeginVisit();
    m_state.editedConfig.StoreAt("XResolution", 1920);
    const std::string before = ReadWholeFile(m_file);
    ManualClock clock;
    CGuiVisitSaves saves(clock.Get());
    CLogCapture log;
    auto holder = std::make_unique<CFolderLockHolder>(m_folder);
    ASSERT_TRUE(holder->Holding());
    bool start = false;
    if (quit)
      start = true;
    else
      SaveRequested = true;
    for (int pass = 0; pass < 3; ++pass)
    {
      EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800)) << pass;
      // The frame is drawn: the start is held back, not passed to the next frame.
      EXPECT_FALSE(start);
      ASSERT_TRUE(saves.Waiting());
      GuiShowSaveWaiting(saves.WaitingFile());
      EXPECT_NE(StatusRow().find(waitingText), std::string::npos);
      clock.now += 1s;
    }
    EXPECT_EQ(ReadWholeFile(m_file), before);
    EXPECT_EQ(log->CountLogged("Settings: another copy of Kestrel is using the settings file '" + m_file +
                               "'; the save waits for it."),
              1);
    holder.reset();
    clock.now += 20ms;
    EXPECT_EQ(saves.AfterFrame(m_state, start, 1280, 800), quit);
    EXPECT_EQ(start, quit);
    EXPECT_FALSE(saves.Waiting());
    GuiShowSaveWaiting(std::string());
    EXPECT_EQ(StatusRow().find(waitingText), std::string::npos);
    EXPECT_NE(ReadWholeFile(m_file).find("XResolution = 1920"), std::string::npos);
    EXPECT_FALSE(log->Logged("Configuration will not be saved"));
  }
}

// A quit while a save waits gives it up at once: nothing written, nothing to tell but the
// terminal line.
TEST_F(SettingsVisitSavesTest, AQuitWhileASaveWaitsGivesItUpAtOnce)
{
  BeginVisit();
  m_state.editedConfig.StoreAt("XResolution", 1920);
  const std::string before = ReadWholeFile(m_file);
  ManualClock clock;
  CGuiVisitSaves saves(clock.Get());
  CLogCapture log;
  const CFolderLockHolder holder(m_folder);
  ASSERT_TRUE(holder.Holding());
  SaveRequested = true;
  bool start = false;
  EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  ASSERT_TRUE(saves.Waiting());
  saves.GiveUp();
  EXPECT_FALSE(saves.Waiting());
  EXPECT_TRUE(log->HasError("Quitting while another copy of Kestrel is using the settings file '" + m_file +
                            "'. Configuration will not be saved."));
  EXPECT_FALSE(log->Logged("GUI: the settings were not saved"));
  EXPECT_EQ(ReadWholeFile(m_file), before);
}
