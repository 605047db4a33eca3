// The parsed command line as main keeps it between launches, and the help text.

#include "Core/DefaultSettings.h"
#include "Session/CommandLine.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// Clearing the one-shot requests must leave the mode flag and the stored settings alone, so the
// parse sets both kinds before the clear.
TEST(CommandLineSettingsTest, OneShotRequestsAreClearedAfterASession)
{
  CLogCapture capture;
  CommandLineSettings settings;
  // Eight entries counting the program name, matching the count passed below; -no-sound gives a
  // stored setting to check after the clear.
  const char* argv[] = { "Kestrel", "-gui", "-help", "-print-games", "-print-gl-info", "-config-inputs", "-print-inputs", "-no-sound" };
  ParseProgramArguments(settings, 8, argv);
  // Asserted first, so the check after the clear cannot pass just because parsing never set these
  // flags.
  ASSERT_TRUE(settings.showHelp && settings.printGames && settings.printGLInfo && settings.configInputs && settings.printInputs);
  settings.ClearOneShotRequests();
  EXPECT_FALSE(settings.showHelp || settings.printGames || settings.printGLInfo || settings.configInputs ||
               settings.printInputs);
  EXPECT_TRUE(settings.openGui) << "the mode stays";
  EXPECT_FALSE(settings.error);
  EXPECT_FALSE(settings.config.At("EmulateSound").ReadAs<bool>()) << "settings stay";
}

// Entry 0 is the program name, so the null and the empty string both become ROM paths: two paths
// come out, and the null one reads as empty.
TEST(CommandLineSettingsTest, ANullArgumentIsTakenAsAnEmptyRomPath)
{
  CLogCapture capture;
  CommandLineSettings settings;
  const char* argv[] = { "Kestrel", nullptr, "" };
  ParseProgramArguments(settings, 3, argv);
  ASSERT_EQ(settings.roms.size(), 2u);
  EXPECT_EQ(settings.roms[0], "");
  EXPECT_FALSE(settings.error);
}

namespace
{
  // The help text as PrintUsage writes it, one line per entry.
  std::vector<std::string> UsageLines()
  {
    ::testing::internal::CaptureStdout();
    // Standard output is captured from the CaptureStdout call above until GetCapturedStdout, so
    // PrintUsage must run between the two.
    PrintUsage();
    std::istringstream text(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }

  // The line that describes an option, empty when there is none.
  std::string LineOf(const std::vector<std::string>& lines, const std::string& option)
  {
    // rfind at position 0 is a prefix test: the option must follow two spaces and be followed by a
    // space or '=', so an option is not matched by a longer option that starts with the same text.
    for (const std::string& line : lines)
      if (line.rfind("  " + option + " ", 0) == 0 || line.rfind("  " + option + "=", 0) == 0)
        return line;
    return {};
  }

  bool MarkedDefault(const std::string& line)
  {
    // The size check comes first because compare throws std::out_of_range when its start position
    // passes the end, as size() - 9 would for a line under 9 characters.
    return line.size() >= 9 && line.compare(line.size() - 9, 9, "[Default]") == 0;
  }
}

// The defaults the help names are those this build starts with, and it offers no option of
// an interface this build does not have.
TEST(CommandLineSettingsTest, TheHelpShowsTheDefaultsInUse)
{
  const Util::Config::Node defaults = BuildDefaultSettings();
  const std::vector<std::string> lines = UsageLines();
  // A floor on the line count, so an empty or cut-off capture fails here instead of producing
  // misleading failures in the lookups below.
  ASSERT_GT(lines.size(), 60u);

  const std::string res = LineOf(lines, "-res");
  // The -res line must carry the default size as "[Default: X,Y]", with both numbers taken from
  // the defaults rather than written into the test.
  EXPECT_NE(res.find("[Default: " + std::to_string(defaults.At("XResolution").ReadAs<int>()) + "," +
                     std::to_string(defaults.At("YResolution").ReadAs<int>()) + "]"),
            std::string::npos)
    << res;

  // Each option, the key it sets, and the value it stores under that key.
  struct Switch
  {
    const char* option;
    const char* key;
    bool value;
  } switches[] = {{"-net", "Network", true},
                  {"-no-net", "Network", false},
                  {"-simulate-netboard", "SimulateNet", true},
                  {"-emulate-netboard", "SimulateNet", false},
                  {"-window", "FullScreen", false},
                  {"-fullscreen", "FullScreen", true},
                  {"-vsync", "VSync", true},
                  {"-no-vsync", "VSync", false},
                  {"-gpu-multi-threaded", "GPUMultiThreaded", true},
                  {"-no-gpu-thread", "GPUMultiThreaded", false},
                  {"-force-feedback", "ForceFeedback", true},
                  {"-vulkan3d", "Vulkan3DEngine", true}};
  for (const Switch& s : switches)
  {
    const std::string line = LineOf(lines, s.option);
    ASSERT_FALSE(line.empty()) << s.option;
    // A line ends in [Default] exactly when the defaults already hold the value that option sets.
    // If Network defaults to true, -net must be marked and -no-net must not.
    EXPECT_EQ(MarkedDefault(line), defaults.At(s.key).ReadAs<bool>() == s.value) << line;
  }
  EXPECT_NE(LineOf(lines, "-sound-volume").size(), 0u);
  EXPECT_NE(LineOf(lines, "-crosshair-style").find("[Default: " + defaults.At("CrosshairStyle").ReadAs<std::string>() + "]"),
            std::string::npos);

  // Every help line is searched for each word, so a mention anywhere fails, not only a mention in
  // an option's own line.
  for (const std::string& line : lines)
    for (const char* absent : {"DirectInput", "XInput", "OpenGL", "legacy engine"})
      EXPECT_EQ(line.find(absent), std::string::npos) << line;
  // -print-gl-info is still parsed (the one-shot test sets it), but the help must not offer it.
  EXPECT_TRUE(LineOf(lines, "-print-gl-info").empty());
  EXPECT_TRUE(LineOf(lines, "-legacy3d").empty());
}
