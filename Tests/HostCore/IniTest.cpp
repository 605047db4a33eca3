// HostCore_LoadIni and HostCore_SaveIni: the reading rules of the start-up record,
// and a writer that updates its own keys without touching the rest of the file.

#include "HostCoreLibrary.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "IniRules/IniFolderLock.h"
#include "Support/Files.h"
#include "Support/FolderLockHolder.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"

#include <cctype>
#include <filesystem>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace HostCoreTest;
namespace fs = std::filesystem;

namespace
{
  class HostCoreIni : public HostCoreTestBase
  {
  protected:
    // The text is saved as Kestrel.ini and loaded into a record filled with 0xCC bytes, so any
    // byte LoadIni does not write shows up in the comparison with Defaults; a non-zero status
    // fails the test but the record is still returned.
    HostCoreConfig LoadText(const std::string& text)
    {
      const std::string path = m_dir.File("Kestrel.ini");
      WriteWholeFile(path, text);
      HostCoreConfig config;
      std::memset(&config, 0xCC, sizeof(config));
      EXPECT_EQ(L().LoadIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      return config;
    }

    // The record an empty file must load as; each Case below edits a copy of it into what its text
    // should give.
    static HostCoreConfig Defaults()
    {
      HostCoreConfig config {};
      config.StructSize = 112;
      config.Version = 1;
      config.XResolution = 496;
      config.YResolution = 384;
      config.MSAA = 1;
      config.VSync = 1;
      config.VRREnabled = 0;
      config.PostCRT = 0;
      config.MousePollingHz = 1000;
      config.MouseFilter = 1;
      config.RecenterKey = 0;
      config.SteamDeckBackButtons = 0;
      std::strcpy(config.CrtShaderName, "crt.cfg");
      return config;
    }

    CTempDir m_dir;
  };

  // memcmp also compares padding, so together with the 0xCC fill this checks every byte of the
  // record, not just the named fields.
  bool SameRecord(const HostCoreConfig& a, const HostCoreConfig& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

  // The cast keeps bytes above 0x7F valid arguments to isspace.
  bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

  std::string Strip(std::string text)
  {
    while (!text.empty() && IsSpace(text.back()))
      text.pop_back();
    size_t first = 0;
    while (first < text.size() && IsSpace(text[first]))
      first++;
    return text.substr(first);
  }

  // What the program's settings reader gives back as the value of a "name = value" line: the
  // line before its first ';' outside double quotes, the text after the '=' stripped, and out
  // of one pair of outer double quotes.
  std::string ProgramReadsValue(const std::string& line)
  {
    bool quoted = false;
    size_t end = line.size();
    // The loop ends as soon as end is set, so only the first ';' outside quotes counts: in MSAA =
    // "4;" the ';' is quoted and the whole line stays.
    for (size_t i = 0; i < line.size() && end == line.size(); i++)
    {
      if (line[i] == '"')
        quoted = !quoted;
      else if (line[i] == ';' && !quoted)
        end = i;
    }
    const std::string content = Strip(line.substr(0, end));
    // Without an '=' the find gives npos and npos + 1 wraps to 0, so the whole content becomes the
    // value.
    std::string value = Strip(content.substr(content.find('=') + 1));
    // Only one outer pair is removed: the line ""both"" reads as "both" with its quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }

  // The one line of the text that begins with the key, without its line break.
  std::string LineOf(const std::string& text, const std::string& key)
  {
    size_t found = std::string::npos;
    // Each step moves to the character after the next line feed.
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    {
      // The key must be followed by a space, so "CrtShaderName =" matches while "CrtShaderNameX"
      // or "CrtShaderName=" do not.
      if (text.compare(at, key.size() + 1, key + " ") == 0)
      {
        // A second matching line fails the test, since the program could read either one.
        EXPECT_EQ(found, std::string::npos) << "two lines set " << key;
        found = at;
      }
      // On the last line find gives npos, and npos + 1 would wrap to 0 and restart the loop, so it
      // stops here.
      if (text.find('\n', at) == std::string::npos)
        break;
    }
    if (found == std::string::npos)
      return {};
    // For a last line without a line feed, find gives npos and the length covers the rest of the
    // text.
    std::string line = text.substr(found, text.find('\n', found) - found);
    // A CRLF file leaves '\r' at the end of the line; it is dropped so the line compares equal.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    return line;
  }

  TEST_F(HostCoreIni, EmptyFileGivesDefaults)
  {
    EXPECT_TRUE(SameRecord(LoadText(""), Defaults()));
    // A file holding only those three bytes loads as an empty one.
    EXPECT_TRUE(SameRecord(LoadText("\xEF\xBB\xBF"), Defaults()));
  }

  TEST_F(HostCoreIni, ReadingRules)
  {
    struct Case
    {
      const char* Name;
      std::string Text;
      std::function<void(HostCoreConfig&)> Expect;
    };
    // Read from the expectations: 0x200 and 2147483648 are not numbers LoadIni takes, so those
    // fields keep their defaults, while -2147483648 fits as INT32_MIN; the quoted "4;" leaves MSAA
    // at 1; after [scud], the malformed "[broken" does not reopen the global part, so MSAA = 2 is
    // ignored; with no line feed the last case is a single line, so nothing is set.
    const std::vector<Case> cases = {
      {"headers with blanks and any case", "[ Global ]\nXResolution = 640\n[GLOBAL]\nYResolution=480\n", [](HostCoreConfig& c) { c.XResolution = 640; c.YResolution = 480; }},
      {"other sections close the global part", "XResolution = 800\n[scud]\nXResolution = 1\n[Global]\nMSAA = 4\n",
       [](HostCoreConfig& c) { c.XResolution = 800; c.MSAA = 4; }},
      {"later assignments win, keys ignore case", "xresolution = 1\nXRESOLUTION = 2\n", [](HostCoreConfig& c) { c.XResolution = 2; }},
      {"words for booleans", "vsync = off\nPostCRT = Yes\nMouseFilter = FALSE\n", [](HostCoreConfig& c) { c.VSync = 0; c.PostCRT = 1; c.MouseFilter = 0; }},
      {"a comment after a value is no part of it", "VSync = 0 ; comment\nMSAA = \"4;\"\n", [](HostCoreConfig& c) { c.VSync = 0; }},
      {"hexadecimal is not read", "XResolution = 0x200\n", [](HostCoreConfig&) {}},
      {"negative numbers are", "XResolution = -5\nRecenterKey = +7\n", [](HostCoreConfig& c) { c.XResolution = -5; c.RecenterKey = 7; }},
      {"out of 32 bits", "XResolution = 2147483648\nYResolution = -2147483648\n", [](HostCoreConfig& c) { c.YResolution = INT32_MIN; }},
      {"exclusive refresh turns VRR on", "ExclusiveRefreshRate = 60\n", [](HostCoreConfig& c) { c.VRREnabled = 1; }},
      {"exclusive refresh 0 leaves it off", "ExclusiveRefreshRate = 0\n", [](HostCoreConfig&) {}},
      {"VRREnabled wins", "ExclusiveRefreshRate = 60\nVRREnabled = 0\n", [](HostCoreConfig&) {}},
      {"non-zero integer is true", "SteamDeckBackButtons = 2\n", [](HostCoreConfig& c) { c.SteamDeckBackButtons = 1; }},
      {"older shader key", "PostShader = scan.cfg\n", [](HostCoreConfig& c) { std::strcpy(c.CrtShaderName, "scan.cfg"); }},
      {"blank new key keeps the older one", "PostShader = scan.cfg\nCrtShaderName = \" \"\n", [](HostCoreConfig& c) { std::strcpy(c.CrtShaderName, "scan.cfg"); }},
      {"single quotes are part of a value", "CrtShaderName = 'x.cfg'\n", [](HostCoreConfig& c) { std::strcpy(c.CrtShaderName, "'x.cfg'"); }},
      {"new key wins", "PostShader = scan.cfg\nCrtShaderName = \"lottes.cfg\"\n", [](HostCoreConfig& c) { std::strcpy(c.CrtShaderName, "lottes.cfg"); }},
      {"malformed lines are skipped", "[\n[]\n=5\nMSAA\n# MSAA = 8\n; MSAA = 8\nMSAA = 2\n", [](HostCoreConfig& c) { c.MSAA = 2; }},
      {"bad header keeps the state", "[scud]\n[broken\nMSAA = 2\n", [](HostCoreConfig&) {}},
      {"only a line feed ends a line", "MSAA = 2\r\nXResolution = 9\n", [](HostCoreConfig& c) { c.MSAA = 2; c.XResolution = 9; }},
      {"CR, form feed and separators do not", "MSAA = 2\rXResolution = 9\fYResolution = 8\xE2\x80\xA8VSync = 0", [](HostCoreConfig&) {}},
    };
    for (const Case& c : cases)
    {
      HostCoreConfig expected = Defaults();
      // Only the fields a case names move away from the defaults.
      c.Expect(expected);
      const HostCoreConfig got = LoadText(c.Text);
      EXPECT_TRUE(SameRecord(got, expected)) << c.Name << ": X=" << got.XResolution << " Y=" << got.YResolution << " MSAA=" << got.MSAA
                                             << " VSync=" << got.VSync << " VRR=" << got.VRREnabled << " shader=" << got.CrtShaderName;
    }
  }

  TEST_F(HostCoreIni, ShaderNameIsCutToTheField)
  {
    const std::string seventy(70, 'a');
    const HostCoreConfig ascii = LoadText("CrtShaderName = " + seventy + "\n");
    // Seventy 'a's are kept as the first 63.
    EXPECT_EQ(std::string(ascii.CrtShaderName), std::string(63, 'a'));
    // 62 ASCII bytes and a two-byte character: the character does not fit whole.
    const HostCoreConfig wide = LoadText("CrtShaderName = " + std::string(62, 'b') + "\xC3\xA9xyz\n");
    // 62 + 2 bytes would pass 63, so the character is dropped whole along with everything after
    // it.
    EXPECT_EQ(std::string(wide.CrtShaderName), std::string(62, 'b'));
  }

  TEST_F(HostCoreIni, UnreadableFile)
  {
    HostCoreConfig config;
    // 0xCC in every byte; the copy below shows whether a failing load wrote anything.
    std::memset(&config, 0xCC, sizeof(config));
    const HostCoreConfig before = config;
    EXPECT_EQ(L().LoadIni(m_dir.File("missing.ini").c_str(), &config, m_error, sizeof(m_error)), 2);
    EXPECT_FALSE(Error().empty());
    // A path naming a directory fails with the same status 2 as a missing file.
    EXPECT_EQ(L().LoadIni(m_dir.Path().c_str(), &config, m_error, sizeof(m_error)), 2);
    EXPECT_TRUE(SameRecord(config, before));
  }

  TEST_F(HostCoreIni, SaveWritesANewFileWhole)
  {
    const std::string path = m_dir.File("new.ini");
    HostCoreConfig config = Defaults();
    config.XResolution = -1;
    config.VSync = 5;
    std::strcpy(config.CrtShaderName, "my shader.cfg");
    ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
    // A new file gets the fixed header, [Global], CRLF line ends and every key in a fixed order;
    // VSync 5 is written as 1, and a shader name holding only a space stays unquoted.
    EXPECT_EQ(ReadWholeFile(path), ";;\r\n;; Kestrel configuration\r\n;; Pure Vulkan / SDL3 settings managed by KestrelHostCore.\r\n;;\r\n[Global]\r\n\r\n"
                                   "XResolution = -1\r\nYResolution = 384\r\nMSAA = 1\r\nVSync = 1\r\nVRREnabled = 0\r\nPostCRT = 0\r\n"
                                   "CrtShaderName = my shader.cfg\r\nMousePollingHz = 1000\r\nMouseFilter = 1\r\nRecenterKey = 0\r\n"
                                   "SteamDeckBackButtons = 0\r\n");
    HostCoreConfig back {};
    ASSERT_EQ(L().LoadIni(path.c_str(), &back, m_error, sizeof(m_error)), 0);
    // The record read back holds 1 for VSync, so the expectation is brought in line.
    config.VSync = 1;
    EXPECT_TRUE(SameRecord(back, config));
  }

  TEST_F(HostCoreIni, SaveKeepsEverythingItDoesNotOwn)
  {
    const std::string path = m_dir.File("Kestrel.ini");
    const std::string original = "; the program's own settings file\n"
                                 "[ Global ]\n"
                                 "RomFolder = /games/roms\n"
                                 "XResolution = 496\n"
                                 "InputStart1 = \"KEY_1,JOY1_BUTTON9\"\n"
                                 "vsync = on\n"
                                 "\n"
                                 "[scud]\n"
                                 "XResolution = 1024\n"
                                 "PowerPCFrequency = 66\n";
    WriteWholeFile(path, original);
    ::chmod(path.c_str(), 0600);
    HostCoreConfig config = Defaults();
    config.XResolution = 1280;
    config.VSync = 0;
    config.MSAA = 8;
    ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
    // Keys already in the global part change in place, and "vsync = on" is rewritten with the
    // key's own spelling; keys it lacked are added after its last line, before the blank line; the
    // comment and the [scud] part stay as they were.
    const std::string expected = "; the program's own settings file\n"
                                 "[ Global ]\n"
                                 "RomFolder = /games/roms\n"
                                 "XResolution = 1280\n"
                                 "InputStart1 = \"KEY_1,JOY1_BUTTON9\"\n"
                                 "VSync = 0\n"
                                 "YResolution = 384\n"
                                 "MSAA = 8\n"
                                 "VRREnabled = 0\n"
                                 "PostCRT = 0\n"
                                 "CrtShaderName = crt.cfg\n"
                                 "MousePollingHz = 1000\n"
                                 "MouseFilter = 1\n"
                                 "RecenterKey = 0\n"
                                 "SteamDeckBackButtons = 0\n"
                                 "\n"
                                 "[scud]\n"
                                 "XResolution = 1024\n"
                                 "PowerPCFrequency = 66\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Whatever the save staged beside the file must be gone.
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());
    HostCoreConfig back {};
    ASSERT_EQ(L().LoadIni(path.c_str(), &back, m_error, sizeof(m_error)), 0);
    EXPECT_TRUE(SameRecord(back, config));

    // Saving the same record again changes nothing.
    ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
    EXPECT_EQ(ReadWholeFile(path), expected);
  }

  TEST_F(HostCoreIni, SaveThroughASymbolicLinkKeepsTheLink)
  {
    const std::string real = m_dir.File("real.ini");
    const std::string link = m_dir.File("Kestrel.ini");
    WriteWholeFile(real, "[Global]\nRomFolder = /roms\n");
    fs::create_symlink(real, link);
    const HostCoreConfig defaults = Defaults();
    ASSERT_EQ(L().SaveIni(link.c_str(), &defaults, m_error, sizeof(m_error)), 0) << Error();
    EXPECT_TRUE(fs::is_symlink(link));
    // The target gains the keys, and the link stays a link rather than being replaced by a plain
    // file.
    EXPECT_EQ(ReadWholeFile(real).rfind("[Global]\nRomFolder = /roms\nXResolution = 496\n", 0), 0u) << ReadWholeFile(real);
    EXPECT_EQ(TemporaryNamesIn(fs::path(real).parent_path()), std::vector<std::string>());
  }

  TEST_F(HostCoreIni, SaveAddsAGlobalSectionWhenThereIsNone)
  {
    const std::string path = m_dir.File("Kestrel.ini");
    WriteWholeFile(path, "[scud]\r\nXResolution = 1024");
    const HostCoreConfig defaults = Defaults();
    ASSERT_EQ(L().SaveIni(path.c_str(), &defaults, m_error, sizeof(m_error)), 0) << Error();
    const std::string text = ReadWholeFile(path);
    // The file's last line lacked a line end, so one is added before a new [Global] section,
    // written with the file's own CRLF.
    EXPECT_EQ(text.rfind("[scud]\r\nXResolution = 1024\r\n[Global]\r\nXResolution = 496\r\n", 0), 0u) << text;
    HostCoreConfig back {};
    ASSERT_EQ(L().LoadIni(path.c_str(), &back, m_error, sizeof(m_error)), 0);
    // XResolution = 1024 sits under [scud], so the file still loads as the defaults.
    EXPECT_TRUE(SameRecord(back, Defaults()));
  }

  TEST_F(HostCoreIni, FailedSaveLeavesTheFile)
  {
    HostCoreConfig config = Defaults();
    // An empty path fails with status 2 and a message.
    EXPECT_EQ(L().SaveIni("", &config, m_error, sizeof(m_error)), 2);
    EXPECT_FALSE(Error().empty());

    const std::string path = m_dir.File("Kestrel.ini");
    const std::string original = "[Global]\n" + std::string(8000, ';') + "\nXResolution = 1\n";
    WriteWholeFile(path, original);
    {
      // The original is over 8000 bytes, so the rewrite cannot finish under a 4096-byte limit; the
      // braces end the limit before the file is read back.
      const CFileSizeLimit limit(4096);
      EXPECT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 2);
    }
    // A failed save must leave the old text whole and no staged file behind.
    EXPECT_EQ(ReadWholeFile(path), original);
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());

    const std::string folder = m_dir.File("folder.ini");
    fs::create_directories(folder);
    // A path naming a directory is refused, and the directory is left in place.
    EXPECT_EQ(L().SaveIni(folder.c_str(), &config, m_error, sizeof(m_error)), 2);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(TemporaryNamesIn(fs::path(folder).parent_path()), std::vector<std::string>());
  }

  TEST_F(HostCoreIni, SaveThatChangesNothingLeavesTheFile)
  {
    // Three starting points: no file, keys written in the player's own forms, and values that
    // LoadIni reads as its fallbacks.
    const std::vector<std::string> texts = {
      // No file yet: the library writes one itself.
      "",
      // A player's file with the keys in forms of their own.
      "[Global]\nVSync = true ; mine\nMSAA = +4\nCrtShaderName = 'lottes.cfg'\nXResolution=640\nYResolution = 480\nVRREnabled = 0\n"
      "PostCRT = no\nMousePollingHz = 1000\nMouseFilter = on\nRecenterKey = 0\nSteamDeckBackButtons = 0\n",
      // Values that read as what Load falls back to.
      "ExclusiveRefreshRate = 60\nVRREnabled = maybe\nPostShader = scan.cfg\nCrtShaderName = \"\"\nRecenterKey = 0x10\n",
    };
    for (const std::string& text : texts)
    {
      const std::string path = m_dir.File("Kestrel.ini");
      const std::string link = m_dir.File("linked.ini");
      // Both names are cleared so each text starts without the previous round's file or link.
      fs::remove(path);
      fs::remove(link);
      HostCoreConfig config = Defaults();
      if (!text.empty())
      {
        WriteWholeFile(path, text);
        ASSERT_EQ(L().LoadIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      }
      // The first save adds the keys the file lacks and keeps the lines it has.
      ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      // The first save may only add to the text; the original must stay its prefix.
      EXPECT_EQ(ReadWholeFile(path).rfind(text, 0), 0u) << ReadWholeFile(path);
      // The hard link makes the link count 2: a save that replaced the file by renaming a new one
      // over it would change the inode and drop the count back to 1.
      fs::create_hard_link(path, link);
      const std::string before = ReadWholeFile(path);
      struct stat was {};
      ASSERT_EQ(::stat(path.c_str(), &was), 0);

      // This second save has nothing to change and must leave the file itself alone, checked by
      // inode, link count and text.
      ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      struct stat now {};
      ASSERT_EQ(::stat(path.c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced: " << text;
      EXPECT_EQ(now.st_nlink, 2u) << text;
      EXPECT_EQ(ReadWholeFile(path), before);
      EXPECT_EQ(TemporaryNamesIn(m_dir.Path()), std::vector<std::string>());
    }
  }

  TEST_F(HostCoreIni, SaveRewritesOnlyTheLinesWhoseValueChanges)
  {
    const std::string path = m_dir.File("Kestrel.ini");
    WriteWholeFile(path, "[Global]\n"
                         "VSync = true ; mine\n"
                         "  MSAA=+4\n"
                         "XResolution = 640\t; window\n"
                         "mousefilter = Yes\n"
                         "CrtShaderName = 'lottes.cfg'\n"
                         "PostCRT = \"1\"\n"
                         "YResolution = 480\n"
                         "RecenterKey = 0x10\n");
    HostCoreConfig config {};
    ASSERT_EQ(L().LoadIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
    config.XResolution = 800;
    config.PostCRT = 0;
    config.RecenterKey = 16;
    ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
    // Only lines whose value changed are rewritten: XResolution keeps its tab and comment, the
    // quoted "1" becomes 0, and 0x10, which reads as the default 0, becomes 16 because the record
    // now holds 16. Lines that read as the record, like "VSync = true ; mine", stay as written,
    // and only the three missing keys are appended.
    EXPECT_EQ(ReadWholeFile(path), "[Global]\n"
                                   "VSync = true ; mine\n"
                                   "  MSAA=+4\n"
                                   "XResolution = 800\t; window\n"
                                   "mousefilter = Yes\n"
                                   "CrtShaderName = 'lottes.cfg'\n"
                                   "PostCRT = 0\n"
                                   "YResolution = 480\n"
                                   "RecenterKey = 16\n"
                                   "VRREnabled = 0\n"
                                   "MousePollingHz = 1000\n"
                                   "SteamDeckBackButtons = 0\n");
    HostCoreConfig back {};
    ASSERT_EQ(L().LoadIni(path.c_str(), &back, m_error, sizeof(m_error)), 0);
    EXPECT_TRUE(SameRecord(back, config));
  }

  TEST_F(HostCoreIni, ShaderNamesReadBackAsThemselves)
  {
    struct Case
    {
      std::string Name;
      std::string Line;   // what follows "CrtShaderName = "
    };
    // Name is the record's text and Line the form it must take in the file: quotes appear where a
    // ';' could start a comment, where leading or trailing blanks would be stripped, or where the
    // name is itself wrapped in quotes. odd"quote;.cfg stays bare because its unmatched quote
    // already keeps the ';' inside quotes.
    const std::vector<Case> cases = {
      {"crt.cfg", "crt.cfg"},
      {"my shader.cfg", "my shader.cfg"},
      {"scan;lines.cfg", "\"scan;lines.cfg\""},
      {" lead.cfg", "\" lead.cfg\""},
      {"trail.cfg\t", "\"trail.cfg\t\""},
      {"#hash.cfg", "#hash.cfg"},
      {"a=b.cfg", "a=b.cfg"},
      {";", "\";\""},
      {"\"both\"", "\"\"both\"\""},
      {"'single'", "'single'"},
      {"say \"hi\"", "\"say \"hi\"\""},
      {"odd\"quote;.cfg", "odd\"quote;.cfg"},
    };
    for (const Case& c : cases)
    {
      // Each name is saved once into no file and once over a line that was quoted.
      for (const char* original : {"", "[Global]\r\nCrtShaderName = \"old.cfg\"\r\n"})
      {
        const std::string path = m_dir.File("Kestrel.ini");
        fs::remove(path);
        if (*original != '\0')
          WriteWholeFile(path, original);
        HostCoreConfig config = Defaults();
        std::strcpy(config.CrtShaderName, c.Name.c_str());
        ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
        const std::string line = LineOf(ReadWholeFile(path), "CrtShaderName");
        // A line that was quoted stays quoted when the quotes give the name back.
        const bool quotedLine = *original != '\0' && c.Line.front() != '"' && c.Name.find('"') == std::string::npos;
        EXPECT_EQ(line, "CrtShaderName = " + (quotedLine ? "\"" + c.Name + "\"" : c.Line)) << c.Name;
        // The program's reader and LoadIni must both give back the name.
        EXPECT_EQ(ProgramReadsValue(line), c.Name) << line;
        HostCoreConfig back {};
        ASSERT_EQ(L().LoadIni(path.c_str(), &back, m_error, sizeof(m_error)), 0);
        EXPECT_EQ(std::string(back.CrtShaderName), c.Name) << line;
      }
    }
  }

  TEST_F(HostCoreIni, ShaderNameNoLineCanHoldIsLeftOut)
  {
    // Names that no single line reads back as themselves: an unmatched quote before a ';', a line
    // feed, a quoted ';' next to a '#'.
    for (const std::string name : {"a;b\"c;d", "two\nlines", "mix \"a;b\" #c "})
    {
      const std::string path = m_dir.File("Kestrel.ini");
      WriteWholeFile(path, "[Global]\nCrtShaderName = old.cfg ; kept\n");
      HostCoreConfig config = Defaults();
      config.MSAA = 4;
      std::strcpy(config.CrtShaderName, name.c_str());
      ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      const std::string text = ReadWholeFile(path);
      // The old line stays, comment and all, and the other keys are still written.
      EXPECT_EQ(text.rfind("[Global]\nCrtShaderName = old.cfg ; kept\nXResolution = 496\nYResolution = 384\nMSAA = 4\n", 0), 0u) << text;

      const std::string fresh = m_dir.File("fresh.ini");
      fs::remove(fresh);
      ASSERT_EQ(L().SaveIni(fresh.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
      // In a new file the key is left out, so LoadIni falls back to crt.cfg.
      EXPECT_EQ(ReadWholeFile(fresh).find("CrtShaderName"), std::string::npos) << ReadWholeFile(fresh);
      HostCoreConfig back {};
      ASSERT_EQ(L().LoadIni(fresh.c_str(), &back, m_error, sizeof(m_error)), 0);
      EXPECT_EQ(back.MSAA, 4);
      EXPECT_EQ(std::string(back.CrtShaderName), "crt.cfg");
    }
  }

  std::string Printable(const std::string& value)
  {
    std::string text;
    for (const char c : value)
    {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", static_cast<unsigned char>(c));
      // Bytes outside printable ASCII appear as \xHH and the brackets show leading and trailing
      // blanks, so failure output shows exactly which bytes differ.
      text += c >= ' ' && c < 0x7F ? std::string(1, c) : std::string(hex);
    }
    return "[" + text + "]";
  }

  // One rule on both sides of the settings file: a shader name the program's writers write
  // reads back through the library as itself, and one the library writes reads back through
  // the program's reader as itself, without a word about its quotes.
  TEST_F(HostCoreIni, BothSidesReadWhatEitherWrites)
  {
    const std::string names[] = {"crt.cfg", "a\rb.cfg", "feed\fhere", "next\xC2\x85line", "sep\xE2\x80\xA8line", "para\xE2\x80\xA9= 1",
                                 "'single'", "'", "it's.cfg", "say \"hi\"", "\"quoted\"", "\"open", "close\"", "\"a\"b\"", "a;b",
                                 " lead", "trail ", "x\r", "#hash", "a=b", ";"};
    for (const std::string& name : names)
    {
      SCOPED_TRACE(Printable(name));
      Util::Config::Node tree("Global");
      tree.StoreAt("CrtShaderName", name);
      // The program's two writers: one composes a whole file from the tree, the other edits an
      // existing line.
      const std::string written[] = {
        Util::Config::ComposeIniText(tree, ""),
        Util::Config::EditIniText("[ Global ]\r\nCrtShaderName = \"old.cfg\" ; mine\r\n", {{"CrtShaderName", name}}),
      };
      for (const std::string& text : written)
        EXPECT_EQ(Printable(LoadText(text).CrtShaderName), Printable(name)) << text;

      // The reverse direction: the library writes, with and without an old quoted line.
      for (const std::string original : {"", "[ Global ]\r\nCrtShaderName = \"old.cfg\"\r\n"})
      {
        const std::string path = m_dir.File("Kestrel.ini");
        fs::remove(path);
        if (!original.empty())
          WriteWholeFile(path, original);
        HostCoreConfig config = Defaults();
        std::strcpy(config.CrtShaderName, name.c_str());
        ASSERT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), 0) << Error();
        Util::Config::Node root("Global");
        CLogCapture log;
        // The program's reader must return false here and log no errors.
        ASSERT_FALSE(Util::Config::LoadIniFile(root, path));
        const Util::Config::Node* node = root.Find("CrtShaderName");
        EXPECT_EQ(Printable(node && node->HasValue() ? node->ReadAs<std::string>() : "<none>"), Printable(name)) << ReadWholeFile(path);
        EXPECT_EQ(log->errors, std::vector<std::string>());
      }
    }
  }

  // Another copy of the program in the middle of a save holds the settings folder's lock:
  // the library's save waits for it, and then edits the file that copy wrote.
  TEST_F(HostCoreIni, SaveWaitsForTheSettingsFoldersLock)
  {
    const std::string path = m_dir.File("Kestrel.ini");
    WriteWholeFile(path, "[ Global ]\nROMPath = old\n");
    // The holder takes the folder's lock before the save is asked for, so the save has to wait.
    CFolderLockHolder holder(m_dir.Path());
    ASSERT_TRUE(holder.Holding());
    HostCoreConfig config = Defaults();
    config.MSAA = 4;
    int32_t status = -1;
    std::thread save([&] { status = L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)); });
    // The other copy's save, made while it holds the lock, after the library was asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string staged = m_dir.File("staged.ini");
    WriteWholeFile(staged, "[ Global ]\nROMPath = new\n");
    fs::rename(staged, path);
    holder.Release();
    save.join();
    ASSERT_EQ(status, 0) << Error();
    const std::string text = ReadWholeFile(path);
    // The library edits the file as the other copy left it: ROMPath = new is kept and the keys are
    // added after it.
    EXPECT_EQ(text.rfind("[ Global ]\nROMPath = new\nXResolution = 496\nYResolution = 384\nMSAA = 4\n", 0), 0u) << text;
  }

  // A copy that keeps the lock past the wait (stopped with Ctrl+Z, held in a debugger): the
  // save gives up, as HostCoreApi.h tells a host, no sooner than the limit and with the status
  // and words it names there, and the file stays that copy's.
  TEST_F(HostCoreIni, SaveGivesUpOnALockKeptPastTheWait)
  {
    const std::string path = m_dir.File("Kestrel.ini");
    const std::string original = "[ Global ]\nROMPath = old\n";
    WriteWholeFile(path, original);
    CFolderLockHolder holder(m_dir.Path());
    ASSERT_TRUE(holder.Holding());
    HostCoreConfig config = Defaults();
    config.MSAA = 4;
    // Time is measured from the call, so the wait can be compared with the limit.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(L().SaveIni(path.c_str(), &config, m_error, sizeof(m_error)), KestrelHostCore::kStatusFailed);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    // The save may not give up before kIniLockLimit has passed.
    EXPECT_GE(waited.count(), IniRules::kIniLockLimit.count());
    EXPECT_EQ(Error(), "Another copy of Kestrel is using the settings file '" + path + "'. The settings were not saved.");
    // After giving up, the file is exactly what the lock's holder last wrote.
    EXPECT_EQ(ReadWholeFile(path), original);
  }
}
