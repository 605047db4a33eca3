// Changing single settings of a hand-written settings file: the line that sets the name
// changes where it stands and nothing else of the file does; the reader then sees the new
// value for the root and the old ones for every game.

#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using Util::Config::EditIniText;
using Util::Config::IniSetting;
using Util::Config::Node;

namespace
{
  std::vector<std::string> SplitLines(const std::string& text)
  {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
  }

  // What the reader makes of the text: the root's value of the name, or the section's.
  std::string ReadBack(const std::string& text, const std::string& path)
  {
    CTempDir dir;
    const std::string file = dir.File("Kestrel.ini");
    WriteWholeFile(file, text);
    Node root("Global");
    CLogCapture quiet;
    EXPECT_FALSE(Util::Config::LoadIniFile(root, file));
    const Node* node = root.Find(path);
    return node && node->HasValue() ? node->ReadAs<std::string>() : "<none>";
  }
}

TEST(IniFileEditTest, EachSettingChangesOnlyItsOwnLine)
{
  struct Case
  {
    const char* name;
    std::string text;
    std::vector<IniSetting> settings;
    std::string expected;
  };
  const Case cases[] = {
    { "inPlaceWithCommentsAndSpacing",
      "; my notes\r\n[ Global ]\r\n\r\nShowStatsOsd    = 0   ; off for now\r\nUnknownThing = 7\r\n",
      { { "ShowStatsOsd", "1" } },
      "; my notes\r\n[ Global ]\r\n\r\nShowStatsOsd    = 1   ; off for now\r\nUnknownThing = 7\r\n" },
    { "quotedStaysQuoted",
      "[ Global ]\nROMPath = \"/roms\"\n",
      { { "ROMPath", "/home/me/My Roms" } },
      "[ Global ]\nROMPath = \"/home/me/My Roms\"\n" },
    { "aValueWithASemicolonIsQuoted",
      "[ Global ]\nOutputs=none\n",
      { { "Outputs", "a;b" } },
      "[ Global ]\nOutputs= \"a;b\"\n" },
    { "theLastLineOfTheRootWins",
      "[ Global ]\nPostCRT = 0\nPostCRT = 0\n[ scud ]\nPostCRT = 1\n",
      { { "PostCRT", "1" } },
      "[ Global ]\nPostCRT = 0\nPostCRT = 1\n[ scud ]\nPostCRT = 1\n" },
    { "aNewNameFollowsTheRootsLastSetting",
      ";; header\n\n[ Global ]\n\nA = 1\nB = 2\n\n\n[ scud ]\n\nC = 3\n",
      { { "ShowStatsOsd", "1" } },
      ";; header\n\n[ Global ]\n\nA = 1\nB = 2\nShowStatsOsd = 1\n\n\n[ scud ]\n\nC = 3\n" },
    { "anEmptyRootBlockTakesItUnderItsSectionLine",
      "[ scud ]\nC = 3\n[ Global ]\n; nothing yet\n",
      { { "A", "1" } },
      "[ scud ]\nC = 3\n[ Global ]\nA = 1\n; nothing yet\n" },
    { "aFileOfGamesOnlyGetsARootBlockAtTheEnd",
      "[ scud ]\nC = 3",
      { { "A", "1" } },
      "[ scud ]\nC = 3\n\n[ Global ]\n\nA = 1\n" },
    { "aSharedSectionIsNotChanged",
      "[ Global ]\nA = 0\n[ Global, scud ]\nA = 5\n",
      { { "A", "1" } },
      "[ Global ]\nA = 0\n[ Global, scud ]\nA = 5\n\n[ Global ]\n\nA = 1\n" },
    { "anEmptyFile", "", { { "A", "1" } }, "A = 1\n" },
    { "twoSettings",
      "A = 0\nB = 0\n",
      { { "B", "2" }, { "A", "1" } },
      "A = 1\nB = 2\n" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string edited = EditIniText(c.text, c.settings);
    EXPECT_EQ(edited, c.expected);
    for (const IniSetting& setting : c.settings)
      EXPECT_EQ(ReadBack(edited, setting.first), setting.second);
  }
}

TEST(IniFileEditTest, GamesKeepTheirOwnValues)
{
  const std::string text = "[ Global ]\nA = 0\n[ Global, scud ]\nA = 5\n[ daytona2 ]\nA = 7\n";
  const std::string edited = EditIniText(text, { { "A", "1" } });
  EXPECT_EQ(ReadBack(edited, "A"), "1");
  EXPECT_EQ(ReadBack(edited, "scud/A"), "5");
  EXPECT_EQ(ReadBack(edited, "daytona2/A"), "7");
}

// The first settings file, changed by one key: every other line stays byte for byte.
TEST(IniFileEditTest, TheDefaultFileKeepsEveryCommentAndLine)
{
  CTempDir dir;
  const std::string path = dir.File("Kestrel.ini");
  ASSERT_EQ(WriteDefaultSettingsFile(path), 0);
  const std::string before = ReadWholeFile(path);
  ASSERT_TRUE(Util::Config::EditIniFile(path, { { "CRTcolors", "3" } }));
  const std::string after = ReadWholeFile(path);
  const std::vector<std::string> oldLines = SplitLines(before);
  const std::vector<std::string> newLines = SplitLines(after);
  ASSERT_EQ(oldLines.size(), newLines.size());
  std::vector<std::string> changed;
  for (size_t i = 0; i < oldLines.size(); i++)
    if (oldLines[i] != newLines[i])
      changed.push_back(oldLines[i] + " -> " + newLines[i]);
  EXPECT_EQ(changed, std::vector<std::string>{ "CRTcolors = 0\r -> CRTcolors = 3\r" });
  EXPECT_EQ(after.find('\n'), after.find("\r\n") + 1) << "CR LF line ends stay";
  EXPECT_EQ(ReadBack(after, "CRTcolors"), "3");
}

TEST(IniFileEditTest, AMissingFileIsReportedAndNotCreated)
{
  CTempDir dir;
  CLogCapture log;
  EXPECT_FALSE(Util::Config::EditIniFile(dir.File("none.ini"), { { "A", "1" } }));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
  EXPECT_EQ(log->errors.size(), 1u);
}
