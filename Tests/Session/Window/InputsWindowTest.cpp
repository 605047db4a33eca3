// The game inputs of a launch under a display of its own: keys sent with xdotool to the
// game window drive the hotkeys and the text-mode input configuration; input printing.

#include "Render/Image/ImageCodecs.h"
#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/KeyDrive.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace
{
  class InputsWindowTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!HaveTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
      if (!PrepareBootProgramFolder(Root(), "[ Global ]\nXResolution = 496\nYResolution = 384\nRefreshRate = 57.5\n"))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    const fs::path& Root() const { return m_dir.Path(); }
    std::string Log() const { return ReadWholeFile((Root() / "Data/Kestrel.log").string()); }

    // Runs Kestrel in the background, waits for its window named like title, focuses it
    // and runs the xdotool steps (shell lines, with hold CHECK KEY..., await CHECK, title and
    // said available).
    CommandResult Drive(const std::string& args, const std::string& title, const std::string& steps,
                        const std::string& environment = "") const
    {
      const std::string script = Root().string() + "/drive.sh";
      WriteWholeFile(script, "cd '" + Root().string() + "'\n"
                             + KeyDriveFunctions()
                             + environment + " ./Kestrel " + args + " </dev/null >out.txt 2>&1 &\n"
                             "pid=$!\n"
                             "wid=$(timeout $limit xdotool search --sync --onlyvisible --name '" + title + "' | head -n 1)\n"
                             "[ -n \"$wid\" ] || { kill $pid; echo no window; exit 3; }\n"
                             "xdotool windowfocus --sync $wid\n"
                             "title() { xdotool getwindowname $wid; }\n"
                             "said() { grep -q \"$1\" out.txt; }\n" +
                               steps +
                               "\nwait $pid\necho \"exit $?\"\ncat out.txt\n");
      return RunCommand("timeout " + ProgramLimitSeconds() + " bash '" + script + "'");
    }

    CTempDir m_dir;
  };
}

TEST_F(InputsWindowTest, HotkeysInTheGameWindow)
{
  const CommandResult result =
    Drive("kboot.zip", "Kestrel",
          "hold 'said \"Save slot: 2\"' F6\n"
          "hold 'said \"Sound volume: 110\"' F12\n"
          "hold 'title | grep -q Paused' alt p\ntitle\n"
          "hold '! title | grep -q Paused' alt p\ntitle\n"
          "hold 'said \"Saved state to\"' F5\n"
          "hold 'said \"Loaded state from\"' F7\n"
          "hold 'said \"Screenshot created\"' alt s\n"
          "hold '! kill -0 $pid 2>/dev/null' Escape\n");
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Save slot: 2"));
  EXPECT_THAT(result.output, HasSubstr("Sound volume: 110%"));
  EXPECT_THAT(result.output, HasSubstr("(Paused)\n"));
  EXPECT_THAT(result.output, HasSubstr("Saved state to '"));
  EXPECT_THAT(result.output, HasSubstr("Loaded state from '"));
  EXPECT_THAT(result.output, HasSubstr("Screenshot created: "));
  EXPECT_THAT(result.output, HasSubstr("exit 0\n"));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Quick-save slot 2 (empty)."));
  EXPECT_THAT(log, HasSubstr("Session: input system released."));
}

// A screenshot and a quick save asked for in the same frame, and the exit key right after:
// the save's thumbnail is captured first and the screenshot waits for the writer, so the
// game ends before the screenshot is even taken unless the exit waits for it. Every
// screenshot announced exists and decodes, and none is reported as lost.
TEST_F(InputsWindowTest, AScreenshotTakenWithASaveJustBeforeLeavingIsWritten)
{
  const CommandResult result =
    Drive("kboot.zip", "Kestrel",
          "await \"grep -q 'TSLR_SAVE_STATE_FRAME fired' Data/Kestrel.log 2>/dev/null\"\n"
          "hold '! kill -0 $pid 2>/dev/null' Escape\n",
          "TSLR_SCREENSHOT_FRAME=150 TSLR_SAVE_STATE_FRAME=150");
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Saved state to '"));
  EXPECT_THAT(result.output, HasSubstr("exit 0\n"));
  EXPECT_THAT(result.output, ::testing::Not(HasSubstr("Screenshot not created")));
  std::vector<std::string> shots;
  std::istringstream lines(result.output);
  const std::string announced = "Screenshot created: ";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(announced, 0) == 0)
      shots.push_back(line.substr(announced.size()));
  ASSERT_EQ(shots.size(), 1u) << result.output;
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  EXPECT_TRUE(LoadImageRgba8(shots[0], rgba, width, height, error)) << shots[0] << ": " << error << "\n" << Log();
  EXPECT_EQ(width, 496u);
  EXPECT_EQ(height, 384u);
  // The save's thumbnail, asked for in the same frame, is in the container too.
  EXPECT_THAT(Log(), HasSubstr("Saved state to '"));
  EXPECT_THAT(Log(), ::testing::Not(HasSubstr("thumbnail 0 bytes")));
}

namespace
{
  // A file of the player's, with comments, a key of another program and a game section.
  const char* kCommentedSettings = "; my own settings\n[ Global ]\nXResolution = 496\nYResolution = 384\n"
                                   "RefreshRate = 57.5 ; old\nMyFrontEndKey = 42\n; end of mine\n\n"
                                   "; the boot check\n[ kboot ]\nWideScreen = 1 ; wide\n";
}

TEST_F(InputsWindowTest, InputConfigurationFinishedWithKeys)
{
  // Clear the first input, then finish: the settings file keeps the change, and every line
  // of the player's stays.
  const std::string path = (Root() / "Data/Config/Kestrel.ini").string();
  WriteWholeFile(path, kCommentedSettings);
  const CommandResult result = Drive("-config-inputs", "Configuring Default Inputs",
                                     "hold 'said Cleared' c\nhold '! kill -0 $pid 2>/dev/null' q\n");
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Cleared"));
  EXPECT_THAT(result.output, HasSubstr("exit 0\n"));
  const std::string settings = ReadWholeFile(path);
  EXPECT_THAT(settings, HasSubstr(";;\n;; Kestrel Configuration File\n;; Updated from input configuration.\n"));
  // The one binding changed, after the file's last global setting; no other binding is written.
  EXPECT_THAT(settings, HasSubstr("; my own settings\n[ Global ]\nXResolution = 496\nYResolution = 384\n"
                                  "RefreshRate = 57.5 ; old\nMyFrontEndKey = 42\nInputStart1 = NONE\n"
                                  "; end of mine\n\n; the boot check\n[ kboot ]\nWideScreen = 1 ; wide\n"));
  EXPECT_EQ(settings.find("Input"), settings.find("InputStart1 = NONE")) << settings;
  EXPECT_EQ(settings.find("Input", settings.find("InputStart1 = NONE") + 1), std::string::npos) << settings;
}

// A configuration that changes no binding writes nothing and says nothing of saving. (The
// boot program's game has no controls of its own, so its configuration ends at once.)
TEST_F(InputsWindowTest, InputConfigurationOfAGameThatChangesNothingWritesNothing)
{
  const std::string path = (Root() / "Data/Config/Kestrel.ini").string();
  WriteWholeFile(path, kCommentedSettings);
  const CommandResult result = Drive("kboot.zip -config-inputs", "Kestrel boot check",
                                     "await \"said 'Configure Inputs for'\"\n"
                                     "hold '! kill -0 $pid 2>/dev/null' Escape\n");
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Configure Inputs for"));
  EXPECT_THAT(result.output, ::testing::Not(HasSubstr("successfully saved")));
  EXPECT_EQ(ReadWholeFile(path), kCommentedSettings);
}

TEST_F(InputsWindowTest, InputsArePrintedWithoutAGame)
{
  const CommandResult result = RunCommand("cd '" + Root().string() + "' && timeout " + ProgramLimitSeconds() + " ./Kestrel -print-inputs </dev/null");
  EXPECT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Input Assignments"));
  EXPECT_THAT(result.output, HasSubstr("Input System: SDL"));
  EXPECT_THAT(Log(), HasSubstr("Session: input system released."));
}

TEST_F(InputsWindowTest, NetworkAndWindowOutputsLetTheGameRun)
{
  for (const char* outputs : { "net", "win" })
  {
    const CommandResult result = RunCommand("cd '" + Root().string() + "' && timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip -outputs=" +
                                            outputs + " -benchmark -benchmark-seconds=1 </dev/null");
    EXPECT_EQ(0, result.exitCode) << outputs << "\n" << result.output;
    const std::string log = Log();
    if (std::string(outputs) == "net")
    {
      EXPECT_THAT(log, HasSubstr("[Error] Network outputs are not available in the SDL3 build; outputs are disabled.\n"));
    }
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Unable to initialize outputs.")));
    EXPECT_THAT(log, HasSubstr("Session: outputs released."));
  }
}
