/*
 * Checks how the loader decides which defined game an archive holds, through IdentifyGame,
 * ChooseGame, ClassifyGames, MatchFiles and FindZipHoldingGame. Each test writes Games.xml from
 * SimpleGame snippets built over 16-byte images made in the constructor, zips chosen images, then
 * clears the captured log so that only the messages of the call under test are compared.
 * ChooseGame works on a ZipIndex rather than a path, so Choose opens the archive into an index
 * first. The parameterised cases fix the order of preference among merged sets, clones needing a
 * parent, and a game's own set.
 */
#include "RomSetFixture.h"

#include <gmock/gmock.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
  // A game of whole 16-byte files, each named after its image.
  std::string SimpleGame(const std::string& name, const std::string& parent, const std::vector<std::string>& files,
    std::map<std::string, std::vector<uint8_t>>& images)
  {
    // The parent attribute is written only for a non-empty parent. images.at throws for a name
    // without an image, so every listed file must have one.
    std::string xml = "<game name=\"" + name + "\"" + (parent.empty() ? "" : " parent=\"" + parent + "\"") +
                      "><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">";
    // Each file takes the next 16 bytes, so three files get offsets 0, 16 and 32. These are
    // written in decimal by std::to_string.
    uint32_t offset = 0;
    for (const std::string& file : files)
    {
      xml += "<file name=\"" + file + "\" offset=\"" + std::to_string(offset) + "\" crc32=\"" +
             Hex32(Crc32Of(images.at(file))) + "\"/>";
      offset += 0x10;
    }
    return xml + "</region></roms></game>";
  }
}

class IdentificationTest : public RomSetFixture
{
protected:
  // Images get seeds 100 to 107 in the listed order, so "a1" uses 100 and "k1" uses 107.
  IdentificationTest()
  {
    uint8_t seed = 100;
    for (const char* name : { "a1", "a2", "b1", "b2", "x1", "x2", "x3", "k1" })
      m_images[name] = MakeImage(0x10, seed++);
  }

  std::string Simple(const std::string& name, const std::string& parent, const std::vector<std::string>& files)
  {
    return SimpleGame(name, parent, files, m_images);
  }

  // IdentifyGame returns true on failure. The check ties that result to an empty name, so a
  // failure must clear the name and a success must set one.
  std::string Identify(GameLoader& loader, const std::string& path)
  {
    Game game;
    const bool failed = loader.IdentifyGame(game, path);
    EXPECT_EQ(failed, game.name.empty());
    return game.name;
  }

  struct Choice
  {
    std::string name;
    bool needsParent = false;
  };

  // OpenZip returns false on success and must succeed here. quiet is passed straight to
  // ChooseGame, which decides whether its reasons are logged.
  Choice Choose(GameLoader& loader, const std::string& path, bool quiet)
  {
    ZipIndex index;
    EXPECT_FALSE(loader.OpenZip(index, path));
    Choice choice;
    loader.ChooseGame(choice.name, choice.needsParent, index, path, quiet);
    return choice;
  }
};

// One archive's member names, the game expected from them, and whether that game also needs its
// parent's archive.
struct PreferenceCase
{
  const char* label;
  std::vector<std::string> archive;
  std::string chosen;
  bool needsParent;
  bool multiple;  // whether the multiple-games message is logged
};

class PreferenceTest : public IdentificationTest, public ::testing::WithParamInterface<PreferenceCase>
{
};

TEST_P(PreferenceTest, ChoosesMergedThenCloneThenOwnSet)
{
  const PreferenceCase& c = GetParam();
  // gy's files x1 and x2 are a subset of gx's files. kid is a clone of ga that shares a1 and adds
  // k1.
  GameLoader& loader = LoadGames(ParentXml() + ChildXml() + Simple("ga", "", { "a1", "a2" }) +
                                 Simple("gb", "", { "b1", "b2" }) + Simple("gx", "", { "x1", "x2", "x3" }) +
                                 Simple("gy", "", { "x1", "x2" }) + Simple("kid", "ga", { "a1", "k1" }));
  const std::string path = Zip("set.zip", c.archive);
  // Clears the messages from loading and zipping, so that only ChooseGame's messages are searched.
  m_log->Clear();
  const Choice choice = Choose(loader, path, true);
  EXPECT_EQ(choice.name, c.chosen) << c.label;
  EXPECT_EQ(choice.needsParent, c.needsParent) << c.label;
  bool multiple = false;
  for (const std::string& line : m_log->errors)
    multiple = multiple || line.rfind("Multiple games found", 0) == 0;
  EXPECT_EQ(multiple, c.multiple) << c.label;
}

// With "b1 b2 a1 a2", both ga and gb are complete, ga is taken, and the multiple message appears.
// With x1 to x3, gx and gy are both complete, but gx is taken silently. With a1 and a2, kid lacks
// k1, so ga wins. With "k1 b1 b2", gb is complete, but the clone kid is preferred, takes a1 from
// its parent, and still triggers the multiple message.
INSTANTIATE_TEST_SUITE_P(Preferences, PreferenceTest,
  ::testing::Values(
    PreferenceCase{ "parent alone", { "p_crom0.bin", "p_crom1.bin", "p_vrom0.bin", "p_vrom1.bin", "p_vrom2.bin",
                                      "p_vrom3.bin", "p_snd.bin", "p_bank.bin" }, "parent1", false, false },
    PreferenceCase{ "clone alone needs its parent", { "c_crom0.bin" }, "child1", true, false },
    PreferenceCase{ "merged set loads the clone", { "p_crom0.bin", "p_crom1.bin", "p_vrom0.bin", "p_vrom1.bin",
                                                    "p_vrom2.bin", "p_vrom3.bin", "p_snd.bin", "p_bank.bin",
                                                    "c_crom0.bin" }, "child1", false, false },
    PreferenceCase{ "two complete games", { "b1", "b2", "a1", "a2" }, "ga", false, true },
    PreferenceCase{ "a game dominating another", { "x1", "x2", "x3" }, "gx", false, false },
    PreferenceCase{ "clone sharing a file with its parent, parent archive", { "a1", "a2" }, "ga", false, false },
    PreferenceCase{ "clone before an own set", { "k1", "b1", "b2" }, "kid", true, true }));

// The message lists every complete game, here as "(ga, gb)", and names the one loaded.
TEST_F(IdentificationTest, MultipleGamesMessageListsAllFoundNames)
{
  GameLoader& loader = LoadGames(Simple("ga", "", { "a1", "a2" }) + Simple("gb", "", { "b1", "b2" }));
  const std::string path = Zip("two.zip", std::vector<std::string>{ "a1", "a2", "b1", "b2" });
  m_log->Clear();
  EXPECT_EQ(Identify(loader, path), "ga");
  EXPECT_THAT(m_log->errors, ElementsAre("Multiple games found in '" + path + "' (ga, gb). Loading 'ga'."));
}

// partial.zip holds a1 and x1, so ga lacks a2. IdentifyGame logs only the opening info. ChooseGame
// with quiet false explains the missing file, the ignored game, and that nothing is complete.
TEST_F(IdentificationTest, QuietModeLogsNothingButOpening)
{
  GameLoader& loader = LoadGames(Simple("ga", "", { "a1", "a2" }));
  const std::string path = Zip("partial.zip", std::vector<std::string>{ "a1", "x1" });
  m_log->Clear();
  EXPECT_EQ(Identify(loader, path), "");
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, ElementsAre("Opened " + path + "."));

  m_log->Clear();
  EXPECT_EQ(Choose(loader, path, false).name, "");
  EXPECT_THAT(m_log->errors,
    ElementsAre("'a2' (CRC32 " + [&] {
      char text[16];
      snprintf(text, sizeof(text), "0x%08x", Crc32Of(m_images["a2"]));
      return std::string(text);
    }() + ") not found in '" + path + "' for game 'ga'.",
      "Ignoring game 'ga' in '" + path + "' because it is missing files.",
      "No complete Vozar 3 games found in '" + path + "'."));
}

// The file of the required="false" region is left out of o.zip, yet "o" is still identified from
// the crom file alone.
TEST_F(IdentificationTest, OptionalRegionsPlayNoPartInIdentification)
{
  GameLoader& loader = LoadGames(
    "<game name=\"o\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a1\" offset=\"0\" crc32=\"" +
    Hex32(Crc32Of(m_images["a1"])) +
    "\"/></region><region name=\"mpeg_music\" stride=\"4\" chunk_size=\"4\" required=\"false\">"
    "<file name=\"a2\" offset=\"0\" crc32=\"" + Hex32(Crc32Of(m_images["a2"])) + "\"/></region></roms></game>");
  EXPECT_EQ(Identify(loader, Zip("o.zip", std::vector<std::string>{ "a1" })), "o");
}

// The archive holds a1, a2, b1 and x1 to x3. So ga and gx are complete, and gb maps to the set of
// its missing files, which is just b2.
TEST_F(IdentificationTest, ClassificationSeparatesCompleteAndIncompleteGames)
{
  GameLoader& loader = LoadGames(Simple("ga", "", { "a1", "a2" }) + Simple("gb", "", { "b1", "b2" }) +
                                 Simple("gx", "", { "x1", "x2", "x3" }));
  const std::string path = Zip("c.zip", std::vector<std::string>{ "a1", "a2", "b1", "x1", "x2", "x3" });
  ZipIndex index;
  ASSERT_FALSE(loader.OpenZip(index, path));
  std::set<std::string> complete;
  std::map<std::string, GameLoader::FileSet> incomplete;
  loader.ClassifyGames(complete, incomplete, index, loader.GetRegions());
  EXPECT_THAT(complete, ElementsAre("ga", "gx"));
  ASSERT_EQ(incomplete.size(), 1u);
  ASSERT_EQ(incomplete.at("gb").size(), 1u);
  EXPECT_EQ((*incomplete.at("gb").begin())->filename, "b2");
}

// "one" matches "other" through CRC 0x1111 despite the different name. "two" has no CRC in a, so
// it matches b's "two" by name. "three" has CRC 0 and matches "nocrc", which has no CRC. The
// result is checked in the order one, two, three.
TEST(MatchFilesTest, MatchesByCrcOrByName)
{
  auto make = [](const std::string& name, bool hasCrc, uint32_t crc) {
    auto file = std::make_shared<GameLoader::File>();
    file->filename = name;
    file->has_crc32 = hasCrc;
    file->crc32 = crc;
    return file;
  };
  GameLoader::FileSet a;
  a.Insert(make("one", true, 0x1111));
  a.Insert(make("two", false, 0));
  a.Insert(make("three", true, 0));
  GameLoader::FileSet b;
  b.Insert(make("other", true, 0x1111));
  b.Insert(make("two", true, 0x2222));
  b.Insert(make("nocrc", false, 0));
  GameLoader::FileSet result;
  GameLoader::MatchFiles(result, a, b);
  std::vector<std::string> names;
  for (const auto& file : result)
    names.push_back(file->filename);
  EXPECT_THAT(names, ElementsAre("one", "two", "three"))
    << "a CRC of 0 matches a file without one; names match only for files without CRC";
}

// Unlike most loader calls, FindZipHoldingGame returns true when it finds an archive. upper.ZIP is
// passed over because of its capital extension. An empty folder, a missing folder, and an
// undefined game all give false.
TEST_F(IdentificationTest, FindZipHoldingGameLooksAtZipFilesOfTheFolderOnly)
{
  GameLoader& loader = LoadGames(Simple("ga", "", { "a1", "a2" }));
  Zip("upper.ZIP", std::vector<std::string>{ "a1", "a2" });
  std::string found;
  EXPECT_FALSE(loader.FindZipHoldingGame(found, "ga", m_dir.Path().string() + "/"));
  EXPECT_FALSE(loader.FindZipHoldingGame(found, "ga", ""));
  EXPECT_FALSE(loader.FindZipHoldingGame(found, "ga", m_dir.File("no-such-folder/")));
  const std::string path = Zip("lower.zip", std::vector<std::string>{ "a1", "a2" });
  ASSERT_TRUE(loader.FindZipHoldingGame(found, "ga", m_dir.Path().string() + "/"));
  // The two are compared as filesystem paths rather than as strings.
  EXPECT_EQ(std::filesystem::path(found), std::filesystem::path(path));
  EXPECT_FALSE(loader.FindZipHoldingGame(found, "gb", m_dir.Path().string() + "/"));
}

// With no definitions file, identification fails and also clears a name set beforehand.
TEST_F(IdentificationTest, IdentifyingAnArchiveWithoutDefinitionsFindsNothing)
{
  GameLoader loader(m_dir.File("absent.xml"));
  const std::string path = Zip("a.zip", std::vector<std::string>{ "a1" });
  Game game;
  game.name = "stale";
  EXPECT_TRUE(loader.IdentifyGame(game, path));
  EXPECT_EQ(game.name, "");
}
