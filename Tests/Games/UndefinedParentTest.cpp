// A clone whose parent names no game (most likely a misspelt name) is kept as a child of no
// parent and loads from its own files alone; that is said once, when the file is read, with
// the line where the clone names its parent, and not again when archives are identified or
// loaded.

#include "RomSetFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
  const std::string kWarning = "parent 'parnet1' of game 'child1' is not defined; the game is loaded from its own "
                               "files alone.";
}

TEST_F(RomSetFixture, ACloneOfAnUndefinedParentIsSaidOnceAndStaysAChildOfNoParent)
{
  // Line 3 the parent, line 4 its clone naming it misspelt.
  std::string clone = ChildXml();
  clone.replace(clone.find("parent=\"parent1\""), 16, "parent=\"parnet1\"");
  GameLoader& loader = LoadGames(ParentXml() + "\n" + clone);
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + XmlPath() + ", line 4: " + kWarning));

  ASSERT_EQ(loader.GetGames().count("child1"), 1u) << "still listed";
  EXPECT_EQ(loader.GetGames().at("child1").parent, "parnet1");
  EXPECT_EQ(loader.GetGames().count("parnet1"), 0u);
  std::vector<std::string> merged;
  for (const auto& [name, region] : loader.GetMergedRegions().at("child1"))
    merged.push_back(name);
  EXPECT_THAT(merged, ElementsAre("crom")) << "its own regions only, none of parent1's";

  // Identified and loaded from its own archive, the parent's beside it playing no part;
  // neither says it again.
  Zip("parent1.zip", ParentFiles());
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  Game game;
  ASSERT_FALSE(loader.IdentifyGame(game, child));
  EXPECT_EQ(game.name, "child1");
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, child));
  EXPECT_EQ(Image(roms.Get("crom")), m_images["c_crom0.bin"]);
  EXPECT_EQ(roms.rom_by_region.count("vrom"), 0u);
  EXPECT_EQ(m_log->CountLogged("is not defined"), 1);
}
