/*
 * Checks how GetMergedRegions combines a clone's regions with its parent's. A child file at an
 * offset the parent uses replaces the parent's file, and other child files are appended. Inherited
 * regions are copies that share their file objects. merge="false" regions replace the parent's, or
 * remove it when they have no files. Mismatched region attributes are reported and the parent's
 * geometry is kept. Only one level of parentage is merged, and an undefined parent leaves the
 * child with its own regions. Games are built from the Region, File and GameXml text helpers, and
 * Names lists a region's files in order.
 */
#include "GamesFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
  std::string Region(const std::string& name, const std::string& attributes, const std::string& files)
  {
    return "<region name=\"" + name + "\" " + attributes + ">" + files + "</region>";
  }

  std::string File(const std::string& name, const std::string& offset)
  {
    return "<file name=\"" + name + "\" offset=\"" + offset + "\"/>";
  }

  std::string GameXml(const std::string& name, const std::string& parent, const std::string& regions)
  {
    return "<game name=\"" + name + "\"" + (parent.empty() ? "" : " parent=\"" + parent + "\"") + "><hardware stepping=\"2.1\"/><roms>" + regions +
           "</roms></game>";
  }

  // The parent has crom files at 0 and 0x200000, and an optional sound_program with one file.
  const std::string kParent = GameXml("par", "",
    Region("crom", "stride=\"4\" chunk_size=\"4\"", File("pa0", "0x0") + File("pa1", "0x200000")) +
      Region("sound_program", "stride=\"2\" chunk_size=\"2\" required=\"false\"", File("pb0", "0")));

  std::vector<std::string> Names(const GameLoader::Region& region)
  {
    std::vector<std::string> names;
    for (const auto& file : region.files)
      names.push_back(file->filename);
    return names;
  }
}

TEST_F(GamesFixture, ChildFilesReplaceParentFilesAtTheSameOffsetAndAppendOthers)
{
  // ka0's offset "0" replaces pa0's "0x0", so offsets are compared as numbers rather than as text.
  // The child's required="false" does not change the inherited flag.
  GameLoader& loader = LoadGames(kParent + GameXml("kid", "par", Region("crom", "stride=\"4\" chunk_size=\"4\" required=\"false\"",
                                                                   File("ka0", "0") + File("kax", "0x400000"))));
  EXPECT_TRUE(m_log->errors.empty());
  const auto& merged = loader.GetMergedRegions().at("kid");
  ASSERT_EQ(merged.size(), 2u);
  const auto& a = *merged.at("crom");
  // The replacement keeps pa0's place, and kax, at a new offset, goes to the end.
  EXPECT_THAT(Names(a), ElementsAre("ka0", "pa1", "kax"));
  EXPECT_EQ(a.stride, 4u);
  EXPECT_TRUE(a.required) << "an inherited region keeps the parent's flag";
  
  EXPECT_NE(merged.at("sound_program").get(), loader.GetRegions().at("par").at("sound_program").get()) << "a copy, never the parent's own";
  EXPECT_THAT(Names(*merged.at("sound_program")), ElementsAre("pb0"));
  EXPECT_EQ(merged.at("sound_program")->files[0].get(), loader.GetRegions().at("par").at("sound_program")->files[0].get())
    << "file objects are shared, not copied";
  EXPECT_THAT(Names(*loader.GetRegions().at("par").at("crom")), ElementsAre("pa0", "pa1")) << "the parent is untouched";
  // par has no parent, so it has no entry of its own in the merged map.
  EXPECT_EQ(loader.GetMergedRegions().count("par"), 0u);
}

TEST_F(GamesFixture, UnmergedRegionsReplaceOrRemoveTheParentsAndNewOnesAreAdded)
{
  GameLoader& loader = LoadGames(kParent + GameXml("kid", "par",
                                             Region("sound_program", "stride=\"8\" chunk_size=\"8\" merge=\"false\"",
                                               File("kb0", "0") + File("kb1", "8")) +
                                               Region("vrom", "stride=\"4\" chunk_size=\"4\"", File("kc0", "0"))) +
                                 GameXml("kid2", "par", Region("sound_program", "stride=\"2\" chunk_size=\"2\" merge=\"false\"", "")));
  const auto& kid = loader.GetMergedRegions().at("kid");
  // An unmerged region is the child's own object, not a copy, and it keeps the child's stride of
  // 8.
  EXPECT_EQ(kid.at("sound_program").get(), loader.GetRegions().at("kid").at("sound_program").get()) << "the child's region itself";
  EXPECT_EQ(kid.at("sound_program")->stride, 8u);
  EXPECT_THAT(Names(*kid.at("sound_program")), ElementsAre("kb0", "kb1"));
  EXPECT_EQ(kid.at("vrom").get(), loader.GetRegions().at("kid").at("vrom").get());
  EXPECT_THAT(Names(*kid.at("crom")), ElementsAre("pa0", "pa1"));

  const auto& kid2 = loader.GetMergedRegions().at("kid2");
  // kid2 keeps the parent's crom, which it does not mention.
  EXPECT_EQ(kid2.count("sound_program"), 0u) << "a fileless unmerged region removes the parent's";
  EXPECT_EQ(kid2.count("crom"), 1u);
}

TEST_F(GamesFixture, MismatchedAttributesAreReportedAndTheParentGeometryKept)
{
  // The child's chunk_size of 2 differs from the parent's 4. The error is logged, yet ka0 still
  // replaces pa0 in a region of chunk size 4.
  GameLoader& loader = LoadGames(kParent + GameXml("kid", "par", Region("crom", "stride=\"4\" chunk_size=\"2\"", File("ka0", "0"))));
  EXPECT_THAT(m_log->errors, ElementsAre(Msg("Attributes of region 'crom' in parent 'par' and child 'kid' do not match.")));
  const auto& a = *loader.GetMergedRegions().at("kid").at("crom");
  EXPECT_EQ(a.chunk_size, 4u);
  EXPECT_THAT(Names(a), ElementsAre("ka0", "pa1"));
}

// c1 and c2 share the parent p, which itself has parent q, yet only one error is logged. c1 gets
// p's files but not q0, while p gets q0 merged in.
TEST_F(GamesFixture, GrandparentsAreReportedOncePerParent)
{
  GameLoader& loader = LoadGames(GameXml("q", "", Region("crom", "stride=\"4\" chunk_size=\"4\"", File("q0", "0"))) +
                                 GameXml("p", "q", Region("crom", "stride=\"4\" chunk_size=\"4\"", File("p4", "4"))) +
                                 GameXml("c1", "p", Region("crom", "stride=\"4\" chunk_size=\"4\"", File("c8", "8"))) +
                                 GameXml("c2", "p", Region("crom", "stride=\"4\" chunk_size=\"4\"", File("d8", "8"))));
  EXPECT_THAT(m_log->errors, ElementsAre(Msg("Parent ROM set 'p' also has parent defined, which is not allowed.")));
  EXPECT_THAT(Names(*loader.GetMergedRegions().at("c1").at("crom")), ElementsAre("p4", "c8")) << "one level only";
  EXPECT_THAT(Names(*loader.GetMergedRegions().at("p").at("crom")), ElementsAre("q0", "p4"));
}

TEST_F(GamesFixture, UndefinedParentLeavesTheChildsOwnRegions)
{
  GameLoader& loader = LoadGames(GameXml("kid", "ghost",
    Region("crom", "stride=\"4\" chunk_size=\"4\"", File("k0", "0")) +
      Region("mpeg_music", "stride=\"4\" chunk_size=\"4\" merge=\"false\"", "")));
  EXPECT_TRUE(m_log->errors.empty());
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + XmlPath() + ", line 3: parent 'ghost' of game 'kid' is not "
                                        "defined; the game is loaded from its own files alone."));
  EXPECT_EQ(loader.GetGames().at("kid").parent, "ghost");
  EXPECT_EQ(loader.GetGames().count("ghost"), 0u);
  EXPECT_EQ(loader.GetRegions().count("ghost"), 0u);
  const auto& merged = loader.GetMergedRegions().at("kid");
  // The fileless merge="false" mpeg_music region is dropped, leaving only crom.
  EXPECT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged.count("crom"), 1u);
}
