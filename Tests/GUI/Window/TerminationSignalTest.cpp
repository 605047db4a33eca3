// One SIGTERM or SIGINT ends the program wherever it is, after what a quit writes: a game
// started from the settings window ends and the window does not come back, a game started
// from the command line ends, the settings window ends with a file dialog open and the
// dialog goes with it, and the log says why.

#include "ProgramWindowTest.h"
#include "SettingsWindowPlaces.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <signal.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  using namespace SettingsWindowPlaces;
  constexpr const char* kGameShown = "Window: shown once the first frame had been presented.";
  constexpr const char* kWindowReady = "Splash: replaced by the first presented frame";

  class TerminationSignalTest : public CProgramWindowTest
  {
  protected:
    void SetUp() override
    {
      if (!PrepareProgramFolder(""))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    // The program's own process: the child of the `timeout` that Start() runs it under.
    long ProgramPid() const
    {
      const std::string runner = ReadWholeFile((Root() / "kestrel.pid").string());
      if (runner.empty())
        return -1;
      const std::string child = RunCommand("pgrep -P " + std::to_string(std::stol(runner)) + " -x Kestrel").output;
      return child.empty() ? -1 : std::stol(child);
    }

    // Said with a failed wait: which one ran out, and after how long.
    static std::string RanOut(const std::string& what, long long seconds)
    {
      return "the wait for " + what + " ran out after " + std::to_string(seconds) + " s\n";
    }

    // Waits for the log's line of a start: the start compiles every pipeline on the CPU
    // rasteriser, which takes minutes when every core is busy, so the wait is as long as the
    // program's own limit.
    ::testing::AssertionResult Started(const std::string& line) const
    {
      if (WaitForLog(line, static_cast<int>(kProgramLimit.count())))
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << RanOut("\"" + line + "\"", kProgramLimit.count()) << Log();
    }

    // True once the program has ended by itself within the time; its exit code in `code`.
    bool EndsWithin(int seconds, int& code)
    {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (std::chrono::steady_clock::now() < end)
      {
        if (!ReadWholeFile((Root() / "exit.code").string()).empty())
        {
          code = Finish();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    }

    // Sends one signal and waits for the program to end of it; the log, or empty when it
    // did not end or ended with another code.
    std::string EndAfterOne(int signal)
    {
      long pid = -1;
      if (!WaitUntil([&] { return (pid = ProgramPid()) > 0; }, kEventWait, std::chrono::milliseconds(100)))
      {
        ADD_FAILURE() << RanOut("the program's process id", kEventWaitSeconds) << Log();
        return {};
      }
      if (kill(static_cast<pid_t>(pid), signal) != 0)
      {
        ADD_FAILURE() << "the program (" << pid << ") was gone before its signal\n" << Log();
        return {};
      }
      int code = -1;
      if (!EndsWithin(kEventWaitSeconds, code))
      {
        ADD_FAILURE() << RanOut("the program's end after one " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM"),
                                kEventWaitSeconds)
                      << Log();
        return {};
      }
      EXPECT_EQ(code, 0) << (code == 124 ? RanOut("the program", kProgramLimit.count()) : "") << Log();
      return Log();
    }

    // The first process of that name whose parent is the program; -1 when there is none.
    long ChildOfProgram(const std::string& name) const
    {
      const long program = ProgramPid();
      if (program <= 0)
        return -1;
      const std::string child = RunCommand("pgrep -P " + std::to_string(program) + " -x " + name + " | head -n 1").output;
      return child.empty() ? -1 : std::stol(child);
    }

    static bool Gone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

    static size_t Count(const std::string& text, const std::string& part)
    {
      size_t n = 0;
      for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
      return n;
    }
  };
}

TEST_F(TerminationSignalTest, OneSigtermEndsAGameStartedFromTheSettingsWindowAndTheProgram)
{
  Start("-gui -no-sound", "TSLR_AUTOSTART=kboot");
  ASSERT_TRUE(Started(kGameShown));
  const std::string log = EndAfterOne(SIGTERM);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log, HasSubstr("[Info]  Session: SIGTERM received; leaving the game as a quit does.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Saved NVRAM to '"));
  EXPECT_THAT(log, HasSubstr("[Info]  Session: returned with code 0; SIGTERM ends the program.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Program terminated by SIGTERM.\n"));
  EXPECT_THAT(log, Not(HasSubstr("back to the settings window")));
  EXPECT_EQ(Count(log, "Saved NVRAM to '"), 1u) << log;
}

// The folder dialog is open (zenity, really shown on the test's display) when Ctrl+C comes:
// the dialog is ended with its whole session and the window closes as a quit does. A hand
// edit made while the window is open stays: the quit writes only the window's keys.
TEST_F(TerminationSignalTest, OneSigintEndsTheSettingsWindowWithAFolderDialogOpen)
{
  if (!HaveTool("xdotool") || !HaveTool("zenity"))
    GTEST_SKIP() << "xdotool or zenity is not installed";
  const std::string file = (Root() / "Data/Config/Kestrel.ini").string();
  WriteWholeFile(file, ReadWholeFile(file) + "SoundVolume = 100\n");
  Start("-gui -no-sound");
  ASSERT_TRUE(Started(kWindowReady));
  std::string text = ReadWholeFile(file);
  text.replace(text.find("SoundVolume = 100"), 17, "SoundVolume = 40");
  WriteWholeFile(file, text + "XResolution = 1282\n");
  // The dialog's title holds these words in both interface languages. A click lost while a
  // slow frame is drawn is made again.
  auto dialogShown = [this] {
    return !RunCommand("xdotool search --name 'Vozar 3 ROM' | head -n 1").output.empty();
  };
  for (int clicks = 0; clicks < 4 && !dialogShown(); ++clicks)
  {
    Click(kBrowseX, kBrowseY);
    WaitUntil(dialogShown, std::chrono::seconds(45), std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(dialogShown()) << "the folder dialog did not come up\n" << Log();
  const long dialog = ChildOfProgram("zenity");
  ASSERT_GT(dialog, 0) << "the folder dialog is not the program's zenity\n" << Log();
  // A dialog left behind by a failed run is ended here, by its own process id.
  struct CLeftDialog
  {
    long pid;
    ~CLeftDialog()
    {
      if (!Gone(pid))
        kill(static_cast<pid_t>(pid), SIGKILL);
    }
  } left{ dialog };

  const std::string log = EndAfterOne(SIGINT);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log, HasSubstr("[Info]  GUI: SIGINT received; the file dialog is closed as if cancelled.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  GUI: SIGINT received; closing the settings window as a quit does.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Program terminated by SIGINT.\n"));
  // No edit of the window's own was left unsaved.
  EXPECT_THAT(log, Not(HasSubstr("unsaved changes")));
  const std::string settings = ReadWholeFile(file);
  EXPECT_THAT(settings, HasSubstr("SoundVolume = 40\n"));
  EXPECT_THAT(settings, HasSubstr("XResolution = 1282\n"));
  EXPECT_THAT(settings, Not(HasSubstr("SoundVolume = 100")));
  EXPECT_TRUE(Gone(dialog)) << "the dialog outlived the program";
  EXPECT_EQ(RunCommand("pgrep -s " + std::to_string(dialog)).output, "") << "a process of the dialog's session is left";
}

TEST_F(TerminationSignalTest, OneSigtermEndsAGameStartedFromTheCommandLine)
{
  Start("kboot.zip -no-sound");
  ASSERT_TRUE(Started(kGameShown));
  const std::string log = EndAfterOne(SIGTERM);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log, HasSubstr("[Info]  Session: SIGTERM received; leaving the game as a quit does.\n"));
  EXPECT_THAT(log, HasSubstr("[Info]  Saved NVRAM to '"));
  EXPECT_THAT(log, HasSubstr("[Info]  Program terminated by SIGTERM.\n"));
  EXPECT_TRUE(fs::exists(Root() / "Data/NVRAM/kboot.nv")) << Log();
}
