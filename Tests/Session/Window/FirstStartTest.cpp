// A new player's first start on a Linux desktop without sound: a fresh copy of the program
// (no settings file yet) runs the board boot program as its game in a benchmark, with no
// SDL audio driver chosen and every sound server and sound card out of reach. It must run
// silent with one warning, write a first settings file that needs no repair, and log no
// error.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  class FirstStartTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      fs::create_directories(Root());
      fs::create_directories(Home());
      if (!PrepareBootProgramFolder(Root(), "", false))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    fs::path Root() const { return m_dir.Path() / "kestrel"; }
    fs::path Home() const { return m_dir.Path() / "home"; }
    std::string Log() const { return ReadWholeFile((Root() / "Data/Kestrel.log").string()); }

    // No SDL_AUDIO_DRIVER, and neither a sound server nor ALSA's configuration to be found:
    // what a machine without sound offers, whatever this one has.
    CommandResult Run(const std::string& args) const
    {
      const std::string runtime = (m_dir.Path() / "runtime").string();
      fs::create_directories(runtime);
      return RunCommand("cd '" + Root().string() + "' && env -u SDL_AUDIO_DRIVER -u XDG_CONFIG_HOME HOME='" +
                        Home().string() + "' XDG_RUNTIME_DIR='" + runtime +
                        "' PULSE_SERVER=unix:/nonexistent/pulse ALSA_CONFIG_PATH=/nonexistent/alsa.conf "
                        "PIPEWIRE_REMOTE=/nonexistent/pipewire AUDIODEV=/nonexistent/dsp timeout " + ProgramLimitSeconds() + " ./Kestrel " +
                        args + " </dev/null");
    }

    // Whether a process of this user may lower its nice value by one: without the
    // privilege (a player who is not root, a container) and without room under
    // RLIMIT_NICE the program cannot raise its priority and says so once.
    static bool MayRaisePriority()
    {
      const pid_t child = fork();
      if (child == 0)
      {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, 0);
        _exit(errno == 0 && setpriority(PRIO_PROCESS, 0, now - 1) == 0 ? 0 : 1);
      }
      int status = 0;
      return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
    {
      std::vector<std::string> found;
      std::istringstream lines(text);
      std::string line;
      while (std::getline(lines, line))
        if (line.find(part) != std::string::npos)
          found.push_back(line);
      return found;
    }

    CTempDir m_dir;
  };
}

TEST_F(FirstStartTest, ABenchmarkWithoutSoundRunsSilentAndClean)
{
  const CommandResult result = Run("kboot.zip -benchmark -benchmark-seconds=2");
  const std::string log = Log();
  ASSERT_EQ(result.exitCode, 0) << result.output << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[Info\]  BENCH: [0-9.]+ s, [0-9]+ emulated frame)"))) << log;

  // One warning, on the console and in the log, names why the game is silent.
  const std::vector<std::string> silent = LinesWith(log, "the game runs without sound.");
  ASSERT_EQ(silent.size(), 1u) << log;
  EXPECT_EQ(silent[0].rfind("[Warn]  Audio: no audio device could be opened (", 0), 0u) << silent[0];
  EXPECT_EQ(LinesWith(result.output, "Warning: Audio: no audio device could be opened (").size(), 1u) << result.output;
  // The silent output still paces and counts like a device.
  EXPECT_THAT(log, HasSubstr("Audio: buffer "));

  // No error line anywhere but the one a user without the right to raise the priority
  // meets, and none of ALSA's own lines from SDL's probing.
  std::vector<std::string> errors = LinesWith(log + result.output, "Error");
  if (!MayRaisePriority())
  {
    EXPECT_EQ(LinesWith(log, "[Error] Could not raise process priority (error ").size(), 1u) << log;
    std::erase_if(errors, [](const std::string& line) { return line.find("Could not raise process priority (error ") != std::string::npos; });
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(LinesWith(result.output, "ALSA lib").empty()) << result.output;
  // Nothing bound needs more than the system cursor: a desktop without a readable
  // /dev/input gets a note in the log, no warning on the terminal.
  EXPECT_TRUE(LinesWith(result.output, "Warning: Input:").empty()) << result.output;

  // The first settings file keeps the automatic pacing and points at the download folder.
  EXPECT_THAT(log, Not(HasSubstr("migrated legacy RefreshRate")));
  EXPECT_THAT(log, HasSubstr("Pace: mode auto"));
  const std::string settings = ReadWholeFile((Root() / "Data/Config/Kestrel.ini").string());
  EXPECT_THAT(settings, HasSubstr("ROMPath = \"" + (Home() / "Downloads").string() + "\"\r\n"));
  EXPECT_THAT(settings, HasSubstr("RefreshRateMode = 1\r\n"));
  // The built-in backdrop is not shipped: said once, as information.
  EXPECT_EQ(LinesWith(log, "Bezel: no backdrop picture at ").size(), 1u);

  // The next start reads the file it wrote and still needs no migration (printing the
  // inputs merges the settings as a launch does).
  const CommandResult second = Run("-print-inputs");
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_THAT(Log(), HasSubstr("RefreshRateMode=1"));
  EXPECT_THAT(Log(), Not(HasSubstr("migrated legacy RefreshRate")));
}

// The exclusive-mode search looks at the size the player configured before any window has
// one of its own.
TEST_F(FirstStartTest, TheExclusiveModeSearchUsesTheConfiguredSize)
{
  const CommandResult result = Run("kboot.zip -benchmark -benchmark-seconds=1 -res=640,480 -exclusive-refresh-rate=57.524");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Exclusive fullscreen: no 57/58 Hz display mode at 640x480 on display"));
  EXPECT_THAT(log, Not(HasSubstr("at 0x0")));
}

// A binding that names a mouse by number needs the per-device mice: when they cannot be
// read, the warning with its remedy is given (once).
TEST_F(FirstStartTest, AMouseBoundByNumberWarnsWhenRawMiceAreUnavailable)
{
  ASSERT_EQ(Run("-help").exitCode, 0);
  const std::string settings = (Root() / "Data/Config/Kestrel.ini").string();
  WriteWholeFile(settings, ReadWholeFile(settings) + "InputGunX = MOUSE1_XAXIS\r\n");
  const CommandResult result = Run("kboot.zip -benchmark -benchmark-seconds=1");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  if (Log().find("per-device raw mouse input active") != std::string::npos)
    GTEST_SKIP() << "this machine lets the program read its mice";
  EXPECT_EQ(LinesWith(result.output, "Warning: Input: per-device raw mouse input could not register").size(), 1u)
    << result.output;
}
