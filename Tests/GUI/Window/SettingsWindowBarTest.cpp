// The settings window's bottom bar and dialogs in the program, on a display of its own: the
// link button opens the read-me beside the program through xdg-open (a script on PATH that
// records its argument, its session and its descriptors), in a session of its own and
// without the program's log or output, a missing read-me is reported, and Browse without a file
// dialog asks for the folder in a field whose path then becomes the ROM folder.

#include "GUI/GuiLinkButton.h"
#include "ProgramWindowTest.h"
#include "SettingsWindowPlaces.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace
{
  using namespace SettingsWindowPlaces;
  constexpr const char* kReady = "Splash: replaced by the first presented frame";
  // Places in a 1280 x 800 window at scale 1 (window coordinates): the link button on the
  // status row, and the second item of the first row's menu ("Auto-Launch on Startup").
  constexpr int kLinkX = 1195;
  constexpr int kLinkY = 753;
  constexpr int kAutoLaunchItemY = 475;

  class SettingsWindowBarTest : public CProgramWindowTest
  {
  protected:
    void Prepare(const std::string& settings)
    {
      if (!HaveTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
      if (!PrepareProgramFolder(settings))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    static size_t CountOf(const std::string& text, const std::string& part)
    {
      size_t count = 0;
      for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
      return count;
    }

    std::string SettingsFile() const { return (Root() / "Data/Config/Kestrel.ini").string(); }

    // "Quit", and once its confirmation is on screen, Tab to its second button, "Don't
    // Save", and Return.
    bool QuitWithoutSaving()
    {
      return ClickUntilAreaChanges(kQuitX, kButtonY, kConfirmationButton, { "Tab", "Tab", "Return" });
    }

    // Clicks until the log has the line (a click can be lost while a slow frame is drawn).
    bool ClickUntilLogged(int x, int y, const std::string& line)
    {
      for (int tries = 0; tries < 4; ++tries)
      {
        Click(x, y);
        if (WaitForLog(line, 45))
          return true;
        std::printf("\"%s\" not logged yet; the click is made again.\n", line.c_str());
      }
      return false;
    }
  };
}

TEST_F(SettingsWindowBarTest, TheLinkButtonOpensTheReadmeThroughXdgOpen)
{
  Prepare("");
  const fs::path tools = Root() / "tools";
  fs::create_directories(tools);
  const fs::path recorded = Root() / "xdg-open.args";
  const fs::path session = Root() / "xdg-open.sid", descriptors = Root() / "xdg-open.fds";
  // ps and ls run as children of the script and report on the script's process; the
  // listing's own redirection is made in a shell of its own, so the script's descriptors
  // are listed as they were given to it.
  WriteWholeFile((tools / "xdg-open").string(), "#!/bin/sh\necho $$ $(ps -o sid= -p $$) > '" + session.string() + "'\nsh -c 'ls -l /proc/$PPID/fd > \"$0\"' '" +
                                                  descriptors.string() + "'\necho \"$@\" >> '" + recorded.string() + "'\n");
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  WriteWholeFile((Root() / "README.md").string(), "# Kestrel\n");
  Start("", "PATH='" + tools.string() + "':\"$PATH\"");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();
  Capture("bar.png");

  const std::string url = FileUrlOfPath((Root() / "README.md").string());
  ASSERT_TRUE(ClickUntilLogged(kLinkX, kLinkY, "GUI: opened '" + url + "'.")) << Log();
  // xdg-open runs in a process of its own.
  WaitUntil([&] { return !ReadWholeFile(recorded.string()).empty(); });
  EXPECT_EQ(ReadWholeFile(recorded.string()), url + "\n");
  // A Ctrl+C in the program's terminal does not reach it, and it holds none of the
  // program's files nor its output: only the standard descriptors, all on /dev/null,
  // besides the script its shell reads.
  // The script leads a session of its own. In a container whose first process is not a
  // session leader, the program's session is outside the namespace and reads as 0, so
  // the script's own pid is what tells the two sessions apart.
  const std::string program = RunCommand("pgrep -P " + std::to_string(std::stol(ReadWholeFile((Root() / "kestrel.pid").string()))) + " -x Kestrel").output;
  ASSERT_FALSE(program.empty());
  const pid_t programSession = getsid(static_cast<pid_t>(std::stol(program)));
  long scriptPid = 0, scriptSession = 0;
  ASSERT_EQ(std::sscanf(ReadWholeFile(session.string()).c_str(), "%ld %ld", &scriptPid, &scriptSession), 2) << ReadWholeFile(session.string());
  EXPECT_GT(scriptPid, 0);
  EXPECT_EQ(scriptSession, scriptPid) << "xdg-open leads no session of its own";
  EXPECT_NE(static_cast<long>(programSession), scriptSession);
  const std::string fds = ReadWholeFile(descriptors.string());
  EXPECT_EQ(fds.find("Kestrel.log"), std::string::npos) << fds;
  size_t held = 0;
  for (size_t at = fds.find(" -> "); at != std::string::npos; at = fds.find(" -> ", at + 1))
  {
    const size_t start = fds.rfind(' ', at - 1) + 1;
    const std::string fd = fds.substr(start, at - start);
    const std::string target = fds.substr(at + 4, fds.find('\n', at) - at - 4);
    if (target != (tools / "xdg-open").string())
    {
      ++held;
      EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2") << fds;
      EXPECT_EQ(target, "/dev/null") << "descriptor " << fd << " is not the program's to give: " << fds;
    }
  }
  EXPECT_EQ(held, 3u) << fds;

  // Without the read-me the window says so, and the log has the reason.
  fs::remove(Root() / "README.md");
  ASSERT_TRUE(ClickUntilLogged(kLinkX, kLinkY, "GUI: could not open '" + url + "': there is no file")) << Log();
  const std::vector<uint32_t> centre = SettledArea({440, 340, 400, 120});
  EXPECT_FALSE(centre.empty());
  Capture("link-failed.png");
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();
}

// The row menu's "Auto-Launch on Startup" writes that one key at once and starts nothing
// now; a folder typed in place of Browse's dialog becomes the ROM folder, and "Don't Save"
// then leaves it unsaved, and says so, while a hand edit made meanwhile stays.
TEST_F(SettingsWindowBarTest, BrowseWithoutAFileDialogTakesTheTypedFolder)
{
  Prepare("SoundVolume = 100\n");
  const fs::path other = Root() / "other roms";
  fs::create_directories(other);
  // No dialog driver by that name: SDL answers as on a display with neither a portal nor zenity.
  Start("", "SDL_FILE_DIALOG_DRIVER=none");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kBottomPanel)) << Log();

  const std::string before = ReadWholeFile(SettingsFile());
  const std::string saved = "Configuration successfully saved to '" + SettingsFile() + "'.";
  for (int tries = 0; tries < 4 && CountOf(Log(), saved) == 0; ++tries)
  {
    RunCommand("xdotool mousemove --window " + WindowId() + " " + std::to_string(kRowX) + " " +
               std::to_string(kFirstRowY) + " sleep 0.3 click 3 sleep 1");
    Capture("menu.png");
    Click(kRowX + 20, kAutoLaunchItemY);
    WaitForLog(saved, 45);
  }
  ASSERT_EQ(CountOf(Log(), saved), 1u) << Log();
  // The one key, under a header with the writer's reason and time.
  const std::string chosen = ReadWholeFile(SettingsFile());
  EXPECT_EQ(chosen.substr(chosen.find("[ Global ]")), before.substr(before.find("[ Global ]")) + "AutoLaunchGame = kboot\n");
  EXPECT_EQ(Log().find("auto-launching"), std::string::npos) << Log();

  // A hand edit while the window is open.
  std::string text = ReadWholeFile(SettingsFile());
  text.replace(text.find("SoundVolume = 100"), 17, "SoundVolume = 40");
  WriteWholeFile(SettingsFile(), text);
  // The prompt has the keyboard, its field the current folder. Keys sent before a slow frame
  // has shown it would go elsewhere and the typed folder would come out wrong (no list then):
  // the prompt is opened and the folder typed again.
  const std::string failed = "GUI: the file dialog could not be opened (";
  bool listed = false;
  for (int tries = 0; tries < 3 && !listed; ++tries)
  {
    const size_t prompts = CountOf(Log(), failed);
    for (int clicks = 0; clicks < 4 && CountOf(Log(), failed) == prompts; ++clicks)
    {
      Click(kBrowseX, kBrowseY);
      WaitUntil([&] { return CountOf(Log(), failed) > prompts; }, std::chrono::seconds(45));
    }
    ASSERT_GT(CountOf(Log(), failed), prompts) << "the prompt did not open\n" << Log();
    EXPECT_THAT(Log(), HasSubstr("); the path can be typed instead."));
    // Its title and texts, above the field whose cursor blinks.
    ASSERT_FALSE(QuietArea({340, 290, 600, 100}).empty()) << "the prompt kept changing\n" << Log();
    Capture("prompt.png");
    Key("ctrl+a");
    Type(other.string());
    Key("Return");
    listed = WaitForLog("GUI: 0 ROM(s) listed", 90);
    if (!listed)
      std::printf("The typed folder was not listed; the prompt is opened and the folder typed again.\n");
  }
  ASSERT_TRUE(listed) << "the typed folder was never listed\n" << Log();
  ASSERT_TRUE(QuitWithoutSaving()) << Log();
  EXPECT_EQ(Finish(), 0) << Log();
  // It says that it dropped the folder, and names what it wrote instead.
  EXPECT_THAT(ReadWholeFile((Root() / "run.out").string()),
              HasSubstr("The settings window's unsaved changes were not saved.\nWindow size and game-list place saved to '" +
                        SettingsFile() + "'.\n"));
  EXPECT_EQ(CountOf(Log(), saved), 1u) << Log();
  const std::string settings = ReadWholeFile(SettingsFile());
  EXPECT_THAT(settings, HasSubstr("\nSoundVolume = 40"));
  EXPECT_THAT(settings, HasSubstr("\nAutoLaunchGame = kboot"));
  EXPECT_EQ(settings.find("other roms"), std::string::npos) << settings;
  EXPECT_EQ(Log().find("auto-launching"), std::string::npos) << Log();
}
