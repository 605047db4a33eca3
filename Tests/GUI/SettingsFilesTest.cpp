// The settings window's two trees, loading another settings file over the edited tree,
// and moving one settings group between the tree and its rows' edit values.

#include "Core/DataPath.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiVisitSaves.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  std::string Text(const Util::Config::Node& tree, const char* key)
  {
    const Util::Config::Node* node = tree.Find(key);
    return node && node->HasValue() ? node->ReadAs<std::string>() : "<none>";
  }

  Util::Config::Node File(const std::string& text, const CTempDir& dir)
  {
    const std::string path = (dir.Path() / "in.ini").string();
    WriteWholeFile(path, text);
    Util::Config::Node node("Global");
    EXPECT_FALSE(Util::Config::LoadIniFile(node, path));
    return node;
  }
}

TEST(GuiBuildConfig, TheEditedTreeIsDefaultsUnderTheFileAndEditsStayThere)
{
  CTempDir dir;
  const Util::Config::Node file =
    File("[ Global ]\nVulkan3DEngine = 0\nROMPath = \"" + dir.Path().string() + "\"\nPostScanlines = 12\n", dir);
  Util::Config::Node saved("Global"), edited("Global");
  GuiBuildConfigTrees(saved, edited, file);
  EXPECT_TRUE(edited.At("Vulkan3DEngine").ReadAs<bool>());
  EXPECT_EQ(edited.At("PostScanlines").ReadAs<int>(), 12);
  EXPECT_EQ(Text(edited, "ROMPath"), dir.Path().string());
  EXPECT_TRUE(edited.At("UiLanguage").HasValue());
  // What the window takes the file to give is the edited tree as built: the defaults the
  // file does not have and the window's own repair of the engine are no change of the
  // player's, for a save to write.
  EXPECT_TRUE(saved.At("Vulkan3DEngine").ReadAs<bool>());
  EXPECT_TRUE(saved.At("UiLanguage").HasValue());
  EXPECT_TRUE(GuiChangedSettings(saved, edited).empty());
  // An edit of a value the file had does not reach the saved tree before a commit.
  edited.StoreAt("PostScanlines", 40);
  EXPECT_EQ(saved.At("PostScanlines").ReadAs<int>(), 12);
  Util::Config::CopyLeafValues(saved, edited);
  EXPECT_EQ(saved.At("PostScanlines").ReadAs<int>(), 40);
}

TEST(GuiBuildConfig, RomFolderRepairs)
{
  CTempDir dir;
  const std::string existing = dir.Path().string();
  const std::string fallback = DefaultRomFolder();
  struct Case
  {
    std::string value;
    std::string edited;
    std::string logged;
  } cases[] = {
    // The placeholder of older settings files, with a stray blank.
    {"C:/Downloads ", fallback, "GUI: ROM path 'C:/Downloads ' is unavailable; using '" + fallback + "'."},
    {fallback, fallback, ""},
    {"", fallback, "GUI: ROM path '' is unavailable; using '" + fallback + "'."},
    {existing, existing, ""},
    {"/no/such/folder", "/no/such/folder", ""},
  };
  for (const Case& c : cases)
  {
    CLogCapture log;
    Util::Config::Node saved("Global"), edited("Global");
    Util::Config::Node file("Global");
    file.StoreAt("ROMPath", c.value);
    GuiBuildConfigTrees(saved, edited, file);
    EXPECT_EQ(Text(edited, "ROMPath"), c.edited) << c.value;
    if (c.logged.empty())
    {
      EXPECT_FALSE(log->Logged("GUI: ROM path")) << c.value;
      EXPECT_EQ(Text(saved, "ROMPath"), c.value) << c.value;
    }
    else
    {
      EXPECT_TRUE(log->HasInfo(c.logged)) << c.value;
      EXPECT_EQ(Text(saved, "ROMPath"), c.edited) << c.value;
    }
  }
}

TEST(GuiLoadSettingsFile, RefusesFilesWithoutSettings)
{
  CTempDir dir;
  Util::Config::Node edited("Global");
  edited.StoreAt("PostScanlines", 5);
  EXPECT_FALSE(GuiLoadSettingsFile(edited, (dir.Path() / "missing.ini").string()));
  const std::string games = (dir.Path() / "games.ini").string();
  WriteWholeFile(games, "[ scud ]\nPostScanlines = 7\n");
  EXPECT_FALSE(GuiLoadSettingsFile(edited, games));
  EXPECT_EQ(edited.At("PostScanlines").ReadAs<int>(), 5);
}

TEST(GuiLoadSettingsFile, TheRomFolderIsReplacedOnlyByAnExistingOtherFolder)
{
  CTempDir dir;
  const std::string current = (dir.Path() / "current").string();
  const std::string other = (dir.Path() / "other").string();
  fs::create_directories(current);
  fs::create_directories(other);
  const int savedLanguage = GetUiLanguage();
  struct Case
  {
    std::string fileRom;
    std::string result;
    std::string line;
    bool kept;
  } cases[] = {
    {"", current, "ROM directory: not present in the file, keeping the current one: " + current, true},
    {current, current, "ROM directory: same as the current one (" + current + ").", true},
    {"/no/such/place", current,
     "ROM directory: the file has /no/such/place, which does not exist here; keeping the current one: " + current, true},
    {other, other, "ROM directory: switched to the one in the file: " + other, false},
  };
  for (const Case& c : cases)
  {
    SetUiLanguage(0);
    const std::string path = (dir.Path() / "load.ini").string();
    std::string text = "[ Global ]\nPostCRT = 2\nUiLanguage = 0\n";
    if (!c.fileRom.empty())
      text += "ROMPath = \"" + c.fileRom + "\"\n";
    WriteWholeFile(path, text);
    Util::Config::Node edited("Global");
    edited.StoreAt("ROMPath", current);
    edited.StoreAt("PostScanlines", 40);
    ListState.previewSplit = 0.3f;
    CLogCapture log;
    ASSERT_TRUE(GuiLoadSettingsFile(edited, path)) << c.fileRom;
    EXPECT_EQ(Text(edited, "ROMPath"), c.result);
    EXPECT_EQ(edited.At("PostCRT").ReadAs<int>(), 2);
    // Keys the file does not have go back to their defaults.
    EXPECT_EQ(edited.At("PostScanlines").ReadAs<int>(), BuildDefaultSettings().At("PostScanlines").ReadAs<int>());
    EXPECT_EQ(Text(edited, "GameXMLFile"), "Data/Config/Games.xml");
    EXPECT_EQ(ListState.previewSplit, -1.0f);
    const int count = c.fileRom.empty() ? 2 : 3;
    EXPECT_EQ(LoadSummary, "From: " + path + "\nApplied " + std::to_string(count) + " settings.\n" + c.line);
    EXPECT_TRUE(log->HasInfo("Loaded settings from '" + path + "': " + std::to_string(count) + " settings applied, ROM path " +
                             (c.kept ? "kept as-is." : "taken from the file.")));
    EXPECT_TRUE(log->Logged("  after load: UiLanguage=0 PostScanlines="));
  }
  // The file's language is applied.
  const std::string chinese = (dir.Path() / "zh.ini").string();
  WriteWholeFile(chinese, "[ Global ]\nUiLanguage = 1\n");
  Util::Config::Node edited("Global");
  ASSERT_TRUE(GuiLoadSettingsFile(edited, chinese));
  EXPECT_EQ(GetUiLanguage(), 1);
  SetUiLanguage(savedLanguage);
}

// "Save as" onto another file (its overwrite question answered) replaces it with the whole
// tree; the player's own settings file, however its path is spelt, keeps every line the
// window does not change.
TEST(GuiWriteSettingsFile, SaveAsReplacesAnotherFileAndThePlayersOwnIsEdited)
{
  CTempDir dir;
  const std::string old = "; mine\n[ Global ]\nA = 0\nUnknownKey = 7\n\n[ scud ]\nWideScreen = 1\n";
  const std::string player = dir.File("Kestrel.ini");
  const std::string other = dir.File("Export.ini");
  WriteWholeFile(player, old);
  WriteWholeFile(other, old);
  Util::Config::Node tree("Global");
  tree.StoreAt("A", 1);
  tree.StoreAt("B", 2);
  tree.StoreAt("daytona2/SoundVolume", 50);
  CLogCapture log;

  ASSERT_TRUE(GuiWriteSettingsFile(tree, other, player, "Updated from GUI."));
  const std::string exported = ReadWholeFile(other);
  EXPECT_EQ(exported.find(";;\r\n;; Kestrel Configuration File\r\n;; Updated from GUI.\r\n"), 0u);
  for (const char* gone : { "; mine", "UnknownKey", "[ scud ]", "WideScreen" })
    EXPECT_EQ(exported.find(gone), std::string::npos) << gone;
  Util::Config::Node reread("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(reread, other));
  EXPECT_EQ(Util::Config::IniSettingsOf(reread).size(), Util::Config::IniSettingsOf(tree).size());
  EXPECT_EQ(Text(reread, "A"), "1");
  EXPECT_EQ(Text(reread, "daytona2/SoundVolume"), "50");
  EXPECT_EQ(ReadWholeFile(player), old);

  ASSERT_TRUE(GuiWriteSettingsFile(tree, (dir.Path() / "." / "Kestrel.ini").string(), player, "Updated from GUI."));
  const std::string edited = ReadWholeFile(player);
  EXPECT_NE(edited.find("; mine\n[ Global ]\nA = 1\nUnknownKey = 7\nB = 2\n\n[ scud ]\nWideScreen = 1\n"), std::string::npos)
    << edited;
}

// A path the player never set is written in the form the defaults hold it, so that a
// portable folder copied elsewhere reads its own definitions; one the player typed stays.
TEST(GuiWriteSettingsFile, APathThePlayerNeverSetKeepsTheDefaultsForm)
{
  CTempDir dir;
  const std::string mine = dir.File("My Games.xml");
  WriteWholeFile(mine, "<games/>");
  const std::string player = dir.File("Kestrel.ini");
  const std::string games = "GameXMLFile = \"" + mine + "\"\n";
  for (const std::string& line : { std::string(), games })
  {
    WriteWholeFile(player, "[ Global ]\nROMPath = \"" + dir.Path().string() + "\"\n" + line);
    Util::Config::Node file("Global");
    ASSERT_FALSE(Util::Config::LoadIniFile(file, player));
    Util::Config::Node saved("Global"), edited("Global");
    GuiBuildConfigTrees(saved, edited, file);
    Util::Config::CopyLeafValues(saved, edited);
    CLogCapture log;
    ASSERT_TRUE(GuiWriteSettingsFile(saved, player, player, "Updated from GUI."));
    const std::string written = ReadWholeFile(player);
    EXPECT_NE(written.find(line.empty() ? std::string("\nGameXMLFile = Data/Config/Games.xml\n") : "\n" + games),
              std::string::npos)
      << written;
    EXPECT_EQ(written.find("/Data/Config/Games.xml"), std::string::npos) << written;
  }
}

TEST(SettingsGroupSync, MovesOneGroupBetweenTreeAndEditValues)
{
  Util::Config::Node tree = BuildDefaultSettings();
  SettingsGroupSync(tree, "Sound", true);
  const auto volume = tree.At("SoundVolume").GetValue()->Range();
  const auto sound = tree.At("EmulateSound").GetValue()->Range();
  const auto scanlines = tree.At("PostScanlines").GetValue()->Range();
  ASSERT_TRUE(volume && sound && scanlines);
  ASSERT_TRUE(std::holds_alternative<int>(volume->editValue));
  EXPECT_EQ(std::get<int>(volume->editValue), 100);
  ASSERT_TRUE(std::holds_alternative<bool>(sound->editValue));
  // Another group's edit value is neither loaded nor stored.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(scanlines->editValue));
  scanlines->editValue = 999;

  volume->editValue = 150;
  sound->editValue = false;
  SettingsGroupSync(tree, "Sound", false);
  EXPECT_EQ(tree.At("SoundVolume").ReadAs<int>(), 150);
  EXPECT_FALSE(tree.At("EmulateSound").ReadAs<bool>());
  EXPECT_TRUE(tree.At("SoundVolume").GetValue()->Range() == volume);
  EXPECT_NE(tree.At("PostScanlines").ReadAs<int>(), 999);

  // A value replaced by one of another type has lost its range and is left alone.
  tree.StoreAt("SoundVolume", std::string("80"));
  SettingsGroupSync(tree, "Sound", true);
  SettingsGroupSync(tree, "Sound", false);
  EXPECT_EQ(tree.At("SoundVolume").ReadAs<std::string>(), "80");
}

namespace
{
  // Every value of the tree at its path, and every section, sorted: what a file holds of it.
  void ListTree(const Util::Config::Node& node, const std::string& prefix, std::vector<std::string>& lines)
  {
    for (const Util::Config::Node& child : node)
    {
      const std::string path = prefix + child.Key();
      if (child.HasValue())
        lines.push_back(path + " = " + child.GetValue()->ConvertTo<std::string>());
      if (prefix.empty() && (child.HasChildren() || child.IsSection()))
        lines.push_back("[" + path + "]");
      ListTree(child, path + "/", lines);
    }
  }

  std::vector<std::string> Listing(const Util::Config::Node& root)
  {
    std::vector<std::string> lines;
    ListTree(root, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The lines of one listing that the other lacks, each marked with the side it is on.
  std::vector<std::string> Differences(const Util::Config::Node& left, const Util::Config::Node& right)
  {
    const std::vector<std::string> a = Listing(left), b = Listing(right);
    std::vector<std::string> onlyA, onlyB, result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    for (const std::string& line : onlyA)
      result.push_back("< " + line);
    for (const std::string& line : onlyB)
      result.push_back("> " + line);
    return result;
  }

  // One visit of the settings window that ends in "Save to Default": the file as the window
  // reads it, its two trees, the player's change in the edited tree, and the save of that
  // change into the player's own file. Returns the file's tree as written.
  Util::Config::Node SaveThroughWindow(const std::string& path, const std::function<void(Util::Config::Node&)>& change)
  {
    CLogCapture quiet;
    Util::Config::Node file("Global");
    EXPECT_FALSE(Util::Config::LoadIniFile(file, path));
    GuiState state;
    state.settingsPath = path;
    GuiBuildConfig(state, file);
    if (change)
      change(state.editedConfig);
    CWaitingSettingsSave save;
    SaveRequested = true;
    GuiBeginRequestedSave(save, state);
    EXPECT_FALSE(save.Active());
    Util::Config::Node written("Global");
    EXPECT_FALSE(Util::Config::LoadIniFile(written, path));
    return written;
  }
}

// Names a player wrote that the file cannot say back as the same tree: each file goes
// through the window's Save twice. The second Save changes no byte, the file reads back as
// the tree written, and what the player wrote stays what it was.
TEST(GuiWriteSettingsFile, NamesTheFileCannotHoldSurviveTwoSaves)
{
  struct Case
  {
    const char* name;
    std::string text;
    std::function<void(Util::Config::Node&)> change;
    std::vector<std::string> kept;    // lines the saved file still holds, once each
    std::vector<std::string> absent;  // texts it must not hold
    std::string setting;              // read at the next start
    std::string expected;
  };
  const Case cases[] = {
    { "aSectionNamedWithEquals", "[ Global ]\nPostCRT = 1\n\n[ my=game ]\n", nullptr,
      { "[ my=game ]\n" }, { "my=game =", "\nmy =" }, "PostCRT", "1" },
    { "aSectionNamedWithEqualsAndItsSettings", "[ Global ]\nPostCRT = 1\n\n[ my=game ]\nPostCRT = 2\n", nullptr,
      { "[ my=game ]\n", "PostCRT = 2\n" }, { "my=game =", "\nmy =" }, "PostCRT", "1" },
    { "aSettingNameEndingWithASlash", "[ Global ]\nPostGain/ = 2\n", nullptr,
      { "PostGain/ = 2\n" }, { "[ PostGain ]", "\n = 2" }, "PostGain", "190" },
    { "anEmptyGameSection", "[ Global ]\nPostCRT = 1\n\n[ mygame ]\n", nullptr,
      { "[ mygame ]\n" }, { "mygame =" }, "PostCRT", "1" },
    { "aSectionNamedLikeASetting", "[ Global ]\nCRTcolors = 1\n\n[ CRTcolors ]\nPostCRT = 2\n",
      [](Util::Config::Node& edited) { edited.StoreAt("CRTcolors", 3); },
      { "[ CRTcolors ]\n", "PostCRT = 2\n" }, { "CRTcolors = 1" }, "CRTcolors", "3" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    const std::string path = dir.File("Kestrel.ini");
    WriteWholeFile(path, c.text);
    const Util::Config::Node first = SaveThroughWindow(path, c.change);
    const std::string once = ReadWholeFile(path);
    const Util::Config::Node second = SaveThroughWindow(path, nullptr);
    const std::string twice = ReadWholeFile(path);
    EXPECT_TRUE(twice == once) << "the second Save changed the file";
    EXPECT_EQ(Differences(first, second), std::vector<std::string>{});
    Util::Config::Node reread("Global");
    {
      CLogCapture quiet;
      ASSERT_FALSE(Util::Config::LoadIniFile(reread, path));
    }
    EXPECT_EQ(Differences(reread, second), std::vector<std::string>{});
    for (const std::string& line : c.kept)
    {
      const size_t at = twice.find(line);
      EXPECT_NE(at, std::string::npos) << line;
      EXPECT_EQ(twice.find(line, at + 1), std::string::npos) << line;
    }
    for (const std::string& text : c.absent)
      EXPECT_EQ(twice.find(text), std::string::npos) << text;
    // "Save as" to a new file writes the whole tree, which reads back the same.
    const std::string copy = dir.File("Copy.ini");
    {
      CLogCapture quiet;
      ASSERT_TRUE(GuiWriteSettingsFile(second, copy, path, "Updated from GUI."));
    }
    Util::Config::Node copied("Global");
    {
      CLogCapture quiet;
      ASSERT_FALSE(Util::Config::LoadIniFile(copied, copy));
    }
    EXPECT_EQ(Differences(copied, second), std::vector<std::string>{});
    // The next start: the window's trees built again from the file.
    Util::Config::Node saved("Global"), edited("Global");
    GuiBuildConfigTrees(saved, edited, reread);
    EXPECT_EQ(edited.At(c.setting).ReadAsOr<std::string>("<none>"), c.expected);
  }
}
