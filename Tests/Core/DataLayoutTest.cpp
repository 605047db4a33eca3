// Where the user's files go: beside a portable program, or in the XDG folders for an
// installed one.

#include "Core/DataPath.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
  // Each test gets its own temporary folder. Inside it, SetUp creates a program folder shaped like
  // prefix/lib/kestrel.
  class DataLayoutTest : public ::testing::Test
  {
  protected:
    std::string ProgramFolder() const { return (m_dir.Path() / "prefix/lib/kestrel").string() + "/"; }

    void SetUp() override { std::filesystem::create_directories(ProgramFolder()); }

    // Always passes the same XDG config and data folders, so only what lies beside the program
    // decides the layout.
    DataLayout Installed() const { return ChooseDataLayout(ProgramFolder(), "/home/ann/.config", "/home/ann/.local/share"); }

    CTempDir m_dir;
  };
}

TEST_F(DataLayoutTest, AnInstalledProgramUsesTheXdgFolders)
{
  const DataLayout layout = Installed();
  EXPECT_FALSE(layout.portable);
  EXPECT_EQ(DataFolderPath(layout, DataFolder::Config), "/home/ann/.config/kestrel/");
  EXPECT_EQ(DataFolderPath(layout, DataFolder::Saves), "/home/ann/.local/share/kestrel/Saves/");
  EXPECT_EQ(DataFolderPath(layout, DataFolder::SoundRecordings), "/home/ann/.local/share/kestrel/Recordings/Sound/");
}

TEST_F(DataLayoutTest, TheMarkerOrAnOlderDataFolderKeepsEverythingBesideTheProgram)
{
  // An empty marker file makes the layout portable. Every folder then sits under Data/ beside the
  // program.
  WriteWholeFile(ProgramFolder() + kPortableMarker, "");
  DataLayout marked = Installed();
  EXPECT_TRUE(marked.portable);
  EXPECT_EQ(DataFolderPath(marked, DataFolder::Config), ProgramFolder() + "Data/Config/");
  EXPECT_EQ(DataFolderPath(marked, DataFolder::NVRAM), ProgramFolder() + "Data/NVRAM/");

  // With the marker gone, an existing Data folder alone keeps the layout portable.
  std::filesystem::remove(ProgramFolder() + kPortableMarker);
  std::filesystem::create_directories(ProgramFolder() + "Data");
  EXPECT_TRUE(Installed().portable) << "a copy that already keeps its saves beside itself goes on doing so";
}

TEST_F(DataLayoutTest, OutsideAnInstallOrWithoutAHomeFolderTheLayoutStaysPortable)
{
  // A copy of the program anywhere but an installed layout, as the build folder is.
  EXPECT_TRUE(ChooseDataLayout(m_dir.Path().string() + "/", "/home/ann/.config", "/home/ann/.local/share").portable);
  // Empty XDG folders, or an empty program folder, give no installed layout.
  EXPECT_TRUE(ChooseDataLayout(ProgramFolder(), "", "").portable);
  EXPECT_TRUE(ChooseDataLayout("", "/home/ann/.config", "/home/ann/.local/share").portable);
}

TEST_F(DataLayoutTest, PathsFromTheSettingsResolveIntoTheLayout)
{
  const DataLayout installed = Installed();
  WriteWholeFile(ProgramFolder() + kPortableMarker, "");
  const DataLayout portable = ChooseDataLayout(ProgramFolder(), "/home/ann/.config", "/home/ann/.local/share");
  struct Case
  {
    const char* name;
    std::string installedPath;
    std::string portablePath;
  };
  // Data/Config/ names go to the config folder, and other Data/ and relative names go to the data
  // folder, or under the program folder when portable. Absolute paths stay as written.
  const Case cases[] = {
    { "Data/Kestrel.log", "/home/ann/.local/share/kestrel/Kestrel.log", ProgramFolder() + "Data/Kestrel.log" },
    { "Data/Config/Games.xml", "/home/ann/.config/kestrel/Games.xml", ProgramFolder() + "Data/Config/Games.xml" },
    { "roms", "/home/ann/.local/share/kestrel/roms", ProgramFolder() + "roms" },
    { "/srv/roms/a.zip", "/srv/roms/a.zip", "/srv/roms/a.zip" },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(ResolveUserPath(installed, ProgramFolder(), c.name), c.installedPath) << c.name;
    EXPECT_EQ(ResolveUserPath(portable, ProgramFolder(), c.name), c.portablePath) << c.name;
  }
}

// The test programs run from the build folder and must never write into the user's home.
TEST(DataLayoutProcessTest, TheBuildFolderIsPortable)
{
  // The test process's own layout, taken from its executable's folder, must be portable, so that
  // config lands in Data/Config beside the executable.
  EXPECT_TRUE(CurrentDataLayout().portable);
  EXPECT_EQ(DataPath(DataFolder::Config), CachedExecutableDirectory() + "Data/Config/");
}
