// The in-game panel's settings written back to the player's settings file: a change in game
// touches that key's line only; comments, unknown lines and the order stay.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "Session/SessionOverlay.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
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

  class SessionOverlaySaveTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_EQ(WriteDefaultSettingsFile(path), 0);
      // A line of the player's own that the program does not know.
      WriteWholeFile(path, ReadWholeFile(path) + "; my own note\r\nMyFrontEndKey = 42\r\n");
      Node file("Global");
      ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
      Util::Config::CombineSections(live, BuildDefaultSettings(), file);
    }

    std::string Save()
    {
      CLogCapture log;
      SaveOverlaySettings(live, path);
      EXPECT_TRUE(log->errors.empty());
      return ReadWholeFile(path);
    }

    CTempDir dir;
    std::string path = dir.File("Kestrel.ini");
    Node live{ "Global" };
  };
}

TEST_F(SessionOverlaySaveTest, TheStatisticsKeyAddsOrChangesItsOwnLineOnly)
{
  const std::string first = ReadWholeFile(path);
  live.StoreAt("ShowStatsOsd", true);
  const std::string shown = Save();
  EXPECT_THAT(shown, Not(HasSubstr("Updated from the in-game settings panel")));
  EXPECT_EQ(AddedLines(Lines(first), Lines(shown)), std::vector<std::string>{ "ShowStatsOsd = 1\r" });
  EXPECT_EQ(Comments(Lines(shown)), Comments(Lines(first)));

  // Toggled off again: the same line changes where it stands.
  live.StoreAt("ShowStatsOsd", false);
  const std::string hidden = Save();
  const std::vector<std::string> shownLines = Lines(shown);
  const std::vector<std::string> hiddenLines = Lines(hidden);
  ASSERT_EQ(hiddenLines.size(), shownLines.size());
  for (size_t i = 0; i < shownLines.size(); i++)
  {
    if (shownLines[i] == "ShowStatsOsd = 1\r")
      EXPECT_EQ(hiddenLines[i], "ShowStatsOsd = 0\r");
    else
      EXPECT_EQ(hiddenLines[i], shownLines[i]);
  }

  Node reread("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(reread, path));
  EXPECT_EQ(reread.At("ShowStatsOsd").ReadAs<std::string>(), "0");
  EXPECT_EQ(reread.At("MyFrontEndKey").ReadAs<std::string>(), "42");
}

TEST_F(SessionOverlaySaveTest, ThePanelsApplyChangesTheKeysItChanged)
{
  const std::string first = ReadWholeFile(path);
  live.StoreAt("CRTcolors", 4);
  const std::string applied = Save();
  std::vector<std::string> changed;
  const std::vector<std::string> before = Lines(first);
  const std::vector<std::string> after = Lines(applied);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++)
    if (before[i] != after[i])
      changed.push_back(after[i]);
  EXPECT_EQ(changed, std::vector<std::string>{ "CRTcolors = 4\r" });
}
