// The in-game panel inside the program: Kestrel runs the board boot program, the panel opens
// through TSLR_OVERLAY_OPEN over the statistics readout, a screenshot taken with the
// screenshot key shows it in the theme's colours; Escape closes the panel, and a second
// Escape ends the session normally.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/KeyDrive.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  struct Shot
  {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    double Luminance(int x, int y) const
    {
      const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
      return 0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2];
    }
  };

  bool ReadShot(const std::string& path, Shot& shot)
  {
    const CommandResult size = RunCommand("identify -format '%w %h' '" + path + "'");
    if (size.exitCode != 0 || std::sscanf(size.output.c_str(), "%d %d", &shot.width, &shot.height) != 2)
      return false;
    FILE* pipe = popen(("convert '" + path + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    if (!pipe)
      return false;
    shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
    const size_t read = std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe);
    pclose(pipe);
    return read == shot.rgb.size();
  }

  // The drive scripts' last step: Escape held until the session has ended, then its exit code.
  constexpr const char* kEndWithEscape = "hold '[ -s rc ]' Escape\n"
                                         "wait\n"
                                         "cat rc\n";

  struct ThemeCase
  {
    const char* name;
    int theme;
    bool light;
  };

  class InGamePanelProgramTest : public ::testing::TestWithParam<ThemeCase>
  {
  };
}

TEST_P(InGamePanelProgramTest, ThePanelOpensOverTheReadoutInTheThemesColours)
{
  const ThemeCase& c = GetParam();
  if (!HaveTool("xdotool") || !HaveTool("convert"))
    GTEST_SKIP() << "xdotool or ImageMagick is not installed";
  CTempDir dir;
  const std::string settings = "[ Global ]\nXResolution = 640\nYResolution = 480\nShowStatsOsd = 1\nUITheme = " +
                               std::to_string(c.theme) + "\n";
  if (!PrepareBootProgramFolder(dir.Path(), settings))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  const std::string log = (dir.Path() / "Data/Kestrel.log").string();
  const std::string script =
    "cd '" + dir.Path().string() + "'\n" + KeyDriveFunctions() +
    "(TSLR_OVERLAY_OPEN=1 timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip </dev/null >out.txt 2>&1; echo $? >rc) &\n"
    "wid=$(timeout $limit xdotool search --sync --onlyvisible --name 'Kestrel' | head -n 1)\n"
    "logged() { grep -q \"$1\" Data/Kestrel.log 2>/dev/null; }\n"
    "await \"logged 'panel opened by TSLR_OVERLAY_OPEN'\" || echo 'panel never opened'\n"
    "xdotool windowfocus --sync $wid\n"
    "xdotool mousemove --window $wid 620 460\n"
    // Each key is held until its effect shows, however slowly the frames come: the
    // session reads the keyboard's state once a frame.
    "hold \"logged 'screenshot written'\" alt+s || echo 'no screenshot'\n"
    // The first Escape closes the panel, the second ends the session.
    "hold \"logged 'panel closed by the exit key'\" Escape || echo 'the panel stayed open'\n"
    + kEndWithEscape;
  WriteWholeFile((dir.Path() / "drive.sh").string(), script);
  const CommandResult run = RunCommand("bash '" + (dir.Path() / "drive.sh").string() + "' 2>&1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = ReadWholeFile(log);
  EXPECT_NE(run.output.find("0\n"), std::string::npos) << run.output << text;
  EXPECT_EQ(run.output.find("the panel stayed open"), std::string::npos) << run.output;
  EXPECT_NE(text.find("Overlay: ready (640x480"), std::string::npos) << text;
  EXPECT_NE(text.find("Stats OSD: viewport 640x480 at (0,0) -> panel "), std::string::npos) << text;
  EXPECT_NE(text.find("Stats OSD: render "), std::string::npos) << text;
  EXPECT_NE(text.find("Stats OSD: CPU is "), std::string::npos) << text;
  EXPECT_NE(text.find("Session: overlay and statistics shut down; destroying the renderers."), std::string::npos);

  std::string shotPath;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "Data/Screenshots", error))
    shotPath = entry.path().string();
  ASSERT_FALSE(shotPath.empty()) << text;
  Shot shot;
  ASSERT_TRUE(ReadShot(shotPath, shot));
  ASSERT_EQ(shot.width, 640);
  // The panel's right margin (inside its padding): in a window too small for both, the
  // panel keeps to the right edge, off as much of the readout as it can.
  // The panel is translucent over a picture that moves, so its brightness varies from run
  // to run (dark 53-91, light 177-228 over sixteen runs): the bounds keep the two themes
  // apart with room on both sides.
  double panel = 0.0;
  for (int y = 300; y < 340; ++y)
    panel += shot.Luminance(612, y) / 40.0;
  if (c.light)
    EXPECT_GT(panel, 150.0) << "a light panel";
  else
    EXPECT_LT(panel, 120.0) << "a dark panel";
}

INSTANTIATE_TEST_SUITE_P(Themes, InGamePanelProgramTest,
                         ::testing::Values(ThemeCase{ "Light", 0, true }, ThemeCase{ "Dark", 1, false }),
                         [](const ::testing::TestParamInfo<ThemeCase>& param) { return std::string(param.param.name); });

// The statistics key pressed twice in a game started from the command line, with a value of
// the game's own section and a command-line option: the player's file changes by the
// key's own line only. The game's value and the command line's stay where they came from,
// and every comment stays.
TEST(InGamePanelProgramSaveTest, TheStatisticsKeyChangesOnlyItsOwnLine)
{
  if (!HaveTool("xdotool"))
    GTEST_SKIP() << "xdotool is not installed";
  CTempDir dir;
  const std::string before = "; my own settings, by hand\n"
                             "[ Global ]\n"
                             "XResolution = 640\n"
                             "YResolution = 480\n"
                             "WideScreen = 0   ; narrow for every game\n"
                             "CRTcolors = 0\n"
                             "; the end of my global settings\n"
                             "\n"
                             "; the boot check\n"
                             "[ kboot ]\n"
                             "WideScreen = 1   ; this one wide\n";
  if (!PrepareBootProgramFolder(dir.Path(), before))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  const std::string script =
    "cd '" + dir.Path().string() + "'\n" + KeyDriveFunctions() +
    "(timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip -crtcolors=3 </dev/null >out.txt 2>&1; echo $? >rc) &\n"
    "wid=$(timeout $limit xdotool search --sync --onlyvisible --name 'Kestrel' | head -n 1)\n"
    "saves() { grep -c 'Overlay: settings saved to' Data/Kestrel.log 2>/dev/null; }\n"
    "await \"grep -q 'Overlay: ready' Data/Kestrel.log 2>/dev/null\"\n"
    "xdotool windowfocus --sync $wid\n"
    // Each key is held until its effect shows: the session reads the keyboard once a frame.
    "hold '[ \"$(saves)\" -ge 1 ]' grave || echo 'the first press was not saved'\n"
    "hold '[ \"$(saves)\" -ge 2 ]' grave || echo 'the second press was not saved'\n"
    + kEndWithEscape;
  WriteWholeFile((dir.Path() / "drive.sh").string(), script);
  const CommandResult run = RunCommand("bash '" + (dir.Path() / "drive.sh").string() + "' 2>&1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string log = ReadWholeFile((dir.Path() / "Data/Kestrel.log").string());
  EXPECT_EQ(run.output.find("was not saved"), std::string::npos) << run.output << log;
  EXPECT_NE(run.output.find("0\n"), std::string::npos) << run.output;

  const std::string after = ReadWholeFile((dir.Path() / "Data/Config/Kestrel.ini").string());
  const std::string stamp = ";;\n;; Kestrel Configuration File\n;; Updated from the in-game settings panel.\n;; Written at: ";
  ASSERT_EQ(after.rfind(stamp, 0), 0u) << after;
  const size_t body = after.find("\n;;\n\n");
  ASSERT_NE(body, std::string::npos) << after;
  std::string expected = before;
  const std::string crt = "CRTcolors = 0\n";
  expected.insert(expected.find(crt) + crt.size(), "ShowStatsOsd = 0\n");
  EXPECT_EQ(after.substr(body + 5), expected);
}
