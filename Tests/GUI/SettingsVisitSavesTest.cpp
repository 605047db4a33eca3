// The settings window's writes of the settings file in one visit, without a window: what
// the window takes as the file's contents changes only when that very file was written, so
// "Don't Save" after a "Save as" or after a refused save leaves the file as a plain close
// does; a save that meets another copy holding the file waits across the window's passes,
// the window drawn and saying so, and ends once the file is free, after the lock's limit,
// or at once for a quit.

#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "GUI/BottomBarTestLayout.h"
#include "GUI/FailedFileDialog.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiPathPrompt.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiVisitSaves.h"
#include "GUI/GuiWindow.h"
#include "GUI/HeadlessImGui.h"
#include "OSD/PlatformWindow.h"
#include "Support/Files.h"
#include "Support/FolderLockHolder.h"
#include "Support/LogCapture.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/TempDir.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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
      EditedTreeReplaced = false;
      EditedTreeKeptRomFolder = false;
      AutoLaunchSaveRequested = false;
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
      GuiBuildConfig(m_state, file);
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

    // How the player leaves the visit or saves in it.
    enum class EWay { Close, DontSave, Save, SaveAndQuit, Start };
    void Leave(EWay way, CGuiVisitSaves& saves)
    {
      bool start = false;
      switch (way)
      {
      case EWay::Close: ASSERT_TRUE(GuiWriteWindowKeys(m_state, 1280, 800)); break;
      case EWay::DontSave: DontSave(saves); break;
      case EWay::Save:
        SaveRequested = true;
        EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
        break;
      case EWay::SaveAndQuit:
      case EWay::Start:
        m_state.selectedRow = way == EWay::SaveAndQuit ? -1 : 0;
        start = true;
        EXPECT_TRUE(saves.AfterFrame(m_state, start, 1280, 800));
        break;
      }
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
      GuiBeginRequestedSave(save, m_state);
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
        GuiBeginRequestedSave(save, m_state);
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
    GuiBeginRequestedSave(save, m_state);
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

namespace
{
  std::string Replaced(std::string text, const std::string& from, const std::string& to)
  {
    const size_t at = text.find(from);
    if (at != std::string::npos)
      text.replace(at, from.size(), to);
    return text;
  }
}

// With the window open the player edits the file by hand and another copy saves a key of
// its own; every way of leaving the window or saving from it keeps those lines: the close
// box and "Don't Save" write only the window's own keys, Save, "Save and Quit" and a start
// only what the player changed in the window, each into the file as it is at that moment.
TEST_F(SettingsVisitSavesTest, AHandEditOfAnotherKeySurvivesEveryWayOfLeavingOrSaving)
{
  struct Case
  {
    const char* name;
    EWay way;
    bool writesEdit;
  };
  const Case cases[] = {
    {"the close box", EWay::Close, false},     {"Don't Save", EWay::DontSave, false},
    {"Save", EWay::Save, true},                {"Save and Quit", EWay::SaveAndQuit, true},
    {"a start", EWay::Start, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteWholeFile(m_file, "[ Global ]\nPostScanlines = 12\nCRTcolors = 0\nSoundVolume = 100\n");
    BeginVisit();
    m_state.editedConfig.StoreAt("PostGlow", 7);
    // Meanwhile, by hand and by another copy.
    std::string text = ReadWholeFile(m_file);
    text = Replaced(Replaced(text, "CRTcolors = 0", "CRTcolors = 3"), "SoundVolume = 100", "SoundVolume = 40");
    WriteWholeFile(m_file, text + "XResolution = 1282\n");
    CGuiVisitSaves saves;
    Leave(c.way, saves);
    const std::string after = ReadWholeFile(m_file);
    EXPECT_NE(after.find("CRTcolors = 3\n"), std::string::npos) << after;
    EXPECT_NE(after.find("SoundVolume = 40\n"), std::string::npos) << after;
    EXPECT_NE(after.find("XResolution = 1282\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("CRTcolors = 0"), std::string::npos) << after;
    EXPECT_EQ(after.find("PostGlow = 7") != std::string::npos, c.writesEdit) << after;
  }
}

// Save writes the keys the player changed and nothing else: not the defaults the window
// shows, not a key set back to the file's value, not the window's own repairs; after
// "Restore Defaults" every key whose default differs from the file's value. A second Save
// with nothing new changes nothing and says nothing of saving.
TEST_F(SettingsVisitSavesTest, ASaveWritesOnlyTheKeysThePlayerChanged)
{
  const std::string original = "; mine\n[ Global ]\nPostScanlines = 12\nVulkan3DEngine = 0\nXResolution = 1920\n";
  struct Case
  {
    const char* name;
    std::function<void(Util::Config::Node&)> change;
    std::vector<std::string> lines;  // the file's settings after the save, in order
  };
  const Case cases[] = {
    {"a changed key and one set back",
     [](Util::Config::Node& edited) {
       edited.StoreAt("PostGlow", 7);
       edited.StoreAt("XResolution", 1282);
       edited.StoreAt("XResolution", 1920);
     },
     {"PostScanlines = 12", "Vulkan3DEngine = 0", "XResolution = 1920", "PostGlow = 7"}},
    {"Restore Defaults",
     [](Util::Config::Node& edited) {
       const std::string rom = edited.At("ROMPath").ReadAs<std::string>();
       edited = BuildDefaultSettings();
       edited.StoreAt("ROMPath", rom);
       EditedTreeReplaced = true;
     },
     {"PostScanlines = 0", "Vulkan3DEngine = 1", "XResolution = 1280"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteWholeFile(m_file, original);
    BeginVisit();
    c.change(m_state.editedConfig);
    CGuiVisitSaves saves;
    bool start = false;
    SaveRequested = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Configuration successfully saved to '" + m_file + "'.\n");
    std::string text = ReadWholeFile(m_file);
    std::erase(text, '\r');
    std::string settings = text.substr(text.find("[ Global ]\n") + 11);
    std::string expected;
    for (const std::string& line : c.lines)
      expected += line + "\n";
    EXPECT_EQ(settings, expected) << text;
    EXPECT_NE(text.find("; mine\n[ Global ]\n"), std::string::npos) << text;

    // Nothing new: the file stays byte for byte, and nothing is said of saving.
    const std::string saved = ReadWholeFile(m_file);
    CLogCapture log;
    SaveRequested = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(log->Logged("successfully saved"));
    EXPECT_EQ(ReadWholeFile(m_file), saved);
  }
}

// "Don't Save" (and a close) with none of the window's own keys changed writes nothing and
// says nothing of saving, also when the settings folder is read-only; with them changed, it
// says what it wrote in words of its own.
TEST_F(SettingsVisitSavesTest, LeavingWithNothingOfTheWindowsOwnToWriteWritesAndSaysNothing)
{
  BeginVisit();
  {
    CGuiVisitSaves saves;
    testing::internal::CaptureStdout();
    DontSave(saves);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Window size and game-list place saved to '" + m_file + "'.\n");
  }
  const std::string closed = ReadWholeFile(m_file);
  BeginVisit();
  m_state.editedConfig.StoreAt("PostGlow", 7);
  {
    CLogCapture log;
    testing::internal::CaptureStdout();
    CGuiVisitSaves saves;
    DontSave(saves);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(log->Logged("saved"));
  }
  EXPECT_EQ(ReadWholeFile(m_file), closed);
  const std::optional<std::string> said = InReadOnlyFolder(m_folder, [&] {
    CLogCapture log;
    const bool written = static_cast<bool>(GuiWriteWindowKeys(m_state, 1280, 800));
    std::string lines = written ? "" : "not saved\n";
    for (const std::string& line : log->errors)
      lines += line + "\n";
    return lines;
  });
  if (!said)
    GTEST_SKIP() << "this machine cannot make a folder read-only";
  EXPECT_EQ(*said, "");
}

// The start-up look at AutoLaunchGame is made once: a value the row menu sets later (or
// one set after an empty one) starts nothing until the next start of the program.
TEST_F(SettingsVisitSavesTest, TheStartUpAutoLaunchLookIsMadeOnce)
{
  ResetGuiListState();
  ResetGuiFrameState();
  BeginVisit();
  Util::Config::Node& edited = m_state.editedConfig;
  edited.StoreAt("ROMPath", m_dir.Path().string());
  edited.StoreAt("AutoLaunchGame", std::string());
  CLogCapture log;
  int row = -1;
  bool start = false, commit = true;
  std::shared_ptr<CInputs> inputs;
  BindingEditorState editor;
  GuiDrawFrame(edited, nullptr, row, start, commit, nullptr, inputs, editor);
  edited.StoreAt("AutoLaunchGame", "kboot");
  GuiDrawFrame(edited, nullptr, row, start, commit, nullptr, inputs, editor);
  EXPECT_FALSE(start);
  EXPECT_FALSE(log->Logged("auto-launch")) << "looked at AutoLaunchGame again";
  ResetGuiListState();
}

// The row menu's "Auto-Launch on Startup" writes AutoLaunchGame alone, at once: a setting
// the player is only trying out stays unsaved, no start is asked for, and a later Save does
// not write the game again.
TEST_F(SettingsVisitSavesTest, TheAutoLaunchItemWritesItsKeyAloneAndStartsNothing)
{
  BeginVisit();
  m_state.editedConfig.StoreAt("XResolution", 1282);
  m_state.editedConfig.StoreAt("AutoLaunchGame", "kboot");
  AutoLaunchSaveRequested = true;
  CGuiVisitSaves saves;
  bool start = false;
  EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_FALSE(start);
  EXPECT_FALSE(AutoLaunchSaveRequested);
  EXPECT_FALSE(SaveRequested);
  std::string text = ReadWholeFile(m_file);
  std::erase(text, '\r');
  EXPECT_EQ(text.substr(text.find("[ Global ]")), "[ Global ]\nPostScanlines = 12\nAutoLaunchGame = kboot\n") << text;
  const std::vector<Util::Config::IniSetting> left = GuiChangedSettings(m_state.savedConfig, m_state.editedConfig);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().name, "XResolution");
}

// A termination signal ends the window with edits unsaved: said once, on the terminal and
// in the log; with none, nothing is said.
TEST_F(SettingsVisitSavesTest, ASignalThatLeavesEditsUnsavedSaysSo)
{
  const std::string line = "The settings window's unsaved changes were not saved.";
  BeginVisit();
  for (const bool edited : { false, true })
  {
    SCOPED_TRACE(edited ? "an edit" : "no edit");
    if (edited)
      m_state.editedConfig.StoreAt("PostGlow", 7);
    CLogCapture log;
    testing::internal::CaptureStdout();
    GuiSayUnsavedChangesLeft(m_state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), edited ? line + "\n" : "");
    EXPECT_EQ(log->infos, edited ? std::vector<std::string>{ line } : std::vector<std::string>{});
  }
}

// "Save and Quit" that saves without a setting no line can hold keeps the window and says
// which, as a save that failed does; a start goes on and the window says it too.
TEST_F(SettingsVisitSavesTest, ACommitWithoutASettingNoLineCanHoldIsTold)
{
  for (const bool quit : { true, false })
  {
    SCOPED_TRACE(quit ? "Save and Quit" : "a start");
    WriteWholeFile(m_file, "[ Global ]\nPostScanlines = 12\n");
    BeginVisit();
    m_state.editedConfig.StoreAt("PostGlow", 7);
    m_state.editedConfig.StoreAt("ROMPath", std::string("mix \"a;b\" #c "));
    m_state.selectedRow = quit ? -1 : 0;
    CGuiVisitSaves saves;
    CLogCapture log;
    bool start = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(saves.AfterFrame(m_state, start, 1280, 800), !quit);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(start, !quit);
    EXPECT_NE(ReadWholeFile(m_file).find("PostGlow = 7"), std::string::npos);
    EXPECT_TRUE(log->Logged("GUI: the settings were saved without some that no line can hold; the window names them."))
      << "the window did not say it";
    EXPECT_FALSE(log->Logged("GUI: the settings were not saved"));
  }
}

namespace
{
  std::string SettingOf(const std::string& file, const std::string& key)
  {
    Util::Config::Node tree("Global");
    if (Util::Config::LoadIniFile(tree, file))
      return "<unreadable>";
    const Util::Config::Node* node = tree.Find(key);
    return node && node->HasValue() ? node->ReadAs<std::string>() : "<none>";
  }

  std::string Shown(const GuiState& state, const std::string& key)
  {
    return state.editedConfig.At(key).ReadAsOr<std::string>("<none>");
  }
}

// Another writer changes the file under the open window (an editor, another copy): within a
// second the window shows what the file holds, but a setting the player set in this visit,
// even back to the value it showed at first, is the player's word: Save, "Save and Quit" and a
// start write it wherever the file says otherwise, also when the window had not looked yet.
TEST_F(SettingsVisitSavesTest, TheWindowFollowsTheFileAndThePlayersWordIsSaved)
{
  struct Case
  {
    const char* name;
    EWay way;
    bool lookedFirst;  // the window looked at the file before the player's change
  };
  const Case cases[] = {
    {"Save", EWay::Save, true},
    {"Save and Quit", EWay::SaveAndQuit, true},
    {"a start", EWay::Start, true},
    {"Save before the window looked", EWay::Save, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteWholeFile(m_file, "[ Global ]\nUiFrostedGlass = 1\nCRTcolors = 0\nSoundVolume = 100\n");
    BeginVisit();
    ManualClock clock;
    CGuiVisitSaves saves(clock.Get());
    bool start = false;
    ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    // The editor, and another copy's save of another key.
    WriteWholeFile(m_file, "[ Global ]\nUiFrostedGlass = 0\nCRTcolors = 0\nSoundVolume = 40\n");
    clock.now += 1100ms;
    if (c.lookedFirst)
    {
      ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
      EXPECT_EQ(Shown(m_state, "UiFrostedGlass"), "0");
      EXPECT_EQ(Shown(m_state, "SoundVolume"), "40");
    }
    else
      EXPECT_EQ(Shown(m_state, "UiFrostedGlass"), "1");
    // Unticked and ticked again, frame by frame; and a colour chosen.
    m_state.editedConfig.StoreAt("UiFrostedGlass", false);
    ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    m_state.editedConfig.StoreAt("UiFrostedGlass", true);
    m_state.editedConfig.StoreAt("CRTcolors", 3);
    Leave(c.way, saves);
    EXPECT_EQ(SettingOf(m_file, "UiFrostedGlass"), "1");
    EXPECT_EQ(SettingOf(m_file, "CRTcolors"), "3");
    EXPECT_EQ(SettingOf(m_file, "SoundVolume"), "40");
    EXPECT_EQ(Shown(m_state, "UiFrostedGlass"), "1");
    EXPECT_EQ(Shown(m_state, "SoundVolume"), "40");
  }
}

// "Restore Defaults" (and a load) is the player's word for every setting: another writer's
// value is replaced by the default, although the window showed the default already.
TEST_F(SettingsVisitSavesTest, RestoreDefaultsAfterAnotherWriterWritesTheDefaults)
{
  WriteWholeFile(m_file, "[ Global ]\nXResolution = 1280\n");
  BeginVisit();
  ManualClock clock;
  CGuiVisitSaves saves(clock.Get());
  bool start = false;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  WriteWholeFile(m_file, "[ Global ]\nXResolution = 1920\n");
  const std::string rom = m_state.editedConfig.At("ROMPath").ReadAs<std::string>();
  m_state.editedConfig = BuildDefaultSettings();
  m_state.editedConfig.StoreAt("ROMPath", rom);
  EditedTreeReplaced = true;
  SaveRequested = true;
  EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(SettingOf(m_file, "XResolution"), "1280");
  start = true;
  EXPECT_TRUE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(SettingOf(m_file, "XResolution"), "1280");
  EXPECT_EQ(Shown(m_state, "XResolution"), "1280");
}

// A setting the player saved is the file's again: when another writer changes it, the window
// shows the new value, and a Save then has nothing to write and says nothing of writing.
TEST_F(SettingsVisitSavesTest, ASavedSettingFollowsTheFileAgain)
{
  BeginVisit();
  ManualClock clock;
  CGuiVisitSaves saves(clock.Get());
  bool start = false;
  m_state.editedConfig.StoreAt("SoundVolume", 60);
  SaveRequested = true;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  ASSERT_EQ(SettingOf(m_file, "SoundVolume"), "60");
  std::string text = ReadWholeFile(m_file);
  WriteWholeFile(m_file, Replaced(text, "SoundVolume = 60", "SoundVolume = 100"));
  clock.now += 1100ms;
  CLogCapture log;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(Shown(m_state, "SoundVolume"), "100");
  EXPECT_TRUE(log->Logged("GUI: the settings file '" + m_file + "' changed; the window shows what it holds now (1 setting(s))."));
  const std::string before = ReadWholeFile(m_file);
  testing::internal::CaptureStdout();
  SaveRequested = true;
  EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadWholeFile(m_file), before);
  EXPECT_TRUE(GuiChangedSettings(m_state.savedConfig, m_state.editedConfig).empty());
}

// A setting no line can hold is not saved by a save that writes the others: the next Save
// and "Save and Quit" name it again, and leaving without committing counts it among the
// unsaved changes.
TEST_F(SettingsVisitSavesTest, ASettingNoLineCanHoldStaysUnsaved)
{
  const std::string named = "GUI: the settings were saved without some that no line can hold; the window names them.";
  BeginVisit();
  CGuiVisitSaves saves;
  bool start = false;
  m_state.editedConfig.StoreAt("ROMPath", std::string("mix \"a;b\" #c "));
  CLogCapture log;
  for (int save = 1; save <= 2; ++save)
  {
    SCOPED_TRACE(save);
    SaveRequested = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log->CountLogged(named), save);
  }
  // "Save and Quit" names it too, and keeps the window.
  m_state.selectedRow = -1;
  start = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log->CountLogged(named), 3);
  testing::internal::CaptureStdout();
  GuiSayUnsavedChangesLeft(m_state);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "The settings window's unsaved changes were not saved.\n");
}

namespace
{
  int SixtyHertz(uint32_t)
  {
    return 60;
  }

  // A display whose highest rate is 60 Hz, and a settings window on it: SDL's offscreen
  // driver gives the window, the test the display's modes.
  class CSixtyHertzDisplay
  {
  public:
    CSixtyHertzDisplay()
    {
      SetHighestRefreshRateProbeForTesting(SixtyHertz);
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      if (!PlatformInit(PlatformInitVideo))
        return;
      m_started = true;
      PlatformWindowDesc desc;
      desc.title = "Kestrel";
      desc.width = 320;
      desc.height = 200;
      desc.flags = PlatformWindowHidden;
      m_window = PlatformWindow::Create(desc);
    }
    ~CSixtyHertzDisplay()
    {
      PlatformWindow::Destroy(m_window);
      if (m_started)
        PlatformShutdown();
      SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
      SetHighestRefreshRateProbeForTesting(nullptr);
    }
    CSixtyHertzDisplay(const CSixtyHertzDisplay&) = delete;
    CSixtyHertzDisplay& operator=(const CSixtyHertzDisplay&) = delete;

    PlatformWindow* Window() const { return m_window; }

  private:
    bool m_started = false;
    PlatformWindow* m_window = nullptr;
  };
}

// A fixed present rate the display cannot show is snapped by the window whenever it builds
// its trees from the file (at the start, and when it takes the file again after its own
// save), or by the Video page as it draws: a repair of the window's own either way, never
// the player's word. The player unticks "Frosted glass", saves, looks at the Video page and
// leaves with "Save and Quit": the file keeps its rate, and nothing is left unsaved.
TEST_F(SettingsVisitSavesTest, ASnappedPresentRateIsNeverThePlayersWord)
{
  struct Case
  {
    const char* name;
    bool window;
  };
  for (const Case& c : {Case{"the window snaps it", true}, Case{"the Video page snaps it", false}})
  {
    SCOPED_TRACE(c.name);
    WriteWholeFile(m_file, "[ Global ]\nRefreshRateMode = 2\nFixedRefreshRate = 144\nUiFrostedGlass = 1\n");
    CSixtyHertzDisplay display;
    if (c.window)
    {
      ASSERT_NE(display.Window(), nullptr) << SDL_GetError();
    }
    m_state.window = c.window ? display.Window() : nullptr;
    CLogCapture log;
    BeginVisit();
    EXPECT_EQ(log->Logged("Pace: FixedRefreshRate 144 -> 60 Hz; the display reports modes up to 60 Hz."), c.window);
    ManualClock clock;
    CGuiVisitSaves saves(clock.Get());
    bool start = false;
    const auto drawVideoPage = [&] {
      for (int frame = 0; frame < 2; ++frame)
      {
        m_gui.Frame([&] { GuiPacingSection(m_state.editedConfig, m_state.window); });
        EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
      }
      EXPECT_EQ(Shown(m_state, "FixedRefreshRate"), "60");
    };
    drawVideoPage();

    m_state.editedConfig.StoreAt("UiFrostedGlass", false);
    Leave(EWay::Save, saves);
    EXPECT_EQ(SettingOf(m_file, "UiFrostedGlass"), "0");
    clock.now += 1100ms;
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    drawVideoPage();
    EXPECT_TRUE(GuiChangedSettings(m_state.savedConfig, m_state.editedConfig).empty()) << "all the player changed is saved";
    EXPECT_FALSE(log->Logged("GUI: the settings file")) << "the window's own save is no other writer's change";

    Leave(EWay::SaveAndQuit, saves);
    EXPECT_EQ(SettingOf(m_file, "FixedRefreshRate"), "144");
    EXPECT_EQ(SettingOf(m_file, "UiFrostedGlass"), "0");
    m_state.window = nullptr;
  }
}

// The repairs the program's start makes in the file's settings (an input system this build
// lacks, the old arcade rate, a switch bound to a whole axis) are in the window's trees
// whenever it builds them from the file, also when it follows another writer's change; the
// file keeps what it says until the player sets those settings.
TEST_F(SettingsVisitSavesTest, TheStartsRepairsHoldWhenTheWindowFollowsTheFile)
{
  WriteWholeFile(m_file, "[ Global ]\nInputSystem = xinput\nRefreshRate = 57.5\nInputTrigger = \"KEY_A,JOY1_ZAXIS\"\n"
                         "SoundVolume = 100\n");
  BeginVisit();
  ManualClock clock;
  CGuiVisitSaves saves(clock.Get());
  bool start = false;
  const auto repaired = [&] {
    EXPECT_EQ(Shown(m_state, "InputSystem"), "sdlgamepad");
    EXPECT_EQ(Shown(m_state, "InputTrigger"), "KEY_A,JOY1_ZAXIS_POS");
    EXPECT_NEAR(m_state.editedConfig.At("RefreshRate").ReadAs<float>(), 57.52416f, 1e-4f);
    EXPECT_TRUE(GuiChangedSettings(m_state.savedConfig, m_state.editedConfig).empty());
  };
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  repaired();

  WriteWholeFile(m_file, Replaced(ReadWholeFile(m_file), "SoundVolume = 100", "SoundVolume = 40"));
  clock.now += 1100ms;
  CLogCapture log;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(Shown(m_state, "SoundVolume"), "40");
  EXPECT_TRUE(log->Logged("GUI: the settings file '" + m_file + "' changed; the window shows what it holds now (1 setting(s))."));
  repaired();

  Leave(EWay::SaveAndQuit, saves);
  EXPECT_EQ(SettingOf(m_file, "InputSystem"), "xinput");
  EXPECT_EQ(SettingOf(m_file, "RefreshRate"), "57.5");
  EXPECT_EQ(SettingOf(m_file, "InputTrigger"), "KEY_A,JOY1_ZAXIS");
}

// "Restore Defaults" keeps the ROM folder shown, and so does "Load" when the loaded file's
// folder is missing here: the file keeps its own folder unless the player set the field in
// this visit, also when the folder shown is one the window found in place of the file's.
// The window's own write is not told as another writer's change of the file.
TEST_F(SettingsVisitSavesTest, RestoreDefaultsAndLoadKeepTheFilesRomFolder)
{
  const std::string typed = m_dir.Path().string();
  struct Case
  {
    const char* name;
    std::string fileFolder;
    std::string typed;
    bool load;
    std::string written;
  };
  const Case cases[] = {
    {"Restore, the window shows a folder it found", "C:/Downloads", "", false, "C:/Downloads"},
    {"Restore, the file's folder is missing here", "/media/usb-drive/roms", "", false, "/media/usb-drive/roms"},
    {"Restore, the player typed a folder", "/media/usb-drive/roms", typed, false, typed},
    {"Load, the loaded file's folder is missing", "C:/Downloads", "", true, "C:/Downloads"},
  };
  const std::string other = (m_folder / "Other.ini").string();
  WriteWholeFile(other, "[ Global ]\nROMPath = \"/media/other-drive/roms\"\nXResolution = 1280\n");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // With a key of another program's, which the defaults put back drop and the file keeps.
    WriteWholeFile(m_file, "[ Global ]\nROMPath = \"" + c.fileFolder + "\"\nXResolution = 1920\nOtherProgramsKey = 1\n");
    BeginVisit();
    ManualClock clock;
    CGuiVisitSaves saves(clock.Get());
    bool start = false;
    ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    if (!c.typed.empty())
    {
      m_state.editedConfig.StoreAt("ROMPath", c.typed);
      ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    }
    const std::string shown = Shown(m_state, "ROMPath");

    const auto draw = [&] {
      OpenPendingPopup();
      const BottomBarLayout layout = WholeWindowBottomBarLayout();
      DrawBottomBar(layout, m_state.editedConfig, m_state.selectedRow, start, m_state.commitOnLeave, nullptr,
                    m_state.keyPageInputs);
    };
    CLogCapture log;
    if (c.load)
    {
      // "Load" with a dialog that cannot be shown: the path is typed in the window's field.
      ASSERT_TRUE(FailAFileDialog());
      ASSERT_TRUE(GuiPathPromptAfterDialog(PathPromptKind::LoadSettings, other));
      m_gui.Frame(draw);
      ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi("确定"), draw));
    }
    else
    {
      m_gui.Frame(draw);
      CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), TranslateUi("恢复默认")));
      for (int i = 0; i < 3; ++i)
        m_gui.Frame(draw);
      ASSERT_TRUE(m_gui.ClickPopupItem(TranslateUi("恢复"), draw));
    }
    ASSERT_TRUE(EditedTreeReplaced);
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    EXPECT_EQ(SettingOf(m_file, "XResolution"), "1280");
    EXPECT_EQ(SettingOf(m_file, "ROMPath"), c.written);
    EXPECT_EQ(Shown(m_state, "ROMPath"), shown);
    clock.now += 1100ms;
    EXPECT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
    EXPECT_EQ(Shown(m_state, "ROMPath"), shown);
    EXPECT_FALSE(log->Logged("GUI: the settings file")) << "the window's own write is no other writer's change";
    Leave(EWay::SaveAndQuit, saves);
    EXPECT_EQ(SettingOf(m_file, "ROMPath"), c.written);
    m_gui.Frame(draw);
    ImGui::ClosePopupToLevel(0, false);
  }
}

// The window's first look at the file is at its first pass, against the stamp taken before
// the trees were read: a write made in between (while SDL, the window, its device and the
// game list were made) is shown at once. A rewrite in place of the same size whose
// modification time is put back (cp -p, touch -r, rsync --inplace -t) is seen by its change
// time.
TEST_F(SettingsVisitSavesTest, TheFollowSeesEveryWriteAfterTheRead)
{
  WriteWholeFile(m_file, "[ Global ]\nUiFrostedGlass = 1\nXResolution = 1280\n");
  const SettingsFileStamp stamp = StampOfSettingsFile(m_file);
  Util::Config::Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, m_file));
  m_state.settingsPath = m_file;
  GuiBuildConfig(m_state, file, stamp);
  EXPECT_EQ(Shown(m_state, "UiFrostedGlass"), "1");
  WriteWholeFile(m_file, "[ Global ]\nUiFrostedGlass = 0\nXResolution = 1280\n");

  ManualClock clock;
  CGuiVisitSaves saves(clock.Get());
  bool start = false;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(Shown(m_state, "UiFrostedGlass"), "0");

  // The same size, the modification time put back; the kernel's clock for file times moves
  // in ticks of a few milliseconds, so the change time then differs.
  struct stat before{};
  ASSERT_EQ(stat(m_file.c_str(), &before), 0);
  std::this_thread::sleep_for(50ms);
  {
    std::fstream in(m_file, std::ios::in | std::ios::out | std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = Replaced(text, "XResolution = 1280", "XResolution = 1920");
    in.seekp(0);
    in.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, m_file.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(stat(m_file.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  clock.now += 1100ms;
  ASSERT_FALSE(saves.AfterFrame(m_state, start, 1280, 800));
  EXPECT_EQ(Shown(m_state, "XResolution"), "1920");
}
