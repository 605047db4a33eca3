// Values through every writer of the settings file: what any writer writes reads back as
// the value it was given, a value no line can give back is left out by every writer, and a
// save that changes nothing leaves the file itself in place.

#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Util::Config::IniSaveResult;
using Util::Config::Node;

namespace
{
  // The value the reader finds at the path, or "<none>"; "<flagged>" when the reader said
  // anything of a file the writers wrote.
  std::string ReadBack(const std::string& file, const std::string& path)
  {
    Node root("Global");
    CLogCapture log;
    if (Util::Config::LoadIniFile(root, file))
      return "<unreadable>";
    if (!log->errors.empty())
      return "<flagged: " + log->errors.front() + ">";
    const Node* node = root.Find(path);
    return node && node->HasValue() ? node->ReadAs<std::string>() : "<none>";
  }

  // A tree holding the value both as a global setting and as one of the game scud.
  Node TreeWith(const std::string& value)
  {
    Node tree("Global");
    tree.StoreAt("A", 1);
    tree.StoreAt("Value", value);
    tree.StoreAt("scud/Value", value);
    return tree;
  }

  // One writer: writes the value as "Value" and "scud/Value" into the file at the path, which
  // it may find holding other lines first.
  struct Writer
  {
    const char* name;
    std::function<IniSaveResult(const std::string& path, const std::string& value)> write;
    std::vector<std::string> kept;  // lines and comments of the file that the writer must leave in it
  };

  std::vector<Writer> EveryWriter()
  {
    auto edit = [](const std::string& start) {
      return [start](const std::string& path, const std::string& value) {
        WriteWholeFile(path, start);
        return Util::Config::EditIniFile(path, { { "Value", value }, { "scud", "Value", value } }, "");
      };
    };
    return {
      { "the editor adding lines", edit("; mine\nA = 1\n"), { "; mine\n" } },
      { "the editor changing plain lines", edit("Value = 0\n[ scud ]\nValue = 0\n"), { "[ scud ]\n" } },
      { "the editor changing quoted lines", edit("Value = \"0\"\n[ scud ]\nValue=\"0\"\n"), { "[ scud ]\n" } },
      { "the editor changing lines with comments", edit("Value = 0 ; mine\n[ scud ]\nValue = 0;theirs\n"),
        { "; mine\n", ";theirs\n" } },
      { "a save into the player's file",
        [](const std::string& path, const std::string& value) {
          WriteWholeFile(path, "; mine\r\nValue = 0 ; mine too\r\n[ scud ]\r\nValue = \"0\"\r\n");
          return Util::Config::SaveIniChanges(path, TreeWith(value), "Updated from GUI.");
        },
        { "; mine\r\n", "; mine too\r\n" } },
      { "a save to a new file",
        [](const std::string& path, const std::string& value) {
          return Util::Config::SaveIniChanges(path, TreeWith(value), "Updated from GUI.");
        },
        {} },
      { "a save as over another file",
        [](const std::string& path, const std::string& value) {
          WriteWholeFile(path, "Value = 0\n");
          return Util::Config::ReplaceIniFile(path, TreeWith(value), "Updated from GUI.");
        },
        {} },
      { "the whole-tree writer",
        [](const std::string& path, const std::string& value) {
          return Util::Config::SaveIniFile(path, TreeWith(value), MakeIniHeader("Updated from GUI."));
        },
        {} },
    };
  }

  std::string Printable(const std::string& value)
  {
    std::string text;
    for (char c : value)
      text += c == '\t' ? std::string("\\t") : c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return "[" + text + "]";
  }

  // Each writer writes each value into a file of its own; the check sees what came of it.
  template <size_t N, class Check>
  void ForEveryWriterAndValue(const std::string (&values)[N], Check check)
  {
    for (const Writer& writer : EveryWriter())
    {
      for (const std::string& value : values)
      {
        SCOPED_TRACE(std::string(writer.name) + " " + Printable(value));
        CTempDir dir;
        const std::string path = dir.File("Kestrel.ini");
        testing::internal::CaptureStdout();
        CLogCapture log;
        const IniSaveResult result = writer.write(path, value);
        testing::internal::GetCapturedStdout();
        check(writer, value, path, result, log);
      }
    }
  }
}

TEST(IniFileValuesTest, EveryWriterWritesAValueThatReadsBackAsItself)
{
  const std::string values[] = {
    "60",
    "",
    "/home/p/My Roms",
    "/home/p/Arcade; sets",
    "a;b",
    ";",
    "#1 # no comment",
    "a=b = c",
    "=",
    " leading",
    "trailing ",
    "\tboth\t",
    "   ",
    "x\r",
    "say \"hi\"",
    "\"quoted\"",
    "\"\"",
    "\"",
    "\"open",
    "close\"",
    " a;b ",
    "a\"b;c",
    "a\"b",
    "x \"y\" z",
    "\"a\"b\"",
    "'single'",
    "next\xC2\x85line\fand\rmore",
    "  #x = \"y\" ; z  ",
    "KEY_A,JOY1_BUTTON1",
  };
  ForEveryWriterAndValue(values, [](const Writer& writer, const std::string& value, const std::string& path,
                                     const IniSaveResult& result, CLogCapture& log) {
    EXPECT_TRUE(result.Saved());
    EXPECT_EQ(log->errors, std::vector<std::string>{});
    const std::string text = ReadWholeFile(path);
    EXPECT_EQ(Printable(ReadBack(path, "Value")), Printable(value)) << text;
    EXPECT_EQ(Printable(ReadBack(path, "scud/Value")), Printable(value)) << text;
    for (const std::string& kept : writer.kept)
      EXPECT_NE(text.find(kept), std::string::npos) << Printable(kept) << " lost:\n" << text;
  });
}

// No line can give back a value with a line break, or one with a ';' between quotes that the
// reader toggles and a ';' outside them, blanks at either end or quotes at both ends: every
// writer says so and leaves the setting as the file had it, and writes the rest.
TEST(IniFileValuesTest, AValueNoLineCanGiveBackIsLeftOutByEveryWriter)
{
  const std::string values[] = { "line\nbreak", "a;b\"c;d", "\"a;b\"", "\" ; \"", "mix \"a;b\" #c " };
  ForEveryWriterAndValue(values, [](const Writer& writer, const std::string& value, const std::string& path,
                                     const IniSaveResult& result, CLogCapture& log) {
    EXPECT_TRUE(result.Saved());
    // Every writer names what it left out, for the window to say.
    EXPECT_EQ(result.leftOut, (std::vector<std::string>{ "Value", "scud/Value" })) << writer.name;
    const std::string text = ReadWholeFile(path);
    for (const std::string at : { "Value", "scud/Value" })
    {
      const std::string back = ReadBack(path, at);
      EXPECT_TRUE(back == "0" || back == "<none>") << at << " reads back as " << Printable(back) << "\n" << text;
      EXPECT_TRUE(log->HasError("Setting '" + at + "' cannot be written to a settings file: " +
                                (value.find('\n') != std::string::npos
                                   ? "its value holds a line break"
                                   : "its value holds a ';' that no double quotes keep out of a comment") +
                                ". It is left out."))
        << at;
    }
    EXPECT_EQ(log->errors.size(), 2u);
  });
}

// A save that changes no setting writes nothing: the file stays the same file (a hard link
// the player keeps to it, from a folder of dotfiles, still names the settings file), and the
// save counts as done, for the file holds what was saved.
TEST(IniFileValuesTest, ASaveThatChangesNothingLeavesTheFileInPlace)
{
  struct Case
  {
    const char* name;
    std::string text;
    std::function<IniSaveResult(const std::string& path)> save;
  };
  const Node tree = TreeWith("/home/p/Arcade; sets");
  const std::string header = MakeIniHeader("Updated from GUI.");
  const Case cases[] = {
    { "the editor", "; mine\nValue = \"/home/p/Arcade; sets\" ; here\n",
      [](const std::string& path) {
        return Util::Config::EditIniFile(path, { { "Value", "/home/p/Arcade; sets" } }, ";; Updated from GUI.\n");
      } },
    { "a save into the player's file",
      ";;\r\n;; Kestrel Configuration File\r\n;; Updated window size.\r\n;; Written at: 2029-01-01 00:00:00\r\n;;\r\n"
      "A = 1\r\nValue = \"/home/p/Arcade; sets\"\r\n[ scud ]\r\nValue = \"/home/p/Arcade; sets\"\r\n",
      [&tree](const std::string& path) { return Util::Config::SaveIniChanges(path, tree, "Updated from GUI."); } },
    { "the whole-tree writer", Util::Config::ComposeIniText(tree, header),
      [&tree, &header](const std::string& path) { return Util::Config::SaveIniFile(path, tree, header); } },
    // "Save as" over a file that holds the same settings: only the stamp of the save would
    // differ, so the file keeps the one it has.
    { "a save as over a file of the same settings",
      Util::Config::ComposeIniText(
        tree, ComposeIniPreamble(";; Updated window size.\n;; Written at: 2029-01-01 00:00:00\n")),
      [&tree](const std::string& path) { return Util::Config::ReplaceIniFile(path, tree, "Updated from GUI."); } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CTempDir dir;
    const std::string path = dir.File("Kestrel.ini");
    const std::string link = dir.File("dotfiles-Kestrel.ini");
    WriteWholeFile(path, c.text);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    testing::internal::CaptureStdout();
    CLogCapture log;
    const IniSaveResult result = c.save(path);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.Saved());
    EXPECT_EQ(result.file, path);
    // Nothing was written, so nothing is said of saving.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(log->Logged("successfully saved"));
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadWholeFile(path), c.text);
    EXPECT_EQ(ReadWholeFile(link), c.text);
  }
}
