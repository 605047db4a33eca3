/*
 * Tests how the settings file is read into a Node tree rooted at "Global", which line-numbered
 * messages that reading logs, the header text, and how a tree is written and read back, including
 * writes that fail. The fixture writes the given text into a fresh temporary folder, loads it into
 * its own root with LoadIniFile, and keeps the load's return value in failed, which the tests
 * treat as true only when the file could not be opened or read. Each test then checks the values
 * through At or Find and compares the captured messages exactly.
 */
#include "Core/IniFile.h"
#include "Support/FileSizeLimit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

using Util::Config::Node;

// One root is kept for the whole test, so a second Load in the same test loads into the tree the
// first one filled, and the load replaces that tree.
class IniFileTest : public ::testing::Test
{
protected:
  // Loads the text as a settings file and returns the messages it logged.
  std::vector<std::string> Load(const std::string& text)
  {
    WriteWholeFile(path, text);
    // The capture starts after the file is written, so only messages from the load itself are
    // returned, and only the errors, not the infos.
    CLogCapture log;
    failed = Util::Config::LoadIniFile(root, path);
    return log->errors;
  }

  // Values are compared as the stored text, so a bool stored as true and written as 1 reads here
  // as "1".
  std::string At(const std::string& key) { return root.Require(key).ReadAs<std::string>(); }

  CTempDir dir;
  std::string path = dir.File("Kestrel.ini");
  Node root{ "Global" };
  bool failed = false;
};

TEST_F(IniFileTest, CommentsQuotesAndBlanks)
{
  // Traced: an unquoted ';' starts a comment, so Bare gives "a". Only a pair of quotes around the
  // value is stripped: Inner gives x"y, and OpenQuote, which has one quote, keeps it.
  auto errors = Load("  Volume = 50 ; loud\r\n"
                     "Quoted = \"a;b\"\n"
                     "Bare = a;b\n"
                     "Inner = \"x\"y\"\n"
                     "OpenQuote = \"abc\n"
                     "Empty = \"\"\n"
                     "Spaced =    padded value   \n"
                     "Unquoted = say \"hi\"\n"
                     "Written = \"say \"hi\"\"\n"
                     "Last = no line end");
  EXPECT_FALSE(failed);
  EXPECT_EQ("50", At("Volume"));
  EXPECT_EQ("a;b", At("Quoted"));
  EXPECT_EQ("a", At("Bare"));
  EXPECT_EQ("x\"y", At("Inner"));
  EXPECT_EQ("\"abc", At("OpenQuote"));
  EXPECT_EQ("", At("Empty"));
  EXPECT_EQ("padded value", At("Spaced"));
  EXPECT_EQ("say \"hi\"", At("Unquoted"));
  EXPECT_EQ("say \"hi\"", At("Written"));
  EXPECT_EQ("no line end", At("Last"));
  // Quotes a writer would not have written so are flagged; a value between the quotes the
  // writers give it (lines 4 and 9) is taken without a word, whatever quotes it holds.
  std::vector<std::string> expected = {
    path + ":5: Warning: Extraneous quotes present on line.",
    path + ":8: Warning: Extraneous quotes present on line.",
  };
  EXPECT_EQ(expected, errors);
}

TEST_F(IniFileTest, TheFourLineNumberedMessages)
{
  auto errors = Load("; comment\n"
                     "= 5\n"
                     "Volume\n"
                     "[\n"
                     "Good = 1\n");
  EXPECT_FALSE(failed) << "syntax errors do not fail the load";
  std::vector<std::string> expected = {
    path + ":2: Syntax error. Setting name missing before '='.",
    path + ":3: Syntax error. No '=' found.",
    path + ":4: Syntax error. No '=' found.",
  };
  EXPECT_EQ(expected, errors);
  EXPECT_EQ("1", At("Good"));
  // A line without '=' stores nothing, so its name does not appear in the tree.
  EXPECT_EQ(nullptr, root.Find("Volume"));

  // The fourth: a read error part way, here from reading a folder.
  std::string folder = dir.File("folder.ini");
  std::filesystem::create_directory(folder);
  CLogCapture log;
  // The same root is reused here, and a read error makes the load return true.
  EXPECT_TRUE(Util::Config::LoadIniFile(root, folder));
  EXPECT_EQ(std::vector<std::string>{ folder + ":1: File read error. Configuration will be incomplete." }, log->errors);
}

TEST_F(IniFileTest, SectionListsStoreIntoEverySectionAndReportOnce)
{
  // The header lists scud twice but creates only one node. "[ global ]" differs from Global in
  // case and is a section of its own. "[]" returns to the global settings, so B has no section.
  // The second MusicVolume (8) overrides the first.
  auto errors = Load("[ scud, Global, scud ]\n"
                     "SoundVolume = 50\n"
                     "broken line\n"
                     "[ global ]\n"
                     "A = 1\n"
                     "[]\n"
                     "B = 2\n"
                     "[ Global ]\n"
                     "C = 3\n"
                     "[ scud ]\n"
                     "MusicVolume = 7\n"
                     "MusicVolume = 8\n");
  EXPECT_EQ(std::vector<std::string>{ path + ":3: Syntax error. No '=' found." }, errors);
  EXPECT_EQ("50", At("SoundVolume"));
  EXPECT_EQ("50", At("scud/SoundVolume"));
  EXPECT_TRUE(root.Require("scud").IsSection());
  EXPECT_FALSE(root.Require("scud").HasValue()) << "a section's value would be the global setting of its name";
  EXPECT_EQ("1", At("global/A"));
  EXPECT_EQ(nullptr, root.Find("A"));
  EXPECT_EQ("2", At("B"));
  EXPECT_EQ("3", At("C"));
  EXPECT_EQ("8", At("scud/MusicVolume"));
  int scudNodes = 0;
  // Counts the direct children named scud, to show that the second "[ scud ]" header added to the
  // existing node.
  for (const Node& child : root)
    scudNodes += child.Key() == "scud";
  EXPECT_EQ(1, scudNodes) << "a repeated section header continues the same node";
}

TEST_F(IniFileTest, LoadReplacesTheTreeAndMissingFileLeavesIt)
{
  root.StoreAt("Old", 1);
  // Loading an empty file clears the "Old" setting but keeps the root's key.
  EXPECT_TRUE(Load("").empty());
  EXPECT_FALSE(failed);
  EXPECT_EQ("Global", root.Key());
  EXPECT_FALSE(root.HasChildren());

  root.StoreAt("Kept", 1);
  CLogCapture log;
  std::string missing = dir.File("missing.ini");
  // A missing file returns true and leaves the tree as it was, so "Kept" survives.
  EXPECT_TRUE(Util::Config::LoadIniFile(root, missing));
  EXPECT_EQ(std::vector<std::string>{ "Unable to open '" + missing + "'. Configuration will not be loaded." },
            log->errors);
  EXPECT_EQ(1, root.Require("Kept").ReadAs<int>());
}

TEST_F(IniFileTest, HeaderTexts)
{
  std::string header = MakeIniHeader("Default settings.");
  EXPECT_EQ(0u, header.find(";;\n;; Kestrel Configuration File\n;; Default settings.\n;;\n\n\n;\n; Quick Overview\n"));
  EXPECT_EQ(std::string::npos, header.find("Written at"));
  EXPECT_NE(std::string::npos, header.find(";       ; Scud Race\n;       [ scudau ]\n"));
  // What the file takes, as the reader and the merge take it.
  EXPECT_EQ(std::string::npos, header.find("Lumenforge"));
  EXPECT_EQ(std::string::npos, header.find("Numbers must be integers"));
  EXPECT_NE(std::string::npos, header.find("; All settings are case sensitive.  Values are whole numbers (hexadecimal\n"
                                           "; after 0x), decimals such as 60.000, true or false (also on/off, yes/no, 1/0)\n"
                                           "; or text, put between double quotes when it holds a ';'.  Unknown names are\n"
                                           "; ignored; Kestrel.log names every value that was out of range and replaced.\n"));
  // 4 title lines plus 2 empty lines plus the 23-line block gives 29 newlines.
  EXPECT_EQ(29, std::count(header.begin(), header.end(), '\n')) << "4 lines, 2 empty ones and the 23-line block";
  // rfind finds the last "\n;\n". It equals size minus 3 only if those three characters are the
  // last in the header; for example, a 100-character header needs a match at 97.
  EXPECT_EQ(header.size() - 3, header.rfind("\n;\n") + 0) << "the block ends with a lone ';'";

  std::string stamped = ComposeIniHeader("Updated from GUI.");
  ASSERT_EQ(0u, stamped.find(";;\n;; Kestrel Configuration File\n;; Updated from GUI.\n;; Written at: "));
  size_t time = stamped.find(";; Written at: ") + 15;
  std::string when = stamped.substr(time, stamped.find('\n', time) - time);
  // The stamp is 19 characters, with '-' at index 4 and ':' at index 13, matching a year-month-day
  // hours:minutes:seconds layout.
  EXPECT_EQ(19u, when.size()) << when;
  EXPECT_EQ('-', when[4]);
  EXPECT_EQ(':', when[13]);
  // From the closing ";;" line onward, the stamped and unstamped headers are identical, so the
  // "Written at" line is the only difference.
  EXPECT_EQ(stamped.substr(stamped.find(";;\n\n\n")), header.substr(header.find(";;\n\n\n")));
}

TEST_F(IniFileTest, WriteThenReadBack)
{
  Node tree("Global");
  tree.StoreAt("Text", "  padded ");
  tree.StoreAt("Semi", "a;b");
  tree.StoreAt("Flag", true);
  tree.StoreAt("Rate", 57.524158f);
  tree.StoreAt("Count", -3);
  // NoValue has neither a value nor a section mark, so the writer leaves it out and it is absent
  // after reading back.
  tree.AddPath("NoValue");
  tree.AddPath("scud").MarkSection();
  tree.StoreAt("scud/SoundVolume", 65u);
  tree.StoreAt("scud/Deep/Key", 1);
  tree.AddPath("Empty").MarkSection();  // a section without settings, as the reader makes it
  tree.StoreAt("PostCRT", 2);
  // PostCRT is written twice: as "PostCRT = 2" among the global settings, and as its own section
  // holding A.
  tree.StoreAt("PostCRT/A", 1);  // a section named like a global setting
  {
    CLogCapture log;
    testing::internal::CaptureStdout();
    // A successful write prints one line to stdout and logs the same text as an info, with no
    // errors.
    Util::Config::SaveIniFile(path, tree, MakeIniHeader("Updated from GUI."));
    EXPECT_EQ("Configuration successfully saved to '" + path + "'.\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::vector<std::string>{ "Configuration successfully saved to '" + path + "'." }, log->infos);
    EXPECT_TRUE(log->errors.empty());
  }
  std::string bytes = ReadWholeFile(path);
  // The header is built with "\n" but written with CRLF line ends, so it is converted before the
  // comparison.
  std::string header = ToCrLf(MakeIniHeader("Updated from GUI."));
  ASSERT_EQ(0u, bytes.find(header));
  // Global settings come first in insertion order, then each section. Text with edge blanks or a
  // ';' is quoted, true becomes 1, 57.524158 becomes 57.5242, and a nested path under scud keeps
  // its '/'.
  EXPECT_EQ(header + "\r\n\r\n"
                     "[ Global ]\r\n\r\n"
                     "Text = \"  padded \"\r\n"
                     "Semi = \"a;b\"\r\n"
                     "Flag = 1\r\n"
                     "Rate = 57.5242\r\n"
                     "Count = -3\r\n"
                     "PostCRT = 2\r\n"
                     "\r\n\r\n"
                     "[ scud ]\r\n\r\n"
                     "SoundVolume = 65\r\n"
                     "Deep/Key = 1\r\n"
                     "\r\n\r\n"
                     "[ Empty ]\r\n\r\n"
                     "\r\n\r\n"
                     "[ PostCRT ]\r\n\r\n"
                     "A = 1\r\n"
                     "\r\n\r\n",
            bytes);

  // The writer's own output loads back with no messages.
  EXPECT_TRUE(Load(bytes).empty());
  EXPECT_EQ("  padded ", At("Text"));
  EXPECT_EQ("a;b", At("Semi"));
  EXPECT_EQ("1", At("Flag"));
  EXPECT_TRUE(root.Require("Flag").ReadAs<bool>());
  // The written precision is what comes back, so the comparison uses 57.5242 rather than the value
  // that was stored.
  EXPECT_FLOAT_EQ(57.5242f, root.Require("Rate").ReadAs<float>());
  EXPECT_EQ(-3, root.Require("Count").ReadAs<int>());
  EXPECT_EQ("65", At("scud/SoundVolume"));
  EXPECT_EQ("1", At("scud/Deep/Key"));
  EXPECT_EQ(nullptr, root.Find("NoValue"));
  EXPECT_TRUE(root.Require("Empty").IsSection());
  EXPECT_FALSE(root.Require("Empty").HasValue());
  EXPECT_EQ("2", At("PostCRT"));
  EXPECT_EQ("1", At("PostCRT/A"));
}

TEST_F(IniFileTest, UnwritableTargetIsReportedWithoutSuccess)
{
  // The parent folder does not exist, so the write fails and the message carries the system's
  // reason. Nothing is printed and no info is logged.
  std::string target = dir.File("no-such-folder/Kestrel.ini");
  CLogCapture log;
  testing::internal::CaptureStdout();
  Util::Config::SaveIniFile(target, root, "");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::vector<std::string>{ "Unable to write to '" + target +
                                      "': No such file or directory. Configuration will not be saved." },
            log->errors);
  EXPECT_TRUE(log->infos.empty());
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileIntact)
{
  std::string old = "[ Global ]\r\n\r\nKeep = 1\r\n";
  WriteWholeFile(path, old);
  Node big("Global");
  // An 8192-byte value cannot fit under the 1024-byte limit set below, so the write fails with
  // "File too large".
  big.StoreAt("Huge", std::string(8192, 'x'));
  std::vector<std::string> errors, infos;
  testing::internal::CaptureStdout();
  {
    // The limit and the log capture end with this block, before the file and folder are examined.
    const CFileSizeLimit limit(1024);
    CLogCapture log;
    Util::Config::SaveIniFile(path, big, "");
    errors = log->errors;
    infos = log->infos;
  }
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::vector<std::string>{ "Unable to write to '" + path + "': File too large. Configuration will not be saved." },
            errors);
  EXPECT_TRUE(infos.empty());
  EXPECT_EQ("", printed);
  // The old contents survive byte for byte.
  EXPECT_EQ(old, ReadWholeFile(path));
  int entries = 0;
  // Counting the folder's entries shows that only Kestrel.ini remains after the failed write.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    entries++;
  EXPECT_EQ(1, entries) << "no temporary file is left behind";
}

// An editor that writes a UTF-8 byte-order mark puts it before the first line: the first
// setting (or section) is read as it stands, without a message.
TEST_F(IniFileTest, AByteOrderMarkIsNoPartOfTheFirstLine)
{
  EXPECT_TRUE(Load("\xEF\xBB\xBFShowStatsOsd = 1\r\nA = 2\r\n").empty());
  EXPECT_FALSE(failed);
  EXPECT_EQ("1", At("ShowStatsOsd"));
  EXPECT_EQ("2", At("A"));
  // The marker is not part of the first name, so no key starting with the marker's bytes exists.
  EXPECT_EQ(nullptr, root.Find("\xEF\xBB\xBFShowStatsOsd"));

  // A marker before a section header works the same way: A goes into scud, not into the global
  // settings.
  EXPECT_TRUE(Load("\xEF\xBB\xBF[ scud ]\nA = 3\n").empty());
  EXPECT_EQ("3", At("scud/A"));
  EXPECT_EQ(nullptr, root.Find("A"));
}

// Names that no line of the file could give back as themselves: each is reported once with
// the file and line, its line makes no node, and the settings under such a section are left
// out with it rather than taken for those of another section.
TEST_F(IniFileTest, NamesTheFileCannotHoldAreReportedOnceAndMakeNoNode)
{
  auto errors = Load("[ Global ]\n"
                     "PostGain/ = 2\n"
                     "/PostGain = 3\n"
                     "a//b = 4\n"
                     "[x = 5\n"
                     "a\";\"b = 6\n"
                     "Global/x = 7\n"
                     "a /b = 8\n"
                     "[ my=game, scud ]\n"
                     "A = 1\n"
                     "[ x/y ]\n"
                     "B = 2\n"
                     "[ a]b ]\n"
                     "C = 3\n"
                     "[ Global, scud ]\n"
                     "PostGain/ = 9\n"
                     "Good/Name = 10\n");
  EXPECT_FALSE(failed) << "names that cannot be used do not fail the load";
  // These two endings tell a bad setting line apart from a bad section header.
  const std::string setting = "The line is ignored and kept as it is.";
  const std::string section = "Its settings are ignored and its lines kept as they are.";
  std::vector<std::string> expected = {
    path + ":2: Setting name 'PostGain/' cannot be used: it begins or ends with '/'. " + setting,
    path + ":3: Setting name '/PostGain' cannot be used: it begins or ends with '/'. " + setting,
    path + ":4: Setting name 'a//b' cannot be used: it has an empty part between two '/'. " + setting,
    path + ":5: Setting name '[x' cannot be used: it holds '['. " + setting,
    path + ":6: Setting name 'a\";\"b' cannot be used: it holds '\"'. " + setting,
    path + ":7: Setting name 'Global/x' cannot be used: it begins with 'Global/'. " + setting,
    path + ":8: Setting name 'a /b' cannot be used: a part of it begins or ends with a blank. " + setting,
    path + ":9: Section name 'my=game' cannot be used: it holds '='. " + section,
    path + ":11: Section name 'x/y' cannot be used: it holds '/'. " + section,
    path + ":13: Section name 'a]b' cannot be used: it holds ']'. " + section,
    path + ":16: Setting name 'PostGain/' cannot be used: it begins or ends with '/'. " + setting,
  };
  EXPECT_EQ(expected, errors);
  // Bad names create no node, not even a shortened or split version of the name, and B and C,
  // which sit under rejected sections, are not taken as global settings.
  for (const char* absent : { "PostGain", "a", "[x", "Global", "my=game", "my", "x", "a]b", "B", "C" })
    EXPECT_EQ(nullptr, root.Find(absent)) << absent;
  // A rejected name in a section list drops only that name: "[ my=game, scud ]" still stores A
  // into scud.
  EXPECT_EQ("1", At("scud/A"));
  EXPECT_EQ(nullptr, root.Find("A"));
  EXPECT_EQ(nullptr, root.Find("scud/PostGain"));
  EXPECT_EQ("10", At("Good/Name"));
  // A name with an inner '/' is valid and is stored in both listed sections.
  EXPECT_EQ("10", At("scud/Good/Name"));
}
