// The parsed command line as main keeps it between launches.

#include "Session/CommandLine.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CommandLineSettingsTest, OneShotRequestsAreClearedAfterASession)
{
  CLogCapture capture;
  CommandLineSettings settings;
  const char* argv[] = { "Kestrel", "-gui", "-help", "-print-games", "-print-gl-info", "-config-inputs", "-print-inputs", "-no-sound" };
  ParseProgramArguments(settings, 8, argv);
  ASSERT_TRUE(settings.showHelp && settings.printGames && settings.printGLInfo && settings.configInputs && settings.printInputs);
  settings.ClearOneShotRequests();
  EXPECT_FALSE(settings.showHelp || settings.printGames || settings.printGLInfo || settings.configInputs ||
               settings.printInputs);
  EXPECT_TRUE(settings.openGui) << "the mode stays";
  EXPECT_FALSE(settings.error);
  EXPECT_FALSE(settings.config.At("EmulateSound").ReadAs<bool>()) << "settings stay";
}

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
