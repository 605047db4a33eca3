// Kestrel itself, copied with its host-core library into a folder of the test's own, so
// that every run has a Data/ folder of its own: the start-up order, the one-shot requests,
// exit codes and the files the start-up writes, migrates and copies.

#include "Core/WholeFileWriter.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  class ProgramTest : public ::testing::Test
  {
  protected:
    // Each test has its own copy of the program and library in a fresh folder, so the Data folder
    // the program creates beside the executable belongs to that test alone.
    void SetUp() override
    {
      fs::copy_file(fs::path(KESTREL_BIN_DIR) / "Kestrel", Root() / "Kestrel");
      fs::copy_file(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so", Root() / "libKestrelHostCore.so");
    }

    // The test's temporary folder, which also holds the program.
    const fs::path& Root() const { return m_dir.Path(); }
    // Paths inside the Data folder, built as absolute paths so they match the paths the program
    // prints.
    std::string DataFile(const std::string& name) const { return (Root() / "Data" / name).string(); }
    std::string SettingsFile() const { return DataFile("Config/Kestrel.ini"); }

    // Standard output and standard error together; the program starts in the ROM folder.
    CommandResult Run(const std::string& args, const std::string& where = "", const std::string& environment = "") const
    {
      // The executable is named by its absolute path, so the run works from any starting folder.
      const std::string folder = where.empty() ? Root().string() : where;
      // The test's own environment comes last, so that it may override the defaults.
      return RunCommand("cd '" + folder + "' && TSLR_ALLOW_SOFTWARE_VULKAN=1 TSLR_NO_DIALOG=1 " + environment + "'" +
                        (Root() / "Kestrel").string() + "' " + args + " </dev/null");
    }

    // Standard error alone.
    std::string RunErrors(const std::string& args, const std::string& environment = "") const
    {
      // 2>&1 first sends standard error to the captured stream, then >/dev/null throws standard
      // output away, so only standard error is returned.
      return RunCommand("{ cd '" + Root().string() + "' && TSLR_ALLOW_SOFTWARE_VULKAN=1 TSLR_NO_DIALOG=1 " + environment +
                        "./Kestrel " + args + " 2>&1 >/dev/null; }")
        .output;
    }

    // Creates any missing parent folders first, so a test can lay out a nested Data tree one call
    // per file.
    void WriteFile(const std::string& relative, const std::string& text) const
    {
      const fs::path path = Root() / relative;
      fs::create_directories(path.parent_path());
      WriteWholeFile(path.string(), text);
    }

    // Owns the temporary folder for the length of the test.
    CTempDir m_dir;
  };

  // The Vulkan loader finds no driver at all.
  const char* kNoVulkan = "VK_DRIVER_FILES=/nonexistent/icd.json VK_ICD_FILENAMES=/nonexistent/icd.json ";

  // Two games: kparent has a version, which is shown in brackets, and alongername1 has none.
  // kparent comes first in the file, yet the listing puts alongername1 first.
  const char* kGamesXml = R"(<?xml version="1.0"?>
<games>
  <game name="kparent"><identity><title>Kestrel Test</title><version>Export</version></identity>
    <hardware><stepping>2.1</stepping></hardware>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="a.bin" offset="0"/></region></roms></game>
  <game name="alongername1"><identity><title>Long Name</title></identity>
    <hardware><stepping>2.1</stepping></hardware>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="b.bin" offset="0"/></region></roms></game>
</games>
)";
}

TEST_F(ProgramTest, HelpPrintsTheUsageAndWritesTheDefaultSettingsFile)
{
  // -help exits 0 and on the way writes the default settings file, which uses CRLF line endings.
  const CommandResult result = Run("-help");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Kestrel: settings file: " + SettingsFile() + "\n"));
  // On a first run the host-core ini does not exist yet, and the banner says so.
  EXPECT_THAT(result.output, HasSubstr("Kestrel: host core ini: not created yet (first run).\n"));
  EXPECT_THAT(result.output, HasSubstr("Kestrel 0.9.9.8\n"));
  EXPECT_THAT(result.output, HasSubstr("Usage: Kestrel <romset> [options]\nROM set must be a valid ZIP file containing a single game.\n"));
  EXPECT_THAT(result.output, HasSubstr("  -game-xml-file=<file>   ROM set definition file [Default: " + DataFile("Config/Games.xml") + "]\n"));
  EXPECT_THAT(result.output, HasSubstr("  -log-output=<outputs>   Log output destination(s) [Default: " + DataFile("Kestrel.log") + "]\n"));
  EXPECT_THAT(result.output, HasSubstr("  -input-system=<s>       Input system [Default: sdlgamepad]\n"));
  EXPECT_THAT(result.output, HasSubstr("  -outputs=<s>            Outputs [Default: none]\n"));
  EXPECT_THAT(result.output, HasSubstr("  -dump-textures          Write textures to bitmap image files on exit\n\n"));
  const std::string settings = ReadWholeFile(SettingsFile());
  EXPECT_THAT(settings, HasSubstr("Default settings."));
  EXPECT_THAT(settings, HasSubstr("\r\n"));
}

TEST_F(ProgramTest, TheDefaultFileIsWrittenOnceAndAnExistingFileIsKept)
{
  ASSERT_EQ(Run("-help").exitCode, 0);
  // Once the file exists the program does not write it again, even when it holds only the user's
  // lines.
  WriteWholeFile(SettingsFile(), "[ Global ]\nSoundVolume = 42\n");
  const CommandResult second = Run("-print-gl-info");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(SettingsFile()), "[ Global ]\nSoundVolume = 42\n");
  EXPECT_THAT(second.output, HasSubstr("Kestrel: host core ini: "));
  EXPECT_THAT(second.output, Not(HasSubstr("not created yet")));

  // An empty file is the user's too.
  WriteWholeFile(SettingsFile(), "");
  // An empty settings file is also left as it is and not refilled with defaults.
  EXPECT_EQ(Run("-help").exitCode, 0);
  EXPECT_EQ(ReadWholeFile(SettingsFile()), "");
}

TEST_F(ProgramTest, AnUnreadableSettingsFileIsReportedAndKept)
{
  // A process running as root would read the file despite its permissions, so the test cannot run
  // there.
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  ASSERT_EQ(Run("-help").exitCode, 0);
  WriteWholeFile(SettingsFile(), "[ Global ]\nSoundVolume = 42\n");
  fs::permissions(SettingsFile(), fs::perms::none);
  const CommandResult result = Run("-print-gl-info");
  // Permissions are restored before the checks, so the contents can be read back and the temporary
  // folder removed.
  fs::permissions(SettingsFile(), fs::perms::owner_read | fs::perms::owner_write);
  // The read failure is reported, yet the run succeeds and the file is not rewritten.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.output, HasSubstr("Error: Unable to read the configuration file " + SettingsFile()));
  EXPECT_EQ(ReadWholeFile(SettingsFile()), "[ Global ]\nSoundVolume = 42\n");
}

TEST_F(ProgramTest, PrintGlInfoAnswersWithoutAWindow)
{
  const CommandResult result = Run("-print-gl-info");
  EXPECT_EQ(result.exitCode, 0);
  // The message points at -vulkan3d and prints no device details.
  EXPECT_THAT(result.output, HasSubstr("This build has no OpenGL renderer. Use -vulkan3d for the Vulkan backend.\n"));
}

TEST_F(ProgramTest, PrintGamesListsTheDefinitionsInColumns)
{
  WriteFile("games.xml", kGamesXml);
  const CommandResult result = Run("-print-games -game-xml-file=games.xml");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The header names the definitions file by its absolute path, although it was given as a
  // relative one.
  EXPECT_THAT(result.output, HasSubstr("Games defined in " + (Root() / "games.xml").string() +
                                       ":\n\n"
                                       "    ROM Set          Title\n"
                                       "    -------          -----\n"
                                       "    alongername1       Long Name\n"
                                       "    kparent          Kestrel Test (Export)\n"));
}

// A Games.xml written by hand: a misspelt name or a year that is no number is a warning with
// its file and line; a game the board cannot be configured for (an unknown stepping or
// hardware value) is refused there, never listed.
TEST_F(ProgramTest, PrintGamesNamesSlipsAndLeavesOutAGameTheBoardCannotBe)
{
  const struct
  {
    const char* name;
    const char* good;    // the listed game's <identity> and <file> extras
    const char* bad;     // the refused game's <hardware>
    std::string warning; // in the log, after "<file>, "
    std::string refusal; // on the terminal, after "<file>, "
  } cases[] = {
    { "a misspelt name and an unknown stepping", "<title>Good</title></identity>|crc23=\"0x1\"",
      "<hardware stepping=\"3.0\"/>",
      "line 4: unknown attribute 'crc23' in <file> of game 'kgood' (expected name, offset or crc32); it is ignored.",
      "line 5: stepping \"3.0\" of game 'kbad' is not one the board knows (expected 1.0, 1.5, 2.0 or 2.1); the game "
      "is refused." },
    { "a year that is no number and an unknown drive board", "<title>Good</title><year>199x</year></identity>|",
      "<hardware stepping=\"2.1\"><drive_board>Wheels</drive_board></hardware>",
      "line 3: year \"199x\" of game 'kgood' is not a number; it is shown as written.",
      "line 5: drive_board \"Wheels\" of game 'kbad' is not one the board knows (expected Wheel, Joystick, Ski or "
      "Billboard); the game is refused." },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string good = c.good;
    const size_t bar = good.find('|');
    WriteFile("games.xml", "<?xml version=\"1.0\"?>\n<games>\n"
                           "  <game name=\"kgood\"><identity>" + good.substr(0, bar) + "<hardware stepping=\"2.1\"/>\n"
                           "    <roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\" " +
                             good.substr(bar + 1) + "/></region></roms></game>\n"
                           "  <game name=\"kbad\"><identity><title>Bad</title></identity>" + c.bad + "\n"
                           "    <roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"b.bin\" offset=\"0\"/>"
                           "</region></roms></game>\n</games>\n");
    const CommandResult result = Run("-print-games -game-xml-file=games.xml");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string file = (Root() / "games.xml").string();
    EXPECT_THAT(result.output, HasSubstr("    kgood            Good\n"));
    EXPECT_THAT(result.output, Not(HasSubstr("kbad ")));
    // Warnings about the listed game go to the log, while the refusal of kbad is printed on the
    // terminal.
    EXPECT_THAT(ReadWholeFile(DataFile("Kestrel.log")), HasSubstr(file + ", " + c.warning));
    EXPECT_THAT(result.output, HasSubstr(file + ", " + c.refusal));
  }
}

// A clone loads over its parent's image: with its parent refused it is refused too, with the
// line that says where the parent's error is, and neither is listed.
TEST_F(ProgramTest, PrintGamesLeavesOutTheCloneOfARefusedParent)
{
  WriteFile("games.xml", "<?xml version=\"1.0\"?>\n<games>\n"
                         "  <game name=\"kgood\"><identity><title>Good</title></identity><hardware stepping=\"2.1\"/>\n"
                         "    <roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/>"
                         "</region></roms></game>\n"
                         "  <game name=\"kparent\"><hardware stepping=\"2.1\">\n"
                         "    <audio>Sterio</audio></hardware>\n"
                         "    <roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"p.bin\" offset=\"0\"/>"
                         "</region></roms></game>\n"
                         "  <game name=\"kclone\"\n"
                         "        parent=\"kparent\"><hardware stepping=\"2.1\"/>\n"
                         "    <roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"c.bin\" offset=\"0\"/>"
                         "</region></roms></game>\n</games>\n");
  const CommandResult result = Run("-print-games -game-xml-file=games.xml");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string file = (Root() / "games.xml").string();
  EXPECT_THAT(result.output, HasSubstr("    kgood            Good\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("kparent ")));
  EXPECT_THAT(result.output, Not(HasSubstr("kclone ")));
  EXPECT_THAT(result.output, HasSubstr(file + ", line 6: audio \"Sterio\" of game 'kparent' is not one the board knows"));
  // The clone's message points back at the parent's error line.
  EXPECT_THAT(result.output, HasSubstr(file + ", line 9: parent 'kparent' of game 'kclone' is refused (see " + file +
                                       ", line 6); the game is refused too."));
}

TEST_F(ProgramTest, PrintGamesWithoutDefinitionsSaysSoAndFails)
{
  // With no settings and no Games.xml, the listing fails with exit code 1.
  const CommandResult result = Run("-print-games");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.output, HasSubstr("No games defined.\n"));
  // The default file is missing: the message names it once and offers nothing else.
  const std::string games = DataFile("Config/Games.xml");
  EXPECT_THAT(result.output, HasSubstr("Error: The settings point Games.xml at '" + games + "', which cannot be read.\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("instead")));
  // A missing default path is not treated as a stale setting to repair.
  EXPECT_THAT(ReadWholeFile(DataFile("Kestrel.log")), Not(HasSubstr("repairing stale GameXMLFile")));
  // A file of the user's that is missing is offered the default in its place.
  const CommandResult named = Run("-print-games -game-xml-file=/nonexistent/My.xml");
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_THAT(named.output, HasSubstr("Error: The settings point Games.xml at '/nonexistent/My.xml', which cannot be read. "
                                      "Using '" + games + "' instead.\n"));

  // A Games.xml that does not parse also leaves no games and exit code 1.
  WriteFile("Data/Config/Games.xml", "<games><game name=\"x\">");
  const CommandResult broken = Run("-print-games");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_THAT(broken.output, HasSubstr("No games defined.\n"));
}

TEST_F(ProgramTest, AStaleGameXmlSettingFallsBackToTheDefault)
{
  // -help first creates the settings file, which the test then replaces.
  ASSERT_EQ(Run("-help").exitCode, 0);
  // A relative path that does not exist. The program repairs the setting to the default path, logs
  // that, and lists the games from there.
  WriteWholeFile(SettingsFile(), "[ Global ]\nGameXMLFile = \"gone/Games.xml\"\n");
  WriteFile("Data/Config/Games.xml", kGamesXml);
  const CommandResult result = Run("-print-games");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.output, HasSubstr("    kparent          Kestrel Test (Export)\n"));
  const std::string log = ReadWholeFile(DataFile("Kestrel.log"));
  EXPECT_THAT(log, HasSubstr("Config: repairing stale GameXMLFile 'gone/Games.xml' -> '" + DataFile("Config/Games.xml") + "'."));
}

TEST_F(ProgramTest, ExitCodes)
{
  struct Case
  {
    std::string args;
    int code;
    std::string message;
    // The settings window's runs get a video driver that cannot start, so no window opens.
    std::string environment = "";
  };
  // An empty message demands nothing on standard error, because every text contains the empty
  // string. -gui and the run with no arguments get a video driver that cannot start, so they fail
  // before a window opens.
  const Case cases[] = {
    { "-bogus game.zip", 1, "Error: Unknown option -bogus; `kestrel -help` lists the options.\n" },
    { "-log-level=loud game.zip", 1, "Error: Invalid log level: loud\nError: Unable to initialize logging system.\n" },
    { "-no-sound", 1, "Error: No ROM file specified.\n" },
    { "missing.zip", 1, "" },
    { "-gui", 1, "SDL could not initialize! Error: ", "SDL_VIDEO_DRIVER=no-such-driver " },
    { "", 1, "SDL could not initialize! Error: ", "SDL_VIDEO_DRIVER=no-such-driver " },
    { "-h", 0, "" },
  };
  for (const Case& test : cases)
  {
    const CommandResult result = Run(test.args, "", test.environment);
    EXPECT_EQ(result.exitCode, test.code) << test.args << "\n" << result.output;
    // Each case runs twice: once with both streams for the exit code, and once for standard error
    // alone.
    EXPECT_THAT(RunErrors(test.args, test.environment), HasSubstr(test.message)) << test.args;
  }
}

TEST_F(ProgramTest, ACommandLineErrorStopsBeforeLoggingStarts)
{
  const CommandResult result = Run("-bogus game.zip");
  EXPECT_EQ(result.exitCode, 1);
  // An unknown option ends the run before the log file is made.
  EXPECT_FALSE(fs::exists(DataFile("Kestrel.log")));
  EXPECT_THAT(result.output, Not(HasSubstr("Runtime configuration:")));
}

TEST_F(ProgramTest, TheLogStartsWithTheStartUpLines)
{
  ASSERT_EQ(Run("-print-gl-info -no-sound").exitCode, 0);
  const std::string log = ReadWholeFile(DataFile("Kestrel.log"));
  // The start-up lines record the version, the arguments one per line, the resolved paths and the
  // processor count.
  EXPECT_THAT(log, HasSubstr("[Info]  Kestrel 0.9.9.8 (save-state format 0.3a-WIP), built "));
  EXPECT_THAT(log, HasSubstr("[Info]  Started as:\n[Info]    argv[0] = " + (Root() / "Kestrel").string() +
                             "\n[Info]    argv[1] = -print-gl-info\n[Info]    argv[2] = -no-sound\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Paths: base='" + Root().string() + "/', config='" + SettingsFile() + "', log='" +
                             DataFile("Kestrel.log") + "'.\n"));
  EXPECT_THAT(log, HasSubstr("logical processor(s) reported by hardware_concurrency."));
  EXPECT_THAT(log, HasSubstr("Program terminated normally."));

  // The total agrees with the system's own account.
  std::ifstream meminfo("/proc/meminfo");
  // The first line of /proc/meminfo reads "MemTotal: <n> kB". Integer division by 1024 gives the
  // megabytes the log should show.
  std::string field;
  unsigned long long kilobytes = 0;
  meminfo >> field >> kilobytes;
  ASSERT_EQ(field, "MemTotal:");
  EXPECT_THAT(log, HasSubstr("[Info]  Host memory: " + std::to_string(kilobytes / 1024) + " MB total physical, "));
}

TEST_F(ProgramTest, TheOlderEmulatorsSettingsFileIsTakenOverOnce)
{
  // With no Kestrel.ini, this older settings file is moved into place unchanged and the source
  // disappears.
  WriteFile("Data/Config/Lumenforge.ini", "[ Global ]\nSoundVolume = 33\n");
  const CommandResult result = Run("-help");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.output, HasSubstr("Kestrel: migrated '" + DataFile("Config/Lumenforge.ini") + "' -> '" + SettingsFile() + "'.\n"));
  EXPECT_EQ(ReadWholeFile(SettingsFile()), "[ Global ]\nSoundVolume = 33\n");
  EXPECT_FALSE(fs::exists(DataFile("Config/Lumenforge.ini")));

  // With a settings file of its own the program leaves a later one alone.
  WriteFile("Data/Config/Lumenforge.ini", "[ Global ]\nSoundVolume = 44\n");
  // Kestrel.ini now exists, so a new Lumenforge.ini is neither moved nor read.
  const CommandResult second = Run("-help");
  EXPECT_THAT(second.output, Not(HasSubstr("migrated")));
  EXPECT_EQ(ReadWholeFile(SettingsFile()), "[ Global ]\nSoundVolume = 33\n");
  EXPECT_TRUE(fs::exists(DataFile("Config/Lumenforge.ini")));
}

// A second Ctrl+C ends a run inside its writes; the next start clears what they left, and
// says so in the log, but not what another copy still running is writing, and not a
// player's own files that merely look like temporary files, whichever folder they are in.
TEST_F(ProgramTest, TemporaryFilesOfKilledRunsGoAtTheNextStart)
{
  const std::string ended = std::to_string(EndedProcessId());
  const struct
  {
    std::string path;
    bool kept;
  } files[] = {
    { "Data/NVRAM/scud.nv.tmp-" + ended + "-0", false },
    { "Data/Saves/scud.zst1.tmp-" + ended + "-1", false },
    { "Data/Saves/scud.st12.tmp-" + ended + "-3", false },
    { "Data/Screenshots/Screenshot_2026-01-05_(07-08-09)_2.png.tmp-" + ended + "-0", false },
    { "Data/Config/Kestrel.ini.tmp-" + ended + "-2", false },
    { "Data/Cache/pipelines-x.bin.tmp-" + ended + "-0", false },
    { "Data/NVRAM/scud.nv", true },
    { "Data/NVRAM/holiday.tmp-20241216-01", true },  // no name a writer gives
  };
  // Every file gets the same content, and the kept flag says whether the start's sweep must leave
  // it.
  for (const auto& file : files)
    WriteFile(file.path, "half");
  // Names a player might choose, including one with the ended id, placed in all five swept
  // folders. The sweep must leave each of them, so it goes by more than the .tmp-<id>-<n> ending.
  const std::vector<std::string> players = { "notes.tmp-123-4", "letter.txt.tmp-1-1", "notes.tmp-" + ended + "-0" };
  const char* folders[] = { "Config", "Saves", "NVRAM", "Screenshots", "Cache" };
  for (const char* folder : folders)
    for (const std::string& name : players)
      WriteFile("Data/" + std::string(folder) + "/" + name, "the player's");
  // A writer still at work (here, in this process) keeps its file from the start's sweep.
  CWholeFileWriter writer;
  const std::string running = (Root() / "Data/NVRAM/daytona2.nv").string();
  // The writer stays open and uncommitted through the run, so its temporary file stands for a live
  // writer in another process.
  ASSERT_TRUE(writer.Open(running)) << writer.Error();
  ASSERT_TRUE(writer.Write("whole", 5));
  EXPECT_EQ(Run("-help").exitCode, 0);
  const std::string log = ReadWholeFile(DataFile("Kestrel.log"));
  for (const auto& file : files)
  {
    // Each file's presence must match its kept flag, and a removed file must be named in the log.
    EXPECT_EQ(file.kept, fs::exists(Root() / file.path)) << file.path;
    EXPECT_EQ(file.kept, log.find("Removed '" + (Root() / file.path).string() + "'") == std::string::npos) << file.path;
  }
  for (const char* folder : folders)
    for (const std::string& name : players)
      EXPECT_EQ("the player's", ReadWholeFile(DataFile(std::string(folder) + "/" + name))) << folder << "/" << name;
  // The open writer's temporary file survives the sweep and can still be committed after the run.
  EXPECT_TRUE(fs::exists(writer.TemporaryPath())) << writer.TemporaryPath();
  EXPECT_TRUE(writer.Commit()) << writer.Error();
}

TEST_F(ProgramTest, OlderLayoutsAreCopiedWithoutReplacingAnything)
{
  // Older top-level folders sit beside the executable, and the program copies them into Data.
  WriteFile("Config/Games.xml", "old games");
  WriteFile("Config/sub/ignored.txt", "in a subfolder");
  WriteFile("NVRAM/scud.nv", "old nvram");
  WriteFile("NVRAM/kept.nv", "old kept");
  WriteFile("Data/NVRAM/kept.nv", "new kept");
  WriteFile("Saves/scud.st", "old save");
  WriteFile("Assets/Boxarts/scud.png", "art");
  WriteFile("Assets/top.txt", "top");

  const CommandResult first = Run("-help");
  EXPECT_EQ(first.exitCode, 0);
  const std::string root = Root().string();
  // Assets are copied with their subfolders, two files here. Config gives only its top-level
  // Games.xml, and NVRAM only scud.nv, because Data's own kept.nv is not replaced.
  EXPECT_THAT(first.output, HasSubstr("Moved 2 file(s) from '" + root + "/Assets/' into '" + DataFile("Assets/") + "'.\n"));
  EXPECT_THAT(first.output, HasSubstr("Moved 1 file(s) from '" + root + "/Config/' into '" + DataFile("Config/") + "'.\n"));
  EXPECT_THAT(first.output, HasSubstr("Moved 1 file(s) from '" + root + "/NVRAM/' into '" + DataFile("NVRAM/") + "'.\n"));
  EXPECT_THAT(first.output, HasSubstr("Moved 1 file(s) from '" + root + "/Saves/' into '" + DataFile("Saves/") + "'.\n"));
  EXPECT_EQ(ReadWholeFile(DataFile("Config/Games.xml")), "old games");
  // The subfolder under Config is not copied.
  EXPECT_FALSE(fs::exists(DataFile("Config/sub")));
  EXPECT_EQ(ReadWholeFile(DataFile("NVRAM/scud.nv")), "old nvram");
  // The existing Data copy of kept.nv wins over the old one.
  EXPECT_EQ(ReadWholeFile(DataFile("NVRAM/kept.nv")), "new kept");
  EXPECT_EQ(ReadWholeFile(DataFile("Saves/scud.st")), "old save");
  EXPECT_EQ(ReadWholeFile(DataFile("Assets/Boxarts/scud.png")), "art");
  // Despite the word Moved in the message, the source files stay.
  EXPECT_TRUE(fs::exists(Root() / "NVRAM/scud.nv")) << "the sources stay";

  // Once the settings file exists only the assets are looked at again.
  fs::remove(DataFile("Saves/scud.st"));
  fs::remove(DataFile("Assets/Boxarts/scud.png"));
  WriteFile("Data/Assets/top.txt", "changed");
  // Assets are copied again on this second run: the deleted Boxarts file comes back, while the
  // changed top.txt is kept. Saves are not copied again.
  const CommandResult second = Run("-help");
  EXPECT_THAT(second.output, HasSubstr("Moved 1 file(s) from '" + root + "/Assets/' into '" + DataFile("Assets/") + "'.\n"));
  EXPECT_THAT(second.output, Not(HasSubstr("/Saves/'")));
  EXPECT_FALSE(fs::exists(DataFile("Saves/scud.st")));
  EXPECT_EQ(ReadWholeFile(DataFile("Assets/top.txt")), "changed");
}

TEST_F(ProgramTest, StartsWithoutTheHostCoreLibrary)
{
  fs::remove(Root() / "libKestrelHostCore.so");
  // Without the library the program still starts, reports the library unavailable, and -help exits
  // 0.
  const CommandResult result = Run("-help");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.output, HasSubstr("Kestrel: host core unavailable: "));
  EXPECT_THAT(result.output, HasSubstr("Usage: Kestrel <romset> [options]"));
}

TEST_F(ProgramTest, BrokenSettingsFileIsReportedAndTheProgramGoesOn)
{
  ASSERT_EQ(Run("-help").exitCode, 0);
  // Settings that cannot be parsed do not stop the listing from the default Games.xml.
  WriteWholeFile(SettingsFile(), "[ Global\nthis is = = not ini\n\"\n");
  WriteFile("Data/Config/Games.xml", kGamesXml);
  const CommandResult result = Run("-print-games");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("    kparent          Kestrel Test (Export)\n"));
}

TEST_F(ProgramTest, WithoutAUsableVulkanDeviceTheProgramEndsBeforeAnythingElse)
{
  // kNoVulkan points the loader at files that do not exist, so no driver is found. A run with a
  // game fails the Vulkan check before even the version banner.
  const CommandResult result = Run("game.zip", "", kNoVulkan);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Kestrel: Vulkan 1.3 requirement not met"));
  EXPECT_THAT(result.output, Not(HasSubstr("Kestrel 0.9.9.8\n")));
  EXPECT_THAT(result.output, Not(HasSubstr("Kestrel: startup checks done")));
}

// What only prints needs no Vulkan device: help, the game list, the inputs of no game.
TEST_F(ProgramTest, RequestsThatOnlyPrintAreAnsweredWithoutVulkan)
{
  WriteFile("Data/Config/Games.xml", kGamesXml);
  struct Case
  {
    const char* args;
    const char* printed;
  };
  // Each of these only prints, so it passes the start-up checks without a device and exits 0. The
  // -h case also checks a line further down the help.
  const Case cases[] = {
    { "-help", "Usage: Kestrel <romset> [options]\n" },
    { "-h -no-sound", "  -print-inputs           Prints current input configuration\n" },
    { "-print-games", "    kparent          Kestrel Test (Export)\n" },
    { "-print-gl-info", "This build has no OpenGL renderer." },
    { "-print-inputs", "Input System: SDL" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args);
    const CommandResult result = Run(c.args, "", kNoVulkan);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.printed));
    EXPECT_THAT(result.output, Not(HasSubstr("Vulkan 1.3 requirement not met")));
    EXPECT_THAT(result.output, Not(HasSubstr("stack trace")));
    EXPECT_THAT(result.output, HasSubstr("Kestrel: startup checks done ("));
  }
  // A game, the settings window or the input configuration still need the device.
  for (const char* args : { "game.zip -help -gui", "-print-inputs game.zip", "-print-inputs -config-inputs" })
  {
    SCOPED_TRACE(args);
    // A game, even beside -help, as well as the settings window or -config-inputs, still need a
    // device, so these end with exit code 1.
    const CommandResult result = Run(args, "", kNoVulkan);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Vulkan 1.3 requirement not met"));
  }
}

// The command line is read before the Vulkan check: a mistyped option is named on a machine
// without a Vulkan device too, and the program ends before the check.
TEST_F(ProgramTest, OptionErrorsAreNamedWithoutVulkan)
{
  // Both spellings are unknown options, so they are refused while the command line is read, before
  // the Vulkan check and before the log is created.
  for (const char* option : { "-foo", "--version" })
  {
    SCOPED_TRACE(option);
    const CommandResult result = Run(std::string(option) + " game.zip", "", kNoVulkan);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr(std::string("Error: Unknown option ") + option + "; `kestrel -help` lists the options.\n"));
    EXPECT_THAT(result.output, Not(HasSubstr("Vulkan 1.3 requirement not met")));
    EXPECT_FALSE(fs::exists(DataFile("Kestrel.log")));
  }
}

// A machine whose only Vulkan device is a software one (lavapipe here): the message names the
// switch that lets it in, once, and the expected failure prints no stack trace.
TEST_F(ProgramTest, ASoftwareOnlyMachineIsToldAboutTheSwitch)
{
  // Counts occurrences of part. Restarting the search one character after each match also counts
  // overlapping ones.
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  };
  std::string icd;
  // If both candidates exist, the last one found is used.
  for (const char* candidate : { "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", "/usr/share/vulkan/icd.d/lvp_icd.json" })
    if (fs::exists(candidate))
      icd = candidate;
  if (icd.empty())
    GTEST_SKIP() << "lavapipe is not installed";
  const CommandResult result =
    Run("game.zip", "", "VK_DRIVER_FILES=" + icd + " VK_ICD_FILENAMES=" + icd + " TSLR_ALLOW_SOFTWARE_VULKAN=0 ");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Kestrel: Vulkan 1.3 requirement not met: Only software rasterisers"));
  EXPECT_THAT(result.output, HasSubstr("start it with the environment variable TSLR_ALLOW_SOFTWARE_VULKAN=1."));
  // The explanation and the switch each appear exactly once in the output.
  EXPECT_EQ(count(result.output, "Only software rasterisers"), 1u) << result.output;
  EXPECT_EQ(count(result.output, "TSLR_ALLOW_SOFTWARE_VULKAN=1"), 1u) << result.output;
  EXPECT_THAT(result.output, Not(HasSubstr("Please update the graphics driver")));
  EXPECT_THAT(result.output, Not(HasSubstr("stack trace")));
  // The log keeps the stack for a bug report, and the box's whole text.
  const std::string log = ReadWholeFile(DataFile("Kestrel.log"));
  // Unlike the terminal, the log keeps the fatal line and the box's whole text.
  EXPECT_THAT(log, HasSubstr("[Fatal] Vulkan 1.3 requirement not met: "));
  EXPECT_THAT(log, HasSubstr("[Fatal] Kestrel - Vulkan requirements not met\nKestrel requires Vulkan 1.3"));
}

// A value that cannot be right is read as the nearest sound one, and said once, wherever it
// comes from, in the log and on the terminal (also when the log goes there too): a negative
// dead zone is none at all, not a full one.
TEST_F(ProgramTest, ValuesThatCannotBeRightAreReportedOnceAndReplaced)
{
  WriteFile("Data/Config/Games.xml", kGamesXml);
  // Two bad values come from the settings file and three from the command line.
  WriteWholeFile(SettingsFile(), "[ Global ]\nInputMouseXDeadZone = -1\nCRTcolors = banana\n");
  const CommandResult result =
    Run("-print-games -upscalemode=9 -ss=99 -sound-volume=loud -log-output=Data/Kestrel.log,stdout,stderr");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string log = ReadWholeFile(DataFile("Kestrel.log"));
  // Out-of-range values clamp to the nearer end of their range, so -1 becomes 0 and 99 becomes 8.
  // Text that is not a number takes the default. A value outside the allowed set becomes 2.
  for (const char* line : {
         "Settings: InputMouseXDeadZone = -1 is outside its range 0 to 100; using 0.\n",
         "Settings: CRTcolors = banana is not a number; using the default 0.\n",
         "Settings: UpscaleMode = 9 is not one of its allowed values 0, 1, 2, 3; using 2.\n",
         "Settings: Supersampling = 99 is outside its range 1 to 8; using 8.\n",
         "Settings: SoundVolume = loud is not a number; using the default 100.\n",
       })
  {
    EXPECT_THAT(log, HasSubstr(line));
    // find equal to rfind means the line occurs once, given the check above that it occurs at all.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said once: " << line;
    EXPECT_THAT(result.output, HasSubstr(line));
    // The merged output carries both the log's copies and the program's own report, yet each line
    // must still appear there only once.
    EXPECT_EQ(result.output.find(line), result.output.rfind(line)) << "printed once: " << line;
  }
}
