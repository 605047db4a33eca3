// The start-up on a Linux desktop as a new player meets it: an error box only where someone
// can close it (no window manager, as under this test's display server: none), and a game
// window that fits a screen smaller than the configured size.

#include "OSD/DesktopDialogs.h"
#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  std::string LavapipeIcd()
  {
    for (const char* candidate : { "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", "/usr/share/vulkan/icd.d/lvp_icd.json" })
      if (fs::exists(candidate))
        return candidate;
    return "";
  }

  // The "KEY=value" lines of xdotool's --shell output.
  std::map<std::string, int> ShellValues(const std::string& text)
  {
    std::map<std::string, int> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
      const size_t equals = line.find('=');
      if (equals != std::string::npos)
        values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    return values;
  }
}

// A display without a window manager has no one to close a box: the check says so, and a
// window of our own that announces itself the way window managers do makes it say yes.
TEST(StartupWindowTest, AWindowManagerIsRecognised)
{
  EXPECT_FALSE(PlatformX11HasWindowManager());
  {
    ScopedEnv dialogs("TSLR_NO_DIALOG", nullptr);
    EXPECT_FALSE(PlatformDialogCanBeAnswered());
  }

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, check, property, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(display, root, property, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  XSync(display, False);
  EXPECT_TRUE(PlatformX11HasWindowManager());
  {
    ScopedEnv dialogs("TSLR_NO_DIALOG", nullptr);
    EXPECT_TRUE(PlatformDialogCanBeAnswered());
    ScopedEnv off("TSLR_NO_DIALOG", "1");
    EXPECT_FALSE(PlatformDialogCanBeAnswered());
  }
  // The manager has ended and left its note on the root window behind.
  XDestroyWindow(display, check);
  XSync(display, False);
  EXPECT_FALSE(PlatformX11HasWindowManager());
  XDeleteProperty(display, root, property);
  XCloseDisplay(display);
}

// Without the software switch on a machine with only lavapipe, and without TSLR_NO_DIALOG:
// the report goes to the terminal once and the program ends instead of waiting on a box,
// whose text the log keeps.
TEST(StartupWindowTest, TheVulkanFailureEndsWithoutABoxNobodyCanClose)
{
  const std::string icd = LavapipeIcd();
  if (icd.empty())
    GTEST_SKIP() << "lavapipe is not installed";
  CTempDir dir;
  fs::copy_file(fs::path(KESTREL_BIN_DIR) / "Kestrel", dir.Path() / "Kestrel");
  fs::copy_file(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so", dir.Path() / "libKestrelHostCore.so");
  const CommandResult result =
    RunCommand("cd '" + dir.Path().string() + "' && env -u TSLR_NO_DIALOG TSLR_ALLOW_SOFTWARE_VULKAN=0 VK_DRIVER_FILES=" + icd +
               " VK_ICD_FILENAMES=" + icd + " timeout " + ProgramLimitSeconds() + " ./Kestrel game.zip </dev/null");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Kestrel: Vulkan 1.3 requirement not met: Only software rasterisers"));
  EXPECT_THAT(result.output, HasSubstr("TSLR_ALLOW_SOFTWARE_VULKAN=1"));
  EXPECT_THAT(result.output, Not(HasSubstr("Kestrel requires Vulkan 1.3")));
  EXPECT_THAT(ReadWholeFile((dir.Path() / "Data/Kestrel.log").string()),
              HasSubstr("[Fatal] Kestrel - Vulkan requirements not met\nKestrel requires Vulkan 1.3"));
}

// The configured 1280 x 960 on a 1280 x 800 screen: the window keeps the picture's shape and
// lies wholly on the screen, title and all.
TEST(StartupWindowTest, TheGameWindowFitsASmallerScreen)
{
  if (!HaveTool("xdotool") || !HaveTool("Xvfb"))
    GTEST_SKIP() << "xdotool or Xvfb is not installed";
  CTempDir dir;
  if (!PrepareBootProgramFolder(dir.Path(), "[ Global ]\nXResolution = 1280\nYResolution = 960\nRefreshRate = 57.5\n"))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  const std::string root = dir.Path().string();
  WriteWholeFile(root + "/fit.sh", "cd '" + root + "'\n"
                                   "./Kestrel kboot.zip -benchmark -benchmark-seconds=" + ProgramLimitSeconds() +
                                   " </dev/null >out.txt 2>&1 &\n"
                                   "pid=$!\n"
                                   "wid=$(timeout " + EventWaitSeconds() + " xdotool search --sync --onlyvisible --name 'Kestrel' | head -n 1)\n"
                                   "[ -n \"$wid\" ] && xdotool getwindowgeometry --shell $wid\n"
                                   "kill $pid; wait $pid\n");
  const CommandResult result = RunCommand("env -u KESTREL_USE_DISPLAY KESTREL_DISPLAY_SCREEN=1280x800x24 timeout " + ProgramLimitSeconds() + " " +
                                          ShellQuoted(std::string(KESTREL_SOURCE_DIR) + "/Tests/Support/with-display.sh") + " bash '" +
                                          root + "/fit.sh'");
  std::map<std::string, int> geometry = ShellValues(result.output);
  ASSERT_TRUE(geometry.count("WIDTH") && geometry.count("HEIGHT")) << result.output;
  EXPECT_GE(geometry["X"], 0) << result.output;
  EXPECT_GE(geometry["Y"], 0) << result.output;
  EXPECT_LE(geometry["X"] + geometry["WIDTH"], 1280) << result.output;
  EXPECT_LE(geometry["Y"] + geometry["HEIGHT"], 800) << result.output;
  EXPECT_EQ(geometry["HEIGHT"], 800) << result.output;
  EXPECT_NEAR(geometry["WIDTH"] * 3, geometry["HEIGHT"] * 4, 4) << result.output;
  EXPECT_THAT(ReadWholeFile(root + "/Data/Kestrel.log"),
              HasSubstr("Video: a 1280x960 window does not fit the 1280x800 usable area of display 0; using 1066x800."));
}
