// A ROM launch under a display of its own with the software Vulkan device: the board boot
// program zipped as a game, the game window with its presenter, the run loop, and the
// teardown on a normal end and on a failure after the window.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"
#include "Support/ZipFixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace
{
  class LaunchWindowTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // A small window keeps the software device quick.
      if (!PrepareBootProgramFolder(Root(), "[ Global ]\nXResolution = 496\nYResolution = 384\nRefreshRate = 57.5\n"))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    const fs::path& Root() const { return m_dir.Path(); }
    std::string Log() const { return ReadWholeFile((Root() / "Data/Kestrel.log").string()); }

    CommandResult Run(const std::string& args, const std::string& environment = "") const
    {
      return RunCommand("cd '" + Root().string() + "' && " + environment + " timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip " + args +
                        " </dev/null");
    }

    CTempDir m_dir;
  };

  void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts)
  {
    size_t at = 0;
    for (const std::string& part : parts)
    {
      const size_t found = text.find(part, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part;
      at = found + part.size();
    }
  }
}

// A benchmark that runs its full time ends the session with result 0, and the program then
// ends normally. The audio output is SDL's dummy device, so the result cannot hinge on
// whether this machine has a sound server.
TEST_F(LaunchWindowTest, ARunOfTheLoopEndsThroughTheWholeTeardown)
{
  const CommandResult result = Run("-benchmark -benchmark-seconds=1", "SDL_AUDIO_DRIVER=dummy");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectInOrder(Log(), { "[Info]  Game: 'kboot.zip' resolves to set 'kboot' (Kestrel boot check, ).\n",
                         "[Info]  Pace: RefreshRate 57.50 -> 57.52416 Hz",
                         "[Info]  Runtime configuration:\n",
                         "[Info]    XResolution=496\n",
                         "Vulkan: swapchain 496x384",
                         " emulated frame(s), ",
                         "[Info]  Session: outputs released.\n",
                         "[Info]  Session: crosshair released.\n",
                         "[Info]  Session: game window and Vulkan context released.\n",
                         "[Info]  Session: returned with code 0; back to the settings window.\n",
                         "[Info]  Program terminated normally.\n" });
}

TEST_F(LaunchWindowTest, UnknownOutputsFailAfterTheWindowThroughTheWholeTeardown)
{
  const CommandResult result = Run("-outputs=bogus");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  ExpectInOrder(Log(), { "Vulkan: swapchain ready",
                         "[Error] Unknown outputs: bogus\n",
                         "[Info]  Session: outputs released.\n",
                         "[Info]  Session: crosshair released.\n",
                         "[Info]  Session: game window and Vulkan context released.\n",
                         "[Info]  Session: returned with code 1; back to the settings window.\n",
                         "[Info]  Program terminated due to an error.\n" });
}
