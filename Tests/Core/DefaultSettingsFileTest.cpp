/*
 * Checks the settings file written on a first start. ComposeDefaultSettingsFile builds the text
 * with LF line ends, and ToCrLf turns it into the CR LF form that goes to disk.
 * WriteDefaultSettingsFile writes only when nothing stands at the path; it returns 0 on success or
 * when it leaves the path alone, and 1 when writing fails. The tests compare the output byte for
 * byte with a reference file kept in the source tree and check its layout and trailing comments.
 * They then load it back through LoadIniFile to match BuildDefaultSettings and
 * DefaultInputBindings, and show that the ROM folder survives home folder names that hold
 * semicolons and quotes.
 */
#include "Core/DataPath.h"
#include "Core/DefaultInputBindings.h"
#include "Core/DefaultSettings.h"
#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <sstream>

using Util::Config::Node;

namespace
{
  // Built from KESTREL_SOURCE_DIR, so the reference is read from the source tree, not from the
  // build folder.
  const std::string kReference = std::string(KESTREL_SOURCE_DIR) + "/Tests/Core/data/DefaultSettings.ini";

  // The reference with the user's download folder in place of its ROM folder placeholder.
  std::string Reference()
  {
    std::string text = ReadWholeFile(kReference);
    // Only the first placeholder is replaced, 9 being the length of "@ROMPATH@". The composed text
    // carries the user's folder at that spot, so without the swap the byte comparison would fail.
    // If the placeholder is missing, the text is returned unchanged.
    const size_t at = text.find("@ROMPATH@");
    if (at != std::string::npos)
      text.replace(at, 9, DefaultRomFolder());
    return text;
  }

  // Splits CR LF text into lines without their ends. A bare LF stays inside a line, so an LF-only
  // end shows up as a merged line rather than a split.
  std::vector<std::string> Lines(const std::string& crlfText)
  {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = crlfText.find("\r\n", start)) != std::string::npos)
    {
      lines.push_back(crlfText.substr(start, end - start));
      start = end + 2;
    }
    // A last line without CR LF is left out of the result and flagged here, so Layout sees the
    // final setting only if the text ends with CR LF.
    EXPECT_EQ(start, crlfText.size()) << "every line ends with CR LF";
    return lines;
  }
}

class DefaultSettingsFileTest : public ::testing::Test
{
protected:
  // Each test gets a fresh temporary folder, so Kestrel.ini does not exist until a test writes it.
  CTempDir dir;
  std::string path = dir.File("Kestrel.ini");
};

TEST_F(DefaultSettingsFileTest, ByteForByteAsTheReference)
{
  std::string reference = Reference();
  ASSERT_FALSE(reference.empty()) << kReference;
  // The composed text has LF ends and the reference stores CR LF, so the comparison goes through
  // ToCrLf.
  EXPECT_EQ(reference, ToCrLf(ComposeDefaultSettingsFile()));

  CLogCapture log;
  // Zero means the file was written. The single info line names the exact path.
  EXPECT_EQ(0, WriteDefaultSettingsFile(path));
  EXPECT_EQ(reference, ReadWholeFile(path));
  EXPECT_EQ(std::vector<std::string>{ "Wrote default configuration file to " + path }, log->infos);
}

TEST_F(DefaultSettingsFileTest, Layout)
{
  std::vector<std::string> lines = Lines(ToCrLf(ComposeDefaultSettingsFile()));
  ASSERT_GT(lines.size(), 40u);
  EXPECT_EQ(";;", lines[0]);
  EXPECT_EQ(";; Kestrel Configuration File", lines[1]);
  EXPECT_EQ(";; Default settings.", lines[2]);
  EXPECT_EQ(";;", lines[3]);
  EXPECT_EQ(";", lines[6]) << "the overview block follows two empty lines";
  EXPECT_EQ(";", lines[28]) << "and has 23 lines";
  EXPECT_EQ("", lines[29]);
  EXPECT_EQ("", lines[30]);
  EXPECT_EQ("[ Global ]", lines[31]);
  EXPECT_EQ("ROMPath = \"" + DefaultRomFolder() + "\"", lines[35]);
  // The last line is the fishing tension binding, with one CR LF after it and no more, which rules
  // out a trailing empty line.
  EXPECT_EQ("InputFishingTension = \"KEY_T,JOY1_ZAXIS_NEG\"", lines.back()) << "no empty line at the end";

  int settings = 0, sections = 0;
  for (const std::string& line : lines)
  {
    // Neither a timestamp nor an unreplaced placeholder may appear anywhere, which keeps the
    // output reproducible for the byte comparison.
    EXPECT_EQ(std::string::npos, line.find("Written at")) << line;
    EXPECT_EQ(std::string::npos, line.find("@ROMPATH@")) << line;
    if (line.empty() || line[0] == ';')
      continue;
    if (line[0] == '[')
      sections++;
    else
      settings++;
  }
  EXPECT_EQ(1, sections);
  // Comment lines and empty lines do not count. 179 must equal the number of keys the load-back
  // test checks.
  EXPECT_EQ(179, settings);
}

// The preamble sends the reader to what exists: the read-me at the top of the sources and
// the program's own help.
TEST_F(DefaultSettingsFileTest, ThePreamblePointsAtTheReadmeThatShips)
{
  const std::string text = ComposeDefaultSettingsFile();
  EXPECT_EQ(text.find("README.txt"), std::string::npos);
  EXPECT_NE(text.find("README.md"), std::string::npos);
  EXPECT_NE(text.find("'Kestrel -help'"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(std::string(KESTREL_SOURCE_DIR) + "/README.md"));
}

TEST_F(DefaultSettingsFileTest, TrailingComments)
{
  std::string text = ComposeDefaultSettingsFile();
  struct Case
  {
    const char* start;
    int blanks;
    const char* comment;
  };
  const Case cases[] = {
    { "InputSteering = \"JOY1_XAXIS\"", 8, "; analog, full steering range" },
    { "InputSteeringRight = \"KEY_RIGHT,JOY1_POV1_RIGHT\"", 1, "; digital, turn wheel right" },
    { "InputAutoTrigger = 0", 20, "; automatic reload when off-screen" },
    { "InputAnalogJoyUp = \"KEY_UP\"", 17, "; digital, move up" },
    { "InputOffscreen = \"KEY_S,JOY1_ZAXIS_NEG,MOUSE_RIGHT_BUTTON\"", 2, "; point off-screen" },
  };
  for (const Case& c : cases)
  {
    // The LF before and after anchors the whole line, so the exact number of blanks between the
    // value and its comment is checked, not merely that both appear.
    std::string line = std::string(c.start) + std::string(size_t(c.blanks), ' ') + c.comment + "\n";
    EXPECT_NE(std::string::npos, text.find("\n" + line)) << line;
  }
}

TEST_F(DefaultSettingsFileTest, ReadsBackAsTheDeclaredDefaults)
{
  ASSERT_EQ(0, WriteDefaultSettingsFile(path));
  Node file("Global");
  CLogCapture log;
  // LoadIniFile returns false on success. The streamed front() runs only when the expectation
  // fails, that is, only when errors is not empty.
  ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
  EXPECT_TRUE(log->errors.empty()) << log->errors.front();

  Node defaults = BuildDefaultSettings();
  int checked = 0;
  for (const Node& setting : file)
  {
    SCOPED_TRACE(setting.Key());
    // Every value read from the file is text. Typed defaults are compared by parsing that text
    // with ReadAs for the declared type.
    ASSERT_TRUE(setting.GetValue()->Is<std::string>());
    const Node* declared = defaults.Find(setting.Key());
    ASSERT_NE(nullptr, declared);
    const Util::GenericValue& value = *declared->GetValue();
    if (value.Is<bool>())
    {
      EXPECT_EQ(value.Value<bool>(), setting.ReadAs<bool>());
    }
    else if (value.Is<int>())
    {
      EXPECT_EQ(value.Value<int>(), setting.ReadAs<int>());
    }
    else if (value.Is<unsigned>())
    {
      EXPECT_EQ(value.Value<unsigned>(), setting.ReadAs<unsigned>());
    }
    else if (value.Is<float>())
    {
      EXPECT_EQ(value.Value<float>(), setting.ReadAs<float>());
    }
    else if (setting.Key().rfind("Input", 0) != 0)
    {
      // Bindings are compared with their declared form below: the tree holds the preset's.
      EXPECT_EQ(value.Value<std::string>(), setting.ReadAs<std::string>());
    }
    checked++;
  }
  // Equal to the settings counted in Layout, so every key written to the file exists in the built
  // tree.
  EXPECT_EQ(179, checked);
  for (const InputBindingDefault& binding : DefaultInputBindings())
    EXPECT_EQ(binding.mapping, file.Require(binding.key).ReadAs<std::string>()) << "declared form " << binding.key;
  // The file keeps the declared brake form, while a freshly built tree holds KEY_DOWN,JOY1_RZAXIS.
  EXPECT_EQ("KEY_DOWN,JOY1_ZAXIS_POS", file.Require("InputBrake").ReadAs<std::string>());
  // Floats are written with three decimals, so 60 becomes 60.000.
  EXPECT_EQ("60.000", file.Require("RefreshRate").ReadAs<std::string>());
  // A first start is not an older version's file: the pacing keeps the automatic default.
  EXPECT_EQ("1", file.Require("RefreshRateMode").ReadAs<std::string>());
  EXPECT_EQ("true", file.Require("Div3OEngine").ReadAs<std::string>());
  EXPECT_EQ("", file.Require("BezelImage").ReadAs<std::string>());
  EXPECT_EQ(DefaultRomFolder(), file.Require("ROMPath").ReadAs<std::string>());
}

TEST_F(DefaultSettingsFileTest, ExistingFileIsNeverTouchedAndFailureIsReported)
{
  // An empty file counts as the user's: the call succeeds and leaves the file empty.
  WriteWholeFile(path, "");
  EXPECT_EQ(0, WriteDefaultSettingsFile(path));
  EXPECT_EQ("", ReadWholeFile(path));

  // Whatever stands at the path is the user's, even when it cannot be read.
  std::string link = dir.File("Linked.ini");
  // The link points at a missing target. The call still returns 0, keeps the link and does not
  // create the target's folder.
  std::filesystem::create_symlink(dir.File("nowhere/Kestrel.ini"), link);
  EXPECT_EQ(0, WriteDefaultSettingsFile(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));

  // The parent folder is missing, so the write fails. The call returns 1, logs one error line
  // naming the path, and logs no success line.
  std::string unwritable = dir.File("missing/Kestrel.ini");
  CLogCapture log;
  EXPECT_EQ(1, WriteDefaultSettingsFile(unwritable));
  EXPECT_EQ(std::vector<std::string>{ "Unable to write default configuration file to " + unwritable }, log->errors);
  EXPECT_TRUE(log->infos.empty());
}

// The ROM folder the first file names reads back as the folder, whatever the home folder's
// name holds.
TEST_F(DefaultSettingsFileTest, TheRomFolderReadsBackAsItself)
{
  // With XDG_CONFIG_HOME at a missing folder, the expected ROM folder is HOME plus /Downloads.
  // Each home name holds a semicolon or double quotes, which must survive the writer's quoting and
  // the loader's comment handling.
  const ScopedEnv config("XDG_CONFIG_HOME", dir.File("no-config").c_str());
  for (const char* home : { "/home/p/Arcade; sets", "/home/p/a\"b;c", "/home/p/\"x\"" })
  {
    SCOPED_TRACE(home);
    const ScopedEnv homeFolder("HOME", home);
    // The file is removed first because an existing file is never rewritten. Without this, every
    // pass would read back the first home's file.
    std::filesystem::remove(path);
    ASSERT_EQ(0, WriteDefaultSettingsFile(path));
    Node file("Global");
    CLogCapture quiet;
    ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
    EXPECT_EQ(std::string(home) + "/Downloads", file.Require("ROMPath").ReadAs<std::string>());
  }
}
