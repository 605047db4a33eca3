// Changing single settings of a hand-written settings file: the line that sets the name
// changes where it stands and nothing else of the file does; the reader then sees the new
// value for the root and the old ones for every game.

#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

  // A file, the settings written into it, and the text they must give.
  struct EditCase
  {
    const char* name;
    std::string text;
    std::vector<IniSetting> settings;
    std::string expected;
  };

  // Each case's edit gives its text, a second edit changes nothing, and the reader finds
  // every setting written where it was meant to go.
  template <size_t N>
  void ExpectEdits(const EditCase (&cases)[N])
  {
    for (const EditCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::string edited = EditIniText(c.text, c.settings);
      EXPECT_EQ(edited, c.expected);
      EXPECT_EQ(EditIniText(edited, c.settings), edited) << "a second edit changes nothing";
      for (const IniSetting& setting : c.settings)
      {
        if (!setting.name.empty())
        {
          EXPECT_EQ(ReadBack(edited, setting.section == "Global" ? setting.name : setting.section + "/" + setting.name),
                    setting.value);
        }
      }
    }
  }
}

TEST(IniFileEditTest, EachSettingChangesOnlyItsOwnLine)
{
  const EditCase cases[] = {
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
    { "aLineThatSaysTheValueStays",
      "[ Global ]\nDiv3OEngine = \"true\"  ; mine\n",
      { { "Div3OEngine", "true" } },
      "[ Global ]\nDiv3OEngine = \"true\"  ; mine\n" },
    { "aGameSectionsLineInPlace",
      "[ Global ]\nPostCRT = 0\n\n[ scud ]\nPostCRT = 2 ; curved\n\n[ daytona2 ]\nPostCRT = 2\n",
      { { "scud", "PostCRT", "1" } },
      "[ Global ]\nPostCRT = 0\n\n[ scud ]\nPostCRT = 1 ; curved\n\n[ daytona2 ]\nPostCRT = 2\n" },
    { "aNewKeyAtTheEndOfItsSection",
      "[ Global ]\nA = 0\n\n[ scud ]\nB = 1\n; the rest\n\n[ daytona2 ]\nB = 2\n",
      { { "scud", "C", "3" } },
      "[ Global ]\nA = 0\n\n[ scud ]\nB = 1\nC = 3\n; the rest\n\n[ daytona2 ]\nB = 2\n" },
    { "aNewSectionAtTheEnd",
      "; mine\n[ Global ]\nA = 0\n",
      { { "scud", "A", "1" } },
      "; mine\n[ Global ]\nA = 0\n\n[ scud ]\n\nA = 1\n" },
    { "aCommentTheValueWouldSwallowMovesAboveIt",
      "[ Global ]\n  Title = x   ; mine\nB = 1 ; theirs\n",
      { { "Title", "say \"hi" }, { "B", "\"2\"" } },
      "[ Global ]\n  ; mine\n  Title = \"say \"hi\"\nB = \"\"2\"\" ; theirs\n" },
    { "aSectionSharedWithTheRootIsNotChanged",
      "[ Global, scud ]\nA = 0\n",
      { { "scud", "A", "1" } },
      "[ Global, scud ]\nA = 0\n\n[ scud ]\n\nA = 1\n" },
  };
  ExpectEdits(cases);
}

// The reader stores a line by the node its name reaches from its sections, and refuses names
// no line could give back: the editor takes the lines alike, so that the line it changes is
// the reader's last word on the node and a refused line is no setting of any section.
TEST(IniFileEditTest, LinesCountForTheNodeTheReaderStoresThemIn)
{
  const EditCase cases[] = {
    { "aGameSettingNamedFromTheRootAfterItsSection",
      "[ scud ]\nPostCRT = 1\n[ Global ]\nscud/PostCRT = 2\n",
      { { "scud", "PostCRT", "5" } },
      "[ scud ]\nPostCRT = 1\n[ Global ]\nscud/PostCRT = 5\n" },
    { "aDeeperNameInItsSection",
      "[ scud ]\nDeep/Key = 1\n",
      { { "scud", "Deep/Key", "2" } },
      "[ scud ]\nDeep/Key = 2\n" },
    { "aRefusedNameIsNoSetting",
      "[ Global ]\nPostGain/ = 2\nA = 0\n",
      { { "PostGain", "3" } },
      "[ Global ]\nPostGain/ = 2\nA = 0\nPostGain = 3\n" },
    { "theSettingsOfARefusedSectionAreNoneOfTheRoots",
      "[ Global ]\nA = 0\n[ my=game ]\nB = 0\n",
      { { "B", "1" } },
      "[ Global ]\nA = 0\nB = 1\n[ my=game ]\nB = 0\n" },
    { "aRefusedSectionInAListSelectsTheOthers",
      "[ Global ]\nA = 0\n[ scud, my=game ]\nB = 0\n",
      { { "scud", "B", "1" } },
      "[ Global ]\nA = 0\n[ scud, my=game ]\nB = 1\n" },
    { "anEmptySectionIsAddedOnce",
      "A = 0\n",
      { { "mygame", "", "" } },
      "A = 0\n\n[ mygame ]\n" },
    { "anEmptySectionTheFileNamesStays",
      "A = 0\n[ scud, mygame ]\n",
      { { "mygame", "", "" } },
      "A = 0\n[ scud, mygame ]\n" },
    { "aSectionNamedLikeASetting",
      "[ Global ]\nCRTcolors = 1\n\n[ CRTcolors ]\nPostCRT = 2\n",
      { { "CRTcolors", "3" }, { "CRTcolors", "PostCRT", "2" } },
      "[ Global ]\nCRTcolors = 3\n\n[ CRTcolors ]\nPostCRT = 2\n" },
  };
  ExpectEdits(cases);
}

// A tree built in code may hold names no file can give back: every writer leaves them out,
// says so, and writes the rest.
TEST(IniFileEditTest, NamesNoFileCanHoldAreLeftOutByEveryWriter)
{
  Node tree("Global");
  tree.StoreAt("A", 1);
  tree.StoreAt("a b ", 2);
  tree.StoreAt("my=game/PostCRT", 3);
  tree.StoreAt("Global/PostCRT", 4);
  tree.StoreAt("scud/PostCRT", 5);
  tree.StoreAt("scud/x;y", 6);
  tree.AddPath("mygame").MarkSection();
  auto slash = std::make_shared<Node>("x/y");
  slash->Store(7);
  tree.LinkChild(slash);
  std::vector<IniSetting> settings;
  CLogCapture log;
  settings = Util::Config::IniSettingsOf(tree);
  std::vector<std::string> listed;
  for (const IniSetting& setting : settings)
    listed.push_back(setting.section + "|" + setting.name + "|" + setting.value);
  EXPECT_EQ(listed, (std::vector<std::string>{ "Global|A|1", "scud|PostCRT|5", "mygame||" }));
  EXPECT_EQ(log->errors,
            (std::vector<std::string>{
              "Setting 'a b ' cannot be written to a settings file: it begins or ends with a blank. It is left out.",
              "Setting 'x/y' cannot be written to a settings file: it holds '/'. It is left out.",
              "Section 'my=game' cannot be written to a settings file: it holds '='. Its settings are left out.",
              "Section 'Global' cannot be written to a settings file: it is the global section's name. Its settings are "
              "left out.",
              "Setting 'scud/x;y' cannot be written to a settings file: it holds ';'. It is left out." }));

  const std::string whole = Util::Config::ComposeIniText(tree, "");
  EXPECT_EQ(whole, "[ Global ]\r\n\r\nA = 1\r\n\r\n\r\n[ scud ]\r\n\r\nPostCRT = 5\r\n\r\n\r\n"
                   "[ mygame ]\r\n\r\n\r\n\r\n");
  EXPECT_EQ(EditIniText("", settings), "A = 1\n\n[ scud ]\n\nPostCRT = 5\n\n[ mygame ]\n");

  // The settings the in-game panel and the statistics key hand to the editor themselves.
  log->Clear();
  EXPECT_EQ(EditIniText("A = 0\n", { { "PostGain/", "2" }, { "my=game", "PostCRT", "1" }, { "scud", "Global/X", "3" },
                                     { "A", "1" } }),
            "A = 1\n");
  EXPECT_EQ(log->errors,
            (std::vector<std::string>{
              "Setting 'PostGain/' cannot be written to a settings file: it begins or ends with '/'. It is left out.",
              "Section 'my=game' cannot be written to a settings file: it holds '='. Its settings are left out.",
              "Setting 'scud/Global/X' cannot be written to a settings file: it begins with 'Global/'. It is left out." }));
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

// The reader takes a setting's name up to a NUL byte: the line it keeps for the name is the
// one the editor changes, so that the change is not lost behind it.
TEST(IniFileEditTest, ANameWithANulByteIsTheNameTheReaderKeeps)
{
  const std::string text = std::string("[ Global ]\nShowStatsOsd = 0\nShowStatsOsd") + '\0' + "junk = 0\nA = 1\n";
  const std::string edited = EditIniText(text, { { "ShowStatsOsd", "1" } });
  EXPECT_EQ(ReadBack(edited, "ShowStatsOsd"), "1");
  EXPECT_EQ(edited, std::string("[ Global ]\nShowStatsOsd = 0\nShowStatsOsd") + '\0' + "junk = 1\nA = 1\n");
}

// A header the program wrote gets the writer's reason and time and this program's title; the
// rest of the file stays, and a file of the player's own gets the stamp above its lines.
TEST(IniFileEditTest, TheHeaderTakesTheNewReasonAndTime)
{
  const std::string lines = ";; Updated from GUI.\n;; Written at: 2030-01-02 03:04:05\n";
  const std::string old = ";;\r\n;; Lumenforge Configuration File\r\n;; Default settings.\r\n;;\r\n\r\n\r\n;\r\n; mine\r\n"
                          "[ Global ]\r\nA = 0\r\n";
  EXPECT_EQ(EditIniText(old, { { "A", "1" } }, lines),
            ";;\r\n;; Kestrel Configuration File\r\n;; Updated from GUI.\r\n;; Written at: 2030-01-02 03:04:05\r\n;;\r\n"
            "\r\n\r\n;\r\n; mine\r\n[ Global ]\r\nA = 1\r\n");
  const std::string stamped = ";;\n;; Kestrel Configuration File\n;; Updated window size.\n;; Written at: 2029-01-01 00:00:00\n"
                              ";;\nA = 0\n";
  EXPECT_EQ(EditIniText(stamped, { { "A", "1" } }, lines),
            ";;\n;; Kestrel Configuration File\n;; Updated from GUI.\n;; Written at: 2030-01-02 03:04:05\n;;\nA = 1\n");
  const std::string own = ";; my very own settings\n;;\nA = 0\n";
  EXPECT_EQ(EditIniText(own, { { "A", "1" } }, lines), ";;\n;; Kestrel Configuration File\n;; Updated from GUI.\n"
                                                       ";; Written at: 2030-01-02 03:04:05\n;;\n\n"
                                                       ";; my very own settings\n;;\nA = 1\n");
}

// A save that changes no setting changes no byte: not the header's reason or time, not a
// file without a header, not a byte-order mark or the line ends.
TEST(IniFileEditTest, ASaveThatChangesNoSettingLeavesEveryByte)
{
  const std::string lines = ";; Updated from GUI.\n;; Written at: 2030-01-02 03:04:05\n";
  const std::string files[] = {
    ";;\n;; Kestrel Configuration File\n;; Updated window size.\n;; Written at: 2029-01-01 00:00:00\n;;\nA = 0\n",
    ";; my very own settings\r\n;;\r\nA = 0\r\n[ scud ]\r\nA = 1",
    std::string(kIniByteOrderMark) + "A = 0\n",
  };
  for (const std::string& file : files)
  {
    SCOPED_TRACE(file);
    EXPECT_EQ(EditIniText(file, {}, lines), file);
    EXPECT_EQ(EditIniText(file, { { "A", "0" } }, lines), file);
  }
}

// Every writer of the whole tree: a commented file goes through and is read back with the
// same values and the same comments; a new file is written whole.
TEST(IniFileEditTest, ATreeSavedIntoACommentedFileKeepsEveryComment)
{
  CTempDir dir;
  const std::string path = dir.File("Kestrel.ini");
  ASSERT_EQ(WriteDefaultSettingsFile(path), 0);
  WriteWholeFile(path, ReadWholeFile(path) + "; my note\r\nMyFrontEndKey = 42 ; for my front end\r\n\r\n; Scud\r\n"
                                             "[ scud ]\r\nWideScreen = 1 ; wide\r\n");
  const std::string before = ReadWholeFile(path);
  Node tree("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(tree, path));
  tree.StoreAt("CRTcolors", 4);
  tree.StoreAt("NewKey", "x");
  tree.StoreAt("scud/PostCRT", 1);
  tree.StoreAt("daytona2/SoundVolume", 50);
  {
    CLogCapture log;
    ASSERT_TRUE(Util::Config::SaveIniChanges(path, tree, "Updated from GUI."));
  }
  const std::string after = ReadWholeFile(path);
  std::vector<std::string> oldComments, newComments;
  for (const std::string& line : SplitLines(before))
    if (!line.empty() && line[0] == ';' && line.find("Default settings.") == std::string::npos)
      oldComments.push_back(line);
  for (const std::string& line : SplitLines(after))
    if (!line.empty() && line[0] == ';' && line.find("Updated from GUI.") == std::string::npos &&
        line.find("Written at") == std::string::npos)
      newComments.push_back(line);
  ASSERT_EQ(oldComments.size(), newComments.size());
  for (size_t i = 0; i < oldComments.size(); i++)
  {
    if (i != 1)  // the title line
    {
      EXPECT_EQ(oldComments[i], newComments[i]);
    }
  }
  EXPECT_NE(after.find("MyFrontEndKey = 42 ; for my front end\r\n"), std::string::npos);
  EXPECT_NE(after.find("WideScreen = 1 ; wide\r\nPostCRT = 1\r\n"), std::string::npos);

  Node reread("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(reread, path));
  for (const Util::Config::IniSetting& setting : Util::Config::IniSettingsOf(tree))
  {
    const std::string key = setting.section == "Global" ? setting.name : setting.section + "/" + setting.name;
    EXPECT_EQ(reread.At(key).ReadAsOr<std::string>("<none>"), setting.value) << key;
  }
  EXPECT_EQ(Util::Config::IniSettingsOf(reread).size(), Util::Config::IniSettingsOf(tree).size());

  // "Save as" to a file that does not exist yet: the whole tree, in the writer's layout.
  const std::string copy = dir.File("Copy.ini");
  {
    CLogCapture log;
    ASSERT_TRUE(Util::Config::SaveIniChanges(copy, tree, "Updated from GUI."));
  }
  Node copied("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(copied, copy));
  EXPECT_EQ(Util::Config::IniSettingsOf(copied).size(), Util::Config::IniSettingsOf(tree).size());
  EXPECT_EQ(ReadWholeFile(copy).find(";;\r\n;; Kestrel Configuration File\r\n;; Updated from GUI.\r\n"), 0u);
}

// A byte-order mark stays the first thing of the file: the setting of the first line is
// edited where it stands, and a header goes after the mark (in place of the program's own).
TEST(IniFileEditTest, AByteOrderMarkStaysFirst)
{
  const std::string mark = "\xEF\xBB\xBF";
  const std::string lines = ";; Updated from GUI.\n;; Written at: 2030-01-02 03:04:05\n";
  struct Case
  {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
    { "ownFile", mark + "ShowStatsOsd = 0\r\nA = 1\r\n",
      mark + ";;\r\n;; Kestrel Configuration File\r\n;; Updated from GUI.\r\n;; Written at: 2030-01-02 03:04:05\r\n"
             ";;\r\n\r\nShowStatsOsd = 1\r\nA = 1\r\n" },
    { "programHeader",
      mark + ";;\n;; Kestrel Configuration File\n;; Updated window size.\n;; Written at: 2029-01-01 00:00:00\n;;\n"
             "ShowStatsOsd = 0\n",
      mark + ";;\n;; Kestrel Configuration File\n;; Updated from GUI.\n;; Written at: 2030-01-02 03:04:05\n;;\n"
             "ShowStatsOsd = 1\n" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string edited = EditIniText(c.text, { { "ShowStatsOsd", "1" } }, lines);
    EXPECT_EQ(edited, c.expected);
    EXPECT_EQ(ReadBack(edited, "ShowStatsOsd"), "1");
  }
}

// Two copies of the program on one settings file, each saving a key of its own many times
// at once: no save of one undoes a change of the other (each copy finds its own last value
// in the file before every save), none fails, and every other line stays.
TEST(IniFileEditTest, TwoProcessesEditingOneFileKeepEachOthersChanges)
{
  CTempDir dir;
  const std::string path = dir.File("Kestrel.ini");
  ASSERT_EQ(WriteDefaultSettingsFile(path), 0);
  WriteWholeFile(path, ReadWholeFile(path) + "; mine\r\nFirstCopyKey = -1\r\nSecondCopyKey = -1 ; keep\r\n"
                                             "\r\n[ scud ]\r\nWideScreen = 1\r\n");
  const std::vector<std::string> before = SplitLines(ReadWholeFile(path));
  constexpr int kRounds = 150;
  const char* const keys[] = { "FirstCopyKey", "SecondCopyKey" };
  int startPipe[2];
  ASSERT_EQ(pipe(startPipe), 0);
  pid_t children[2];
  for (int copy = 0; copy < 2; copy++)
  {
    children[copy] = fork();
    ASSERT_GE(children[copy], 0);
    if (children[copy] == 0)
    {
      // Both copies start once the test lets them go (their pipe's writing end closes).
      close(startPipe[1]);
      char byte;
      while (read(startPipe[0], &byte, 1) > 0)
      {
      }
      if (!std::freopen("/dev/null", "w", stdout))
        _exit(3);
      int faults = 0;
      for (int round = 0; round < kRounds; round++)
      {
        Node root("Global");
        if (Util::Config::LoadIniFile(root, path) ||
            root.At(keys[copy]).ReadAsOr<std::string>("") != std::to_string(round - 1))
          faults++;
        // Each waits for the other as long as a busy machine may make it (not the few
        // seconds a player's save waits).
        Util::Config::IniLockWait wait;
        wait.limit = kEventWait;
        if (!Util::Config::EditIniFile(path, { { keys[copy], std::to_string(round) } }, "", wait))
          faults++;
      }
      _exit(faults == 0 ? 0 : 1);
    }
  }
  close(startPipe[0]);
  close(startPipe[1]);
  for (int copy = 0; copy < 2; copy++)
  {
    int status = 0;
    ASSERT_EQ(waitpid(children[copy], &status, 0), children[copy]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << keys[copy] << " lost a change or failed to save";
  }
  const std::string after = ReadWholeFile(path);
  EXPECT_EQ(ReadBack(after, "FirstCopyKey"), std::to_string(kRounds - 1));
  EXPECT_EQ(ReadBack(after, "SecondCopyKey"), std::to_string(kRounds - 1));
  const std::vector<std::string> lines = SplitLines(after);
  ASSERT_EQ(lines.size(), before.size());
  for (size_t i = 0; i < lines.size(); i++)
  {
    if (before[i].rfind("FirstCopyKey", 0) == 0)
      EXPECT_EQ(lines[i], "FirstCopyKey = " + std::to_string(kRounds - 1) + "\r");
    else if (before[i].rfind("SecondCopyKey", 0) == 0)
      EXPECT_EQ(lines[i], "SecondCopyKey = " + std::to_string(kRounds - 1) + " ; keep\r");
    else
      EXPECT_EQ(lines[i], before[i]) << "line " << i + 1;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{ "Kestrel.ini" });
}
