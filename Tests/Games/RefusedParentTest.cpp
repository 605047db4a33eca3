// A clone is loaded over its parent's image: when the parent is refused, the clone would run
// from its own few files alone, so it is refused too, with one line that says where the
// parent's error is. A clone whose parent is right loads whole.

#include "RomSetFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace
{
  // The fixture's parent with its <hardware> replaced.
  std::string WithHardware(std::string game, const std::string& hardware)
  {
    // Only the first exact occurrence of this tag is replaced; a game without it is returned
    // unchanged, so a mismatch shows up as a missing error rather than a crash.
    const std::string plain = "<hardware stepping=\"2.1\"/>";
    const size_t at = game.find(plain);
    return at == std::string::npos ? game : game.replace(at, plain.size(), hardware);
  }

  // The accepted audio names as the loader's refusal message lists them; every audio refusal
  // expects this exact text.
  const char* const kAudioLayouts = "Mono, Stereo, StereoReversed, QuadFrontRear, QuadFrontRearReversed, "
                                    "QuadRearFront, QuadRearFrontReversed or QuadMix";
}

TEST_F(RomSetFixture, ClonesOfARefusedParentAreRefusedWithWhereTheParentsErrorIs)
{
  // Line 3 the refused parent, line 4 its clone, line 5 a clone of that clone, line 6 a clone
  // of a set that is not defined at all, line 7 an unrelated game.
  GameLoader& loader = LoadGames(
    WithHardware(ParentXml(), "<hardware stepping=\"2.1\"><audio>Sterio</audio></hardware>") + "\n" + ChildXml() +
    "\n<game name=\"grandchild\" parent=\"child1\"><hardware stepping=\"2.1\"/><roms>"
    "<region name=\"vrom\" stride=\"8\" chunk_size=\"2\">" + FileXml("p_vrom3.bin", "0") + "</region></roms></game>\n"
    "<game name=\"orphan\" parent=\"ghost\"><hardware stepping=\"2.1\"/><roms>"
    "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"o.bin\" offset=\"0\"/></region></roms></game>\n"
    "<game name=\"other\"><hardware stepping=\"1.0\"/><roms>"
    "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"x.bin\" offset=\"0\"/></region></roms></game>");
  // Every expected message is prefixed with this path and the XML line of the game it concerns.
  const std::string file = XmlPath();
  // The parent is refused because "Sterio" is not an accepted audio value, and the refusal passes
  // down two generations. Each clone's message points at the line of its own parent's message, not
  // at the root. ElementsAre also proves that nothing else, such as the orphan, is logged as an
  // error.
  EXPECT_THAT(m_log->errors,
    ElementsAre(file + ", line 3: audio \"Sterio\" of game 'parent1' is not one the board knows (expected " +
                  kAudioLayouts + "); the game is refused.",
      file + ", line 4: parent 'parent1' of game 'child1' is refused (see " + file +
        ", line 3); the game is refused too.",
      file + ", line 5: parent 'child1' of game 'grandchild' is refused (see " + file +
        ", line 4); the game is refused too."));

  // Not listed (the settings window's list and -print-games read these).
  std::vector<std::string> listed;
  // Games that were refused are dropped from the list, so only the orphan and the unrelated game
  // remain.
  for (const auto& [name, game] : loader.GetGames())
    listed.push_back(name);
  EXPECT_THAT(listed, ElementsAre("orphan", "other")) << "a parent that is not defined at all refuses nothing";
  // A parent that is not defined at all is only a warning, written to the info log, and the clone
  // still loads.
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + file + ", line 6: parent 'ghost' of game 'orphan' is not "
                                        "defined; the game is loaded from its own files alone."));
  // A refused clone leaves nothing behind in the region, merged-region or patch tables.
  EXPECT_EQ(loader.GetRegions().count("child1"), 0u);
  EXPECT_EQ(loader.GetMergedRegions().count("child1"), 0u);
  EXPECT_EQ(loader.GetPatches().count("child1"), 0u);
  // The state stays Loaded because two games still remain after the refusals.
  EXPECT_EQ(loader.GetDefinitionsState(), GameLoader::DefinitionsState::Loaded);

  // Neither identified nor loadable, not even with the parent's archive beside it.
  Zip("parent1.zip", ParentFiles());
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  Game game;
  // IdentifyGame returns true on failure; the name stays empty because no listed game matches the
  // clone's archive.
  EXPECT_TRUE(loader.IdentifyGame(game, child));
  EXPECT_EQ(game.name, "");
  ROMSet roms;
  EXPECT_TRUE(loader.Load(game, roms, child));
  EXPECT_EQ(game.name, "");
  // The parent's archive fails to identify too, since the parent itself was refused.
  EXPECT_TRUE(loader.IdentifyGame(game, m_dir.File("parent1.zip")));
}

TEST_F(RomSetFixture, AGameOfTheSameNameAsARefusedCloneIsStillARedefinition)
{
  // The netboard value "ture" refuses the parent, and the clone is defined twice.
  LoadGames(WithHardware(ParentXml(), "<hardware stepping=\"2.1\"><netboard>ture</netboard></hardware>") + "\n" +
            ChildXml() + "\n" + ChildXml());
  // There are four errors: the parent's refusal, the redefinition, a single cascade refusal for
  // the one kept child1, and the final "No games defined." The redefinition is reported before the
  // cascade, so a later game of the same name is still ignored even though the first one ends up
  // refused.
  ASSERT_EQ(m_log->errors.size(), 4u);
  EXPECT_THAT(m_log->errors[1], HasSubstr("Ignoring redefinition of game 'child1'."));
  EXPECT_THAT(m_log->errors[2], HasSubstr("parent 'parent1' of game 'child1' is refused"));
  EXPECT_EQ(m_log->errors[3], Msg("No games defined."));
  EXPECT_EQ(m_loader->GetDefinitionsState(), GameLoader::DefinitionsState::NoGames);
}

struct OwnRefusalCase
{
  const char* label;
  std::string cloneHardware;  // replaces the clone's <hardware stepping="2.1"/>
  std::string ownRefusal;     // the clone's own line, after "<file>, line 4: "
};

// gtest prints a parameter with this function, so a failure shows the case's label instead of its
// raw bytes.
void PrintTo(const OwnRefusalCase& c, std::ostream* out) { *out << c.label; }

class OwnRefusalTest : public RomSetFixture, public ::testing::WithParamInterface<OwnRefusalCase>
{
};

// Mending the clone's own value alone would still leave it refused: its parent's error is
// named too, once.
TEST_P(OwnRefusalTest, ACloneRefusedOnItsOwnAlsoNamesItsParentsRefusal)
{
  const OwnRefusalCase& c = GetParam();
  // Stepping "9" refuses the parent, while the clone is given hardware that is wrong in its own
  // right.
  LoadGames(WithHardware(ParentXml(), "<hardware stepping=\"9\"/>") + "\n" + WithHardware(ChildXml(), c.cloneHardware));
  const std::string file = XmlPath();
  // For the clone's line there are two messages: its own refusal first, then its parent's, each
  // given once.
  EXPECT_THAT(m_log->errors,
    ElementsAre(file + ", line 3: stepping \"9\" of game 'parent1' is not one the board knows (expected 1.0, 1.5, 2.0 "
                       "or 2.1); the game is refused.",
      file + ", line 4: " + c.ownRefusal,
      file + ", line 4: parent 'parent1' of game 'child1' is refused (see " + file +
        ", line 3); the game is refused too.",
      Msg("No games defined.")))
    << c.label;
}

// The name generator turns the parameter's index into a readable test name.
INSTANTIATE_TEST_SUITE_P(Clones, OwnRefusalTest,
  ::testing::Values(
    OwnRefusalCase{ "no stepping of its own", "<hardware/>",
      "game 'child1' names no board stepping (expected <hardware stepping=\"...\"> with 1.0, 1.5, 2.0 or 2.1); the "
      "game is refused." },
    OwnRefusalCase{ "a drive board the board lacks", "<hardware stepping=\"2.1\" drive_board=\"Wheels\"/>",
      "drive_board \"Wheels\" of game 'child1' is not one the board knows (expected Wheel, Joystick, Ski or "
      "Billboard); the game is refused." }),
  [](const ::testing::TestParamInfo<OwnRefusalCase>& param) { return param.index == 0 ? "NoStepping" : "DriveBoard"; });

struct WholeCloneCase
{
  const char* label;
  std::string parentHardware;  // replaces the parent's <hardware stepping="2.1"/>
};

void PrintTo(const WholeCloneCase& c, std::ostream* out) { *out << c.label; }

class WholeCloneTest : public RomSetFixture, public ::testing::WithParamInterface<WholeCloneCase>
{
};

TEST_P(WholeCloneTest, ACloneOfAParentThatIsRightLoadsWhole)
{
  // The second parent case puts each value on its own padded lines, so spaces and newlines around
  // values must be ignored for the clone to load.
  GameLoader& loader =
    LoadGames(WithHardware(ParentXml(), GetParam().parentHardware) + "\n" + ChildXml());
  EXPECT_THAT(m_log->errors, IsEmpty());
  Zip("parent1.zip", ParentFiles());
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  // Earlier log lines are cleared so that only what identification and loading print could affect
  // this check.
  m_log->Clear();

  Game game;
  // IdentifyGame returns false on success.
  ASSERT_FALSE(loader.IdentifyGame(game, child));
  EXPECT_EQ(game.name, "child1");
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, child));
  EXPECT_EQ(game.name, "child1");
  std::vector<std::string> regions;
  for (const auto& [name, rom] : roms.rom_by_region)
    regions.push_back(name);
  // The optional mpeg_music region is missing because p_music.bin is in neither archive; every
  // other region comes from the parent.
  EXPECT_THAT(regions, ElementsAre("banked_crom", "crom", "sound_program", "vrom"))
    << "every required region of the parent, the optional one missing from both archives";
  // Offset 0 holds the clone's c_crom0.bin in place of p_crom0.bin, followed by p_crom1.bin at
  // 0x100. Image reads the raw buffer, so the parent's 0xDEADBEEF patch on crom is not part of
  // this comparison.
  std::vector<uint8_t> crom = m_images["c_crom0.bin"];
  crom.insert(crom.end(), m_images["p_crom1.bin"].begin(), m_images["p_crom1.bin"].end());
  EXPECT_EQ(Image(roms.Get("crom")), crom) << "the clone's file over the parent's, then the parent's second";
  // Four 0x40-byte vrom files interleaved two bytes at a time within an 8-byte stride fill 4 ×
  // 0x40 = 0x100 bytes.
  EXPECT_EQ(roms.Get("vrom").size, 0x100u);
  EXPECT_EQ(roms.Get("sound_program").size, 0x100u);
  EXPECT_EQ(roms.Get("banked_crom").size, 0x100u);
}

INSTANTIATE_TEST_SUITE_P(Parents, WholeCloneTest,
  ::testing::Values(WholeCloneCase{ "plain", "<hardware stepping=\"2.1\"/>" },
    WholeCloneCase{ "values on lines of their own",
      "<hardware>\n  <stepping>\n    2.1\n  </stepping>\n  <audio>\n    QuadMix\n  </audio>\n"
      "  <netboard> true </netboard>\n  <encryption_key> 0x2a </encryption_key>\n</hardware>" }),
  [](const ::testing::TestParamInfo<WholeCloneCase>& param) { return param.index == 0 ? "Plain" : "Blanks"; });
