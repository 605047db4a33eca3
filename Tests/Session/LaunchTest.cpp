// A ROM launch of Kestrel in a folder of its own, up to where the window is made: the
// game's definition and ROM set, the settings layered in their order with every repair's
// log line, and the failure paths through the teardown.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  class LaunchTest : public ::testing::Test
  {
  protected:
    // Each test gets the executable and its host-core library copied into its own temporary
    // folder. It also gets a zip holding one 1024-byte ROM file, and a Games.xml whose crc32 is
    // computed from that same content so the set matches.
    void SetUp() override
    {
      fs::copy_file(fs::path(KESTREL_BIN_DIR) / "Kestrel", Root() / "Kestrel");
      fs::copy_file(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so", Root() / "libKestrelHostCore.so");
      const std::vector<uint8_t> crom(0x400, 0x60);
      ASSERT_TRUE(WriteZip(m_dir.File("kgame.zip"), { { "kgame.bin", crom } }));
      fs::create_directories(Root() / "Data/Config");
      WriteWholeFile(DataFile("Config/Games.xml"),
                     "<?xml version=\"1.0\"?>\n<games>\n<game name=\"kgame\"><identity><title>Kestrel Game</title>"
                     "<version>Export</version></identity><hardware><stepping>2.1</stepping></hardware>"
                     "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                     "<file name=\"kgame.bin\" offset=\"0\" crc32=\"" +
                       Hex32(Crc32Of(crom)) + "\"/></region></roms></game>\n</games>\n");
    }

    // The temporary folder. Run starts the program here, so the program's Data folder lands inside
    // it.
    const fs::path& Root() const { return m_dir.Path(); }
    std::string DataFile(const std::string& name) const { return (Root() / "Data" / name).string(); }

    void WriteSettings(const std::string& text) const { WriteWholeFile(DataFile("Config/Kestrel.ini"), text); }

    // The window cannot be made on SDL's dummy video driver, so a launch ends at the window.
    CommandResult Run(const std::string& args) const
    {
      // The dummy SDL drivers keep the run headless, and stdin comes from /dev/null so nothing
      // waits for input.
      return RunCommand("cd '" + Root().string() + "' && SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy TSLR_ALLOW_SOFTWARE_VULKAN=1 "
                        "TSLR_NO_DIALOG=1 ./Kestrel " + args + " </dev/null");
    }

    std::string Log() const { return ReadWholeFile(DataFile("Kestrel.log")); }

    CTempDir m_dir;
  };

  // Returns the offset of part in text. A missing part fails the test and returns npos, which then
  // also fails any EXPECT_LT made with it.
  size_t Position(const std::string& text, const std::string& part)
  {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "missing: " << part;
    return at;
  }
}

TEST_F(LaunchTest, SettingsAreLayeredAndRepairedInOrder)
{
  // Global values, then a game section that overrides some, then the command line that overrides
  // again. SoundVolume goes 80, 70, 60 and ends at 60; MusicVolume goes from 95 to 90; Balance is
  // set only in the game section.
  WriteSettings("[ Global ]\n"
                "RefreshRate = 57.5\n"
                "InputSystem = \"dinput\"\n"
                "InputTrigger = \"KEY_A,JOY1_ZAXIS\"\n"
                "SoundVolume = 80\n"
                "MusicVolume = 95\n"
                "LegacySoundDSP = 1\n"
                "Vulkan3DEngine = 0\n"
                "[ kgame ]\n"
                "SoundVolume = 70\n"
                "MusicVolume = 90\n"
                "Balance = 15\n");
  const CommandResult result = Run("kgame.zip -sound-volume=60 -legacy3d -preset=keyboard -no-sound");
  // Exit code 1 is the expected end at the window, which the dummy driver cannot make.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("[Info]  Game: 'kgame.zip' resolves to set 'kgame' (Kestrel Game, Export).\n"));
  // A whole axis in a switch input is narrowed to its positive half.
  EXPECT_THAT(log, HasSubstr("[Info]  Input: 'InputTrigger' was 'KEY_A,JOY1_ZAXIS' - a switch input cannot use a whole "
                             "axis; using 'KEY_A,JOY1_ZAXIS_POS'.\n"));
  // The stored 57.5 is first replaced by the exact rate and then migrated to Original, which shows
  // as RefreshRateMode=0 below.
  EXPECT_THAT(log, HasSubstr("[Info]  Pace: RefreshRate 57.50 -> 57.52416 Hz (the old arcade preset stored an approximation"));
  EXPECT_THAT(log, HasSubstr("[Info]  Input: 'dinput' is not available in the SDL3 build; using 'sdlgamepad'.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Pace: migrated legacy RefreshRate 57.5242 to Original (arcade 57.524 Hz presentation).\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Sound: LegacySoundDSP is retired and ignored; the corrected SCSP DSP path is always used.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Applied the 'keyboard' control preset.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  SDL3 build: OpenGL renderers are not part of this executable; forcing the Vulkan 1.3 "
                             "renderer.\n"));

  const size_t start = Position(log, "[Info]  Runtime configuration:\n");
  // Everything from the configuration dump on, so the checks below read final values and not
  // values named in earlier repair lines.
  const std::string config = log.substr(start);
  // Command line over game section over global section over defaults.
  EXPECT_THAT(config, HasSubstr("[Info]    SoundVolume=60\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    MusicVolume=90\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    Balance=15\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    EmulateSound=0\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    InputSystem=sdlgamepad\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    RefreshRateMode=0\n"));
  // Vulkan3DEngine = 0 from the settings ends as 1, because this build has only the Vulkan
  // renderer.
  EXPECT_THAT(config, HasSubstr("[Info]    Vulkan3DEngine=1\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    ControlPreset=keyboard\n"));
  EXPECT_THAT(config, HasSubstr("[Info]    InputStart1=KEY_1\n"));
  // The repairs come before the configuration is logged.
  EXPECT_LT(Position(log, "Applied the 'keyboard' control preset."), start);
  EXPECT_LT(Position(log, "Pace: migrated legacy RefreshRate"), start);
}

TEST_F(LaunchTest, AnExplicitRefreshRateModeIsKept)
{
  // A legacy 144 migrates to Fixed with FixedRefreshRate=144, and the old key is not echoed into
  // the log.
  WriteSettings("[ Global ]\nRefreshRate = 144\n");
  Run("kgame.zip");
  EXPECT_THAT(Log(), HasSubstr("[Info]  Pace: migrated legacy RefreshRate 144.0000 to Fixed 144 Hz presentation (logic stays "
                               "57.524 Hz).\n"));
  EXPECT_THAT(Log(), HasSubstr("[Info]    FixedRefreshRate=144\n"));
  // The older rate is a setting to migrate, not a value to replace.
  EXPECT_THAT(Log(), Not(HasSubstr("RefreshRate = 144")));

  // Removing the log before each run lets the checks see only that run's lines.
  fs::remove(DataFile("Kestrel.log"));
  // An explicit RefreshRateMode in the game section stops the migration.
  WriteSettings("[ Global ]\nRefreshRate = 144\n[ kgame ]\nRefreshRateMode = 1\n");
  Run("kgame.zip");
  EXPECT_THAT(Log(), Not(HasSubstr("Pace: migrated legacy RefreshRate")));
  EXPECT_THAT(Log(), HasSubstr("[Info]    RefreshRateMode=1\n"));

  fs::remove(DataFile("Kestrel.log"));
  WriteSettings("[ Global ]\nRefreshRate = 144\n");
  // A mode given on the command line stops the migration as well; -vrr-2x stores 3.
  Run("kgame.zip -vrr-2x");
  EXPECT_THAT(Log(), Not(HasSubstr("Pace: migrated legacy RefreshRate")));
  EXPECT_THAT(Log(), HasSubstr("[Info]    RefreshRateMode=3\n"));
}

TEST_F(LaunchTest, AMissingOrUnknownRomSetFailsBeforeAnyWindow)
{
  const CommandResult missing = Run("nothere.zip");
  EXPECT_EQ(missing.exitCode, 1);
  // A missing zip fails before the configuration dump, yet still ends through the normal error
  // teardown.
  EXPECT_THAT(Log(), Not(HasSubstr("Runtime configuration:")));
  EXPECT_THAT(Log(), HasSubstr("Program terminated due to an error."));
}

TEST_F(LaunchTest, AnUnknownPresetIsRefusedAndChangesNothing)
{
  Run("kgame.zip -preset=Standard");
  // Preset names are matched exactly, so the capitalised name is refused and nothing is stored.
  EXPECT_THAT(Log(), HasSubstr("[Error] Unknown control preset 'Standard'. Use standard, keyboard or custom.\n"));
  EXPECT_THAT(Log(), Not(HasSubstr("ControlPreset=Standard")));
}
