// The in-game panel's settings written back to the player's settings file: a change in game
// touches that key's line only; comments, unknown lines and the order stay. A save that
// cannot be made says why and leaves the change to be saved again.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "Session/SessionOverlay.h"
#include "Support/Files.h"
#include "Support/FolderLockHolder.h"
#include "Support/LogCapture.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;
using Util::Config::Node;

namespace
{
  std::vector<std::string> Lines(const std::string& text)
  {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (start < text.size())
      lines.push_back(text.substr(start));
    return lines;
  }

  size_t Comments(const std::vector<std::string>& lines)
  {
    size_t count = 0;
    for (const std::string& line : lines)
      count += !line.empty() && line[0] == ';';
    return count;
  }

  // The lines of after that are not in before, in order (before's lines all kept in order).
  std::vector<std::string> AddedLines(const std::vector<std::string>& before, const std::vector<std::string>& after)
  {
    std::vector<std::string> added;
    size_t b = 0;
    for (const std::string& line : after)
    {
      if (b < before.size() && before[b] == line)
        b++;
      else
        added.push_back(line);
    }
    EXPECT_EQ(b, before.size()) << "a line of the file was lost or changed";
    return added;
  }

  // The header the writers stamp: its title, reason and time lines.
  std::vector<std::string> WithoutHeader(std::vector<std::string> lines)
  {
    if (lines.size() > 4 && lines[0] == ";;\r")
    {
      size_t end = 2;
      while (end < lines.size() && lines[end] != ";;\r")
        end++;
      lines.erase(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return lines;
  }

  // The player's file with a game section of their own; the game runs with a command-line
  // value on top. The live settings are layered as a launch layers them.
  class SessionOverlaySaveTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_EQ(WriteDefaultSettingsFile(path), 0);
      // A line of the player's own that the program does not know, and a game of their own.
      WriteWholeFile(path, ReadWholeFile(path) + "; my own note\r\nMyFrontEndKey = 42\r\n\r\n; Scud Race\r\n"
                                                 "[ scud ]\r\nWideScreen = 1\r\nPostCRT = 2   ; curved\r\n");
      Node file("Global");
      ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
      Node global("Global");
      Util::Config::CombineSections(global, BuildDefaultSettings(), file);
      Node commandLine("CommandLine");
      commandLine.StoreAt("CRTcolors", 3);
      Node withCommandLine("Global");
      Util::Config::CombineSections(withCommandLine, global, commandLine);
      Node game("Global");
      Util::Config::CombineSections(game, withCommandLine, file.Require("scud"));
      Util::Config::CombineSections(live, game, commandLine);
      baseline = CaptureOverlaySettings(live);
    }

    std::string Save()
    {
      CLogCapture log;
      SaveOverlaySettings(live, baseline, "scud", path);
      EXPECT_TRUE(log->errors.empty());
      return ReadWholeFile(path);
    }

    Node Reread() const
    {
      Node reread("Global");
      EXPECT_FALSE(Util::Config::LoadIniFile(reread, path));
      return reread;
    }

    CTempDir dir;
    std::string path = dir.File("Kestrel.ini");
    Node live{ "Global" };
    OverlaySettingsBaseline baseline;
  };
}

// One press of the statistics key writes that key alone: the game's own values and the
// command line's stay where they came from, and every other game starts as before.
TEST_F(SessionOverlaySaveTest, TheStatisticsKeyAddsOrChangesItsOwnLineOnly)
{
  const std::string first = ReadWholeFile(path);
  live.StoreAt("ShowStatsOsd", true);
  const std::string shown = Save();
  EXPECT_THAT(shown, HasSubstr(";; Updated from the in-game settings panel.\r\n;; Written at: "));
  EXPECT_EQ(AddedLines(WithoutHeader(Lines(first)), WithoutHeader(Lines(shown))),
            std::vector<std::string>{ "ShowStatsOsd = 1\r" });
  EXPECT_EQ(Comments(Lines(shown)), Comments(Lines(first)) + 1) << "the header's time line";

  // Toggled off again: the same line changes where it stands.
  live.StoreAt("ShowStatsOsd", false);
  const std::string hidden = Save();
  const std::vector<std::string> shownLines = WithoutHeader(Lines(shown));
  const std::vector<std::string> hiddenLines = WithoutHeader(Lines(hidden));
  ASSERT_EQ(hiddenLines.size(), shownLines.size());
  for (size_t i = 0; i < shownLines.size(); i++)
  {
    if (shownLines[i] == "ShowStatsOsd = 1\r")
      EXPECT_EQ(hiddenLines[i], "ShowStatsOsd = 0\r");
    else
      EXPECT_EQ(hiddenLines[i], shownLines[i]);
  }

  const Node reread = Reread();
  EXPECT_EQ(reread.At("ShowStatsOsd").ReadAs<std::string>(), "0");
  EXPECT_EQ(reread.At("MyFrontEndKey").ReadAs<std::string>(), "42");
  EXPECT_EQ(reread.At("CRTcolors").ReadAs<std::string>(), "0") << "the command line's value is not the player's";
  EXPECT_EQ(reread.At("WideScreen").ReadAs<std::string>(), "false") << "the game's own value stays the game's";
  EXPECT_EQ(reread.At("scud/WideScreen").ReadAs<std::string>(), "1");
}

TEST_F(SessionOverlaySaveTest, ThePanelsApplyChangesTheKeysItChanged)
{
  const std::string first = ReadWholeFile(path);
  live.StoreAt("UpscaleMode", 3);
  const std::string applied = Save();
  std::vector<std::string> changed;
  const std::vector<std::string> before = WithoutHeader(Lines(first));
  const std::vector<std::string> after = WithoutHeader(Lines(applied));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++)
    if (before[i] != after[i])
      changed.push_back(after[i]);
  EXPECT_EQ(changed, std::vector<std::string>{ "UpscaleMode = 3\r" });
}

// A key the game's section sets is changed there, so that the change takes effect for this
// game; a command-line value the player changes in the panel becomes theirs.
TEST_F(SessionOverlaySaveTest, AKeyOfTheGamesSectionIsChangedThere)
{
  live.StoreAt("PostCRT", 1);
  live.StoreAt("CRTcolors", 4);
  const std::string applied = Save();
  EXPECT_THAT(applied, HasSubstr("[ scud ]\r\nWideScreen = 1\r\nPostCRT = 1   ; curved\r\n"));
  const Node reread = Reread();
  EXPECT_EQ(reread.At("scud/PostCRT").ReadAs<std::string>(), "1");
  EXPECT_EQ(reread.At("PostCRT").ReadAsOr<std::string>("none"), "none") << "other games keep theirs";
  EXPECT_EQ(reread.At("CRTcolors").ReadAs<std::string>(), "4");
  EXPECT_EQ(reread.At("scud/CRTcolors").ReadAsOr<std::string>("none"), "none");
  EXPECT_EQ(reread.At("WideScreen").ReadAs<std::string>(), "false");
}

// Nothing changed since the game started: the file is left alone.
TEST_F(SessionOverlaySaveTest, NothingChangedWritesNothing)
{
  const std::string first = ReadWholeFile(path);
  EXPECT_EQ(Save(), first);
}

// Another copy holding the settings file past the wait: nothing is written, the result says
// so with the file, and the changes stay the player's to save again (the baseline keeps
// them out of it).
TEST_F(SessionOverlaySaveTest, AnotherCopyHoldingTheFileLeavesTheChangesToSaveAgain)
{
  const std::string before = ReadWholeFile(path);
  live.StoreAt("ShowStatsOsd", true);
  Util::Config::IniSaveResult result;
  {
    const CFolderLockHolder holder(dir.Path());
    ASSERT_TRUE(holder.Holding());
    Util::Config::IniLockWait wait;
    wait.limit = std::chrono::milliseconds(30);
    CLogCapture log;
    result = SaveOverlaySettings(live, baseline, "scud", path, wait);
    EXPECT_TRUE(log->HasError("Another copy of Kestrel is using the settings file '" + path +
                              "'. Configuration will not be saved."));
    EXPECT_FALSE(log->Logged("Overlay: settings saved"));
  }
  EXPECT_EQ(result.outcome, Util::Config::IniSaveResult::EOutcome::Busy);
  EXPECT_EQ(result.file, path);
  EXPECT_EQ(ReadWholeFile(path), before);
  // Once the other copy is done, the same change is saved.
  EXPECT_THAT(Save(), HasSubstr("ShowStatsOsd = 1\r\n"));
}

// A settings folder that takes no writes, also behind a linked settings file: the result
// names the file the link leads to and the system's reason, and nothing claims a save.
TEST_F(SessionOverlaySaveTest, AFolderThatTakesNoWritesIsToldWithTheRealFileAndTheReason)
{
  // The link in a folder that takes writes, its file in one that does not.
  const CTempDir links;
  const std::string link = links.File("Kestrel.ini");
  std::filesystem::create_symlink(path, link);
  const std::filesystem::path readOnly = dir.Path();
  live.StoreAt("ShowStatsOsd", true);
  const std::optional<std::string> text = InReadOnlyFolder(readOnly, [&] {
    std::string out;
    for (const std::string& file : { path, link })
    {
      CLogCapture log;
      OverlaySettingsBaseline copy = baseline;
      const Util::Config::IniSaveResult result = SaveOverlaySettings(live, copy, "scud", file);
      out += std::string(result ? "saved" : "not saved") + " | " + result.file + " | " + result.reason + " | " +
             (copy.values == baseline.values ? "baseline kept" : "baseline moved") + " | " +
             (log->Logged("Overlay: settings saved") ? "claims a save" : "claims none") + "\n";
    }
    return out;
  });
  if (!text)
    GTEST_SKIP() << "this machine cannot make a folder read-only";
  const std::string real = std::filesystem::weakly_canonical(path).string();
  EXPECT_EQ(*text, "not saved | " + path + " | Read-only file system | baseline kept | claims none\n"
                   "not saved | " + real + " | Read-only file system | baseline kept | claims none\n");
}
