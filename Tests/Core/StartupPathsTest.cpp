/*
 * Checks that the startup paths lie in the Data folder beside the executable, and that the
 * settings file in the config data folder takes the stem of the test binary's name. It also checks
 * that the probe flags follow the environment, which it does by running this test again in a
 * forked child that has the variables set.
 */
#include "Core/DataPath.h"
#include "Core/StartupPaths.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

TEST(StartupPathsTest, PathsLieInTheDataFolders)
{
  // ExecutableDirectory is expected to end in a separator, because "Data/" is appended to it
  // directly.
  std::string data = ExecutableDirectory() + "Data/";
  ASSERT_FALSE(ExecutableDirectory().empty());
  EXPECT_EQ(data + "Analysis/", AnalysisFolderPath);
  EXPECT_EQ(data + "Config/Games.xml", GamesXmlPath);
  EXPECT_EQ(data + "Kestrel.log", LogFilePath);
  EXPECT_EQ(data + "Config/Music.xml", MusicXmlPath);
  EXPECT_EQ("Data/Kestrel.log", DefaultLogOutput);
  // DefaultLogOutput is relative, and resolving it against the executable directory gives
  // LogFilePath.
  EXPECT_EQ(LogFilePath, ResolveAgainstExecutableDirectory(DefaultLogOutput));
  EXPECT_TRUE(IsDirectory(data + "Analysis"));
  EXPECT_TRUE(IsDirectory(data + "Config"));
  EXPECT_EQ("Global", RuntimeSettingsRoot.Key());
}

TEST(StartupPathsTest, SettingsFileIsNamedAfterTheExecutable)
{
  auto executable = ExecutablePathWide();
  ASSERT_TRUE(executable.has_value());
  EXPECT_EQ("core_tests", executable->stem().string());
  auto result = ResolvePerExecutableSettingsPath();
  // The message is read only when the result holds a SettingsPathError.
  ASSERT_TRUE(std::holds_alternative<SettingsFileLocation>(result)) << std::get<SettingsPathError>(result).message;
  const auto& location = std::get<SettingsFileLocation>(result);
  EXPECT_EQ(*executable, location.executablePath);
  EXPECT_EQ("core_tests", location.executableStem);
  EXPECT_EQ(std::filesystem::path(DataPath(DataFolder::Config)) / "core_tests.ini", location.settingsFilePath);
  EXPECT_TRUE(std::filesystem::is_directory(location.settingsFilePath.parent_path()));
}

// The flags are made before main runs, so the test starts this program again with the
// variables set (one of them to "0": being set at all is what counts).
TEST(StartupPathsTest, ProbeFlagsFollowTheEnvironment)
{
  // This branch runs only in the re-run child, where both variables are set.
  if (std::getenv("KESTREL_EXPECT_PROBES"))
  {
    EXPECT_TRUE(GunProbeEnabled);
    EXPECT_TRUE(PadProbeEnabled);
    return;
  }
  EXPECT_EQ(std::getenv("TSLR_GUN_PROBE") != nullptr, GunProbeEnabled);
  EXPECT_EQ(std::getenv("TSLR_PAD_PROBE") != nullptr, PadProbeEnabled);

  auto self = ExecutablePathWide();
  ASSERT_TRUE(self.has_value());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    setenv("KESTREL_EXPECT_PROBES", "1", 1);
    setenv("TSLR_PAD_PROBE", "0", 1);
    // An empty value still counts as set.
    setenv("TSLR_GUN_PROBE", "", 1);
    std::string program = self->string();
    // The filter runs only this test in the child. The _exit below is reached only if execl fails.
    execl(program.c_str(), program.c_str(), "--gtest_filter=StartupPathsTest.ProbeFlagsFollowTheEnvironment",
          "--gtest_brief=1", static_cast<char*>(nullptr));
    // _exit leaves the forked copy without running its exit handlers.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // A status of 0 means the child's run of this test passed.
  EXPECT_EQ(0, WEXITSTATUS(status));
}
