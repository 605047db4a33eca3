/*
 * Checks what the game reader makes of sound and faulty Games.xml content: the exact error texts,
 * which games, regions, files and patches survive, and the values they carry. Each test loads text
 * through the fixture's LoadGames or LoadDocument. It then inspects the loader's three maps
 * (games, regions per game, patches per game) and the errors collected by the fixture's log.
 * Parameterised suites give each case its own small document, so that a single element is at
 * fault. The remaining tests pin down defaults, number forms, case handling and which of two
 * repeated definitions wins.
 */
#include "GamesFixture.h"
#include "Games/InputGroupFlags.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace
{
  // One game "g" with one good region, so that only the element under test is at fault.
  std::string GameWith(const std::string& inner)
  {
    // inner goes inside <roms> after the good region, so a case can add a second region or a
    // <patches> block beside it.
    return "<game name=\"g\"><hardware stepping=\"2.1\"/><roms>"
           "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region>" +
           inner + "</roms></game>";
  }
}

struct MessageCase
{
  const char* label;
  std::string games;
  std::vector<std::string> errors;  // texts after "<file>: "
};

class DefinitionMessageTest : public GamesFixture, public ::testing::WithParamInterface<MessageCase>
{
};

// Each expected text passes through the fixture's Msg before comparison. ElementsAreArray needs
// the same messages in the same order with none extra, so an empty list demands a silent load.
TEST_P(DefinitionMessageTest, LogsTheSpecifiedMessages)
{
  const MessageCase& c = GetParam();
  LoadGames(c.games);
  std::vector<std::string> expected;
  for (const std::string& text : c.errors)
    expected.push_back(Msg(text));
  EXPECT_THAT(m_log->errors, ElementsAreArray(expected)) << c.label;
}

// A region with no files is an error and leaves the game with no regions, which is a second error,
// unless merge is false. Missing region attributes are reported in the order name, stride, chunk
// size. A patch reports only its first missing attribute. A <patches> child named <fix> is still
// read as a patch. A chunk size of 0x0 reads as zero.
INSTANTIATE_TEST_SUITE_P(Messages, DefinitionMessageTest,
  ::testing::Values(
    MessageCase{ "clean", GameWith(""), {} },
    MessageCase{ "region without files",
      "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"2\"/></roms></game>",
      { "No files defined in region 'crom' of 'g'.", "No ROM regions defined for 'g'." } },
    MessageCase{ "region without files, merge false",
      "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"2\" merge=\"false\"/></roms></game>", {} },
    MessageCase{ "region missing name, stride and chunk size", GameWith("<region><file name=\"b\" offset=\"0\"/></region>"),
      { "<region> tag is missing required attribute 'name'.", "<region> tag is missing required attribute 'stride'.",
        "<region> tag is missing required attribute 'chunk_size'." } },
    MessageCase{ "byte_swap with byte_layout",
      GameWith("<region name=\"vrom\" stride=\"2\" chunk_size=\"2\" byte_swap=\"false\" byte_layout=\"10\">"
               "<file name=\"b\" offset=\"0\"/></region>"),
      { "'vrom' region has both 'byte_swap' and 'byte_layout' attributes. Use one or the other." } },
    MessageCase{ "zero stride",
      GameWith("<region name=\"vrom\" stride=\"0\" chunk_size=\"2\"><file name=\"b\" offset=\"0\"/></region>"),
      { "'vrom' stride length must be greater than 0." } },
    MessageCase{ "zero chunk size",
      GameWith("<region name=\"vrom\" stride=\"2\" chunk_size=\"0x0\"><file name=\"b\" offset=\"0\"/></region>"),
      { "'vrom' chunk size must be greater than 0." } },
    MessageCase{ "file missing both attributes",
      GameWith("<region name=\"vrom\" stride=\"2\" chunk_size=\"2\"><file/><file name=\"b\" offset=\"0\"/></region>"),
      { "<file> tag is missing required attribute 'name'.", "<file> tag is missing required attribute 'offset'." } },
    MessageCase{ "patch missing its first absent attribute only",
      GameWith("<patches><patch bits=\"8\"/><fix region=\"crom\" bits=\"8\" offset=\"0\"/></patches>"),
      { "<patch> tag is missing required attribute 'region'.", "<fix> tag is missing required attribute 'value'." } },
    MessageCase{ "patch of 12 bits", GameWith("<patches><patch region=\"crom\" bits=\"12\" offset=\"0\" value=\"1\"/></patches>"),
      { "Ignoring ROM patch in 'g' with invalid bit length. Must be 8, 16, 32, or 64!" } },
    MessageCase{ "attribute on the patches element", GameWith("<patches region=\"crom\"/>"),
      { "<region> tag is missing required attribute 'region'." } },
    MessageCase{ "redefinition", GameWith("") + "<game name=\"g\"><hardware stepping=\"2.1\"/><roms/></game>", { "Ignoring redefinition of game 'g'." } },
    MessageCase{ "game without name is skipped silently", GameWith("") + "<game><roms/></game>", {} },
    MessageCase{ "game without regions", "<game name=\"h\"><hardware stepping=\"2.1\"/></game>", { "No ROM regions defined for 'h'." } },
    MessageCase{ "no games at all", "<other name=\"g\"/>", { "No games defined." } }));

// An unclosed document and an empty one each leave no games and one error that names the path and
// says ROMs will not be detected. A path to no file gives an error ending "does not exist"
// instead.
TEST_F(GamesFixture, UnreadableOrMalformedFileLeavesNoGames)
{
  for (const std::string& document : { std::string("<games><game name=\"x\"><hardware stepping=\"2.1\"/>"), std::string() })
  {
    // The log is cleared between documents so that the size check counts only the current
    // document's error.
    m_log->Clear();
    GameLoader& loader = LoadDocument(document);
    EXPECT_TRUE(loader.GetGames().empty());
    ASSERT_EQ(m_log->errors.size(), 1u);
    EXPECT_THAT(m_log->errors[0], HasSubstr("Game and ROM set definitions could not be loaded from '" + XmlPath() + "', "));
    EXPECT_THAT(m_log->errors[0], HasSubstr(". ROMs will not be detected."));
  }
  m_log->Clear();
  // The loader is built directly from a path that was never written, without going through
  // LoadDocument.
  GameLoader missing(m_dir.File("absent.xml"));
  EXPECT_TRUE(missing.GetGames().empty());
  EXPECT_THAT(m_log->errors.back(), HasSubstr("' does not exist."));
}

TEST_F(GamesFixture, RootElementOtherThanGamesDefinesNothing)
{
  // Only <games> is taken as the root, so a game under another root is never read, and the load
  // ends with the single "No games defined." error.
  GameLoader& loader = LoadDocument("<sets><game name=\"g\"/></sets>");
  EXPECT_TRUE(loader.GetGames().empty());
  EXPECT_THAT(m_log->errors, ElementsAre(Msg("No games defined.")));
}

TEST_F(GamesFixture, ReadsTheGameRecordFromAttributesAndElementsAlike)
{
  // 'scud' gives everything except name and parent as child elements. 'plain' gives only its name
  // and stepping, as elements. 'empties' gives empty elements, and 'guns' gives only two input
  // groups.
  GameLoader& loader = LoadGames(R"(
  <game name="scud" parent="scudp">
    <identity>
      <title>Scud Race</title>
      <version>Twin/DX</version>
      <manufacturer>Sega</manufacturer>
      <year>1996</year>
    </identity>
    <hardware>
      <stepping>1.5</stepping>
      <mpeg_board>DSB1</mpeg_board>
      <audio>QuadFrontRearReversed</audio>
      <encryption_key>0x29CA4</encryption_key>
      <netboard>yes</netboard>
      <drive_board>Wheel</drive_board>
      <inputs>
        <input type="common"/>
        <input type="vehicle"/>
        <input/>
        <input type="fishing"/>
      </inputs>
    </hardware>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="A.BIN" offset="0"/></region></roms>
  </game>
  <game><name>plain</name><hardware><stepping>2.1</stepping></hardware><roms><region name="crom" stride="4" chunk_size="4"><file name="b" offset="0"/></region></roms></game>
  <game name="empties"><identity><title/><year/></identity><hardware stepping="2.1"><audio/><drive_board/><netboard/><encryption_key/></hardware>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="c" offset="0"/></region></roms></game>
  <game name="guns"><hardware stepping="2.1"><inputs><input type="gun1"/><input type="gun2"/></inputs></hardware>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="d" offset="0"/></region></roms></game>
  )");
  const auto& games = loader.GetGames();
  ASSERT_EQ(games.size(), 4u);

  const Game& scud = games.at("scud");
  EXPECT_EQ(scud.name, "scud");
  EXPECT_EQ(scud.parent, "scudp");
  EXPECT_EQ(scud.title, "Scud Race");
  EXPECT_EQ(scud.version, "Twin/DX");
  EXPECT_EQ(scud.manufacturer, "Sega");
  EXPECT_EQ(scud.year, 1996u);
  EXPECT_EQ(scud.stepping, "1.5");
  EXPECT_EQ(scud.mpeg_board, "DSB1");
  EXPECT_EQ(scud.audio, Game::QUAD_FRONT_REAR_REVERSED);
  EXPECT_EQ(scud.encryption_key, 0x29CA4u);
  EXPECT_TRUE(scud.netboard);
  EXPECT_EQ(scud.drive_board, Game::DRIVE_BOARD_WHEEL);
  EXPECT_EQ(scud.inputs, GAME_INPUT_COMMON | GAME_INPUT_VEHICLE | GAME_INPUT_FISHING);

  const Game& plain = games.at("plain");
  // Absent fields take the reader's defaults: title and manufacturer "Unknown", an empty version,
  // year 0, stereo audio, no drive board or net board, and no inputs.
  EXPECT_EQ(plain.title, "Unknown");
  EXPECT_EQ(plain.manufacturer, "Unknown");
  EXPECT_EQ(plain.version, "");
  EXPECT_EQ(plain.year, 0u);
  EXPECT_EQ(plain.audio, Game::STEREO);
  EXPECT_EQ(plain.drive_board, Game::DRIVE_BOARD_NONE);
  EXPECT_FALSE(plain.netboard);
  EXPECT_EQ(plain.inputs, 0u);

  const Game& empties = games.at("empties");
  EXPECT_EQ(empties.title, "") << "an empty element is the empty text, not absent";
  EXPECT_EQ(empties.year, 0u);
  // Empty audio, drive board, netboard and key fall back to their absent-value defaults without
  // refusing the game, unlike an empty stepping.
  EXPECT_EQ(empties.audio, Game::STEREO);
  EXPECT_EQ(empties.drive_board, Game::DRIVE_BOARD_NONE);
  EXPECT_FALSE(empties.netboard);
  EXPECT_EQ(empties.encryption_key, 0u);

  // 0x1800 is 0x800 | 0x1000, bits 11 and 12 together.
  EXPECT_EQ(games.at("guns").inputs, 0x1800u);
}

TEST(GameRecordTest, DefaultRecord)
{
  // A default-constructed Game has an empty title and manufacturer, so the "Unknown" text comes
  // from the reader and not from the record.
  Game game;
  EXPECT_TRUE(game.name.empty() && game.title.empty() && game.manufacturer.empty());
  EXPECT_EQ(game.audio, 1);
  EXPECT_EQ(game.encryption_key, 0u);
  EXPECT_FALSE(game.netboard);
  EXPECT_EQ(game.inputs, 0u);
  EXPECT_EQ(game.drive_board, 0);
}

TEST(InputGroupFlagsTest, TwentyTwoGroupsOneBitEachInOrder)
{
  // Entry i of kInputGroupNames must hold bit 1 << i, and InputGroupBit must find that bit by
  // name, so the order of the table fixes each group's bit.
  for (size_t i = 0; i < kInputGroupNames.size(); i++)
  {
    EXPECT_EQ(kInputGroupNames[i].bit, 1u << i);
    EXPECT_EQ(InputGroupBit(kInputGroupNames[i].name), 1u << i);
  }
  // 0x2000 is 1 << 13, so analog_joystick is entry 13. The lookup is case-sensitive: "Common" with
  // a capital gives 0.
  EXPECT_EQ(InputGroupBit("analog_joystick"), 0x2000u);
  EXPECT_EQ(InputGroupBit("Common"), 0u);
}

// A region's attribute text, with the stride, chunk size, byte layout and flags the reader must
// make of it.
struct RegionCase
{
  const char* attributes;
  uint32_t stride;
  uint32_t chunk;
  const char* layout;
  bool required;
  bool merge;
};

class RegionAttributeTest : public GamesFixture, public ::testing::WithParamInterface<RegionCase>
{
};

TEST_P(RegionAttributeTest, ReadsGeometryLayoutAndFlags)
{
  const RegionCase& c = GetParam();
  // The file's name, hex offset and CRC are the same in every case, so only the region attributes
  // vary.
  GameLoader& loader = LoadGames(std::string("<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" ") + c.attributes +
                                 "><file name=\"F.bin\" offset=\"0x10\" crc32=\"0xDEADBEEF\"/></region></roms></game>");
  EXPECT_TRUE(m_log->errors.empty());
  const auto& region = loader.GetRegions().at("g").at("crom");
  EXPECT_EQ(region->name, "crom");
  EXPECT_EQ(region->stride, c.stride);
  EXPECT_EQ(region->chunk_size, c.chunk);
  EXPECT_EQ(region->byte_layout, c.layout);
  EXPECT_EQ(region->required, c.required);
  EXPECT_EQ(region->merge, c.merge);
  ASSERT_EQ(region->files.size(), 1u);
  // File names are stored lower-cased: "F.bin" becomes "f.bin".
  EXPECT_EQ(region->files[0]->filename, "f.bin");
  EXPECT_EQ(region->files[0]->offset, 0x10u);
  EXPECT_TRUE(region->files[0]->has_crc32);
  EXPECT_EQ(region->files[0]->crc32, 0xDEADBEEFu);
}

// The expected layouts for byte_swap are "1032" at stride 4 and "10325476" at stride 8. A stride
// and chunk size of 1 are both raised to 2, with layout "10", while stride 1 with chunk size 2
// keeps stride 1 and layout "1". A false byte_swap gives no layout. Required and merge default to
// true, flag words match in any case, and stride "0x10" reads as 16.
INSTANTIATE_TEST_SUITE_P(Regions, RegionAttributeTest,
  ::testing::Values(RegionCase{ "stride=\"4\" chunk_size=\"2\"", 4, 2, "", true, true },
    RegionCase{ "stride=\"4\" chunk_size=\"2\" byte_swap=\"true\"", 4, 2, "1032", true, true },
    RegionCase{ "stride=\"8\" chunk_size=\"8\" byte_swap=\"1\"", 8, 8, "10325476", true, true },
    RegionCase{ "stride=\"1\" chunk_size=\"1\" byte_swap=\"on\"", 2, 2, "10", true, true },
    RegionCase{ "stride=\"1\" chunk_size=\"2\" byte_swap=\"yes\"", 1, 2, "1", true, true },
    RegionCase{ "stride=\"2\" chunk_size=\"2\" byte_swap=\"false\"", 2, 2, "", true, true },
    RegionCase{ "stride=\"4\" chunk_size=\"4\" byte_layout=\"3210\" required=\"false\"", 4, 4, "3210", false, true },
    RegionCase{ "stride=\"0x10\" chunk_size=\"2\" merge=\"no\" required=\"TRUE\"", 16, 2, "", true, false }));

TEST_F(GamesFixture, FileWithoutCrcIsFoundByName)
{
  // With no crc32 attribute, has_crc32 is false and crc32 stays 0, and the name "X" is still
  // lower-cased.
  GameLoader& loader = LoadGames(
    "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"2\" chunk_size=\"2\"><file name=\"X\" offset=\"4\"/></region></roms></game>");
  const auto& file = loader.GetRegions().at("g").at("crom")->files.at(0);
  EXPECT_FALSE(file->has_crc32);
  EXPECT_EQ(file->crc32, 0u);
  EXPECT_EQ(file->filename, "x");
}

TEST_F(GamesFixture, RepeatedRegionElementsAddFilesToTheFirst)
{
  // A repeated region name adds its files to the first region of that name. A first vrom rejected
  // for having no files leaves nothing behind, which is why the second vrom keeps its own
  // geometry.
  GameLoader& loader = LoadGames(R"(
  <game name="g"><hardware stepping="2.1"/><roms>
    <region name="crom" stride="4" chunk_size="4"><file name="a" offset="0"/></region>
    <region name="crom" stride="8" chunk_size="2"><file name="b" offset="4"/></region>
    <region name="vrom" stride="4" chunk_size="4"/>
    <region name="vrom" stride="2" chunk_size="2"><file name="c" offset="0"/></region>
  </roms></game>)");
  const auto& regions = loader.GetRegions().at("g");
  const auto& r = regions.at("crom");
  EXPECT_EQ(r->stride, 4u) << "the second element's attributes are ignored";
  EXPECT_EQ(r->chunk_size, 4u);
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_EQ(r->files[1]->filename, "b");
  const auto& e = regions.at("vrom");
  EXPECT_EQ(e->stride, 2u) << "after a region rejected for having no files, the next element starts anew";
  EXPECT_THAT(m_log->errors, ElementsAre(Msg("No files defined in region 'vrom' of 'g'.")));
}

TEST_F(GamesFixture, RedefinitionKeepsOnlyTheFirstGame)
{
  // The second 'g' is ignored whole: its title, its vrom region and its patches never enter the
  // maps.
  GameLoader& loader = LoadGames(R"(
  <game name="g"><hardware stepping="2.1"/><identity><title>First</title></identity>
    <roms><region name="crom" stride="4" chunk_size="4"><file name="a" offset="0"/></region>
    <patches><patch region="crom" bits="8" offset="0" value="1"/></patches></roms></game>
  <game name="g"><hardware stepping="2.1"/><identity><title>Second</title></identity>
    <roms><region name="vrom" stride="4" chunk_size="4"><file name="b" offset="0"/></region>
    <patches><patch region="vrom" bits="8" offset="0" value="2"/></patches></roms></game>)");
  EXPECT_EQ(loader.GetGames().at("g").title, "First");
  EXPECT_EQ(loader.GetRegions().at("g").count("vrom"), 0u);
  EXPECT_EQ(loader.GetPatches().at("g").count("vrom"), 0u);
  EXPECT_EQ(loader.GetPatches().at("g").at("crom").size(), 1u);
}

TEST_F(GamesFixture, PatchesKeepDocumentOrderAndTheirValuePattern)
{
  // Both "-1" and sixteen F digits give a value with all 64 bits set. Patches keep document order,
  // and a patch on a region the game lacks is still stored.
  GameLoader& loader = LoadGames(GameWith(R"(<patches>
      <patch region="crom" bits="64" offset="0x10" value="-1"/>
      <patch region="crom" bits="64" offset="0x18" value="0xFFFFFFFFFFFFFFFF"/>
      <patch region="crom" bits="16" offset="4" value="0x1234"/>
      <patch region="nowhere" bits="8" offset="0" value="42"/>
    </patches>)"));
  EXPECT_TRUE(m_log->errors.empty());
  const auto& patches = loader.GetPatches().at("g");
  const auto& crom = patches.at("crom");
  ASSERT_EQ(crom.size(), 3u);
  EXPECT_EQ(crom[0].value, ~0ull);
  EXPECT_EQ(crom[0].bits, 64u);
  EXPECT_EQ(crom[0].offset, 0x10u);
  EXPECT_EQ(crom[1].value, ~0ull);
  EXPECT_EQ(crom[2].value, 0x1234u);
  EXPECT_EQ(patches.at("nowhere").at(0).value, 42u) << "regions are checked at load time, not here";
}

TEST_F(GamesFixture, EveryDefinedGameHasRegionAndPatchEntries)
{
  // Each game gets region and patch entries even with no <roms> ('a') or an empty one ('b'), so
  // at() on either map finds every defined game.
  GameLoader& loader = LoadGames("<game name=\"a\"><hardware stepping=\"2.1\"/></game><game name=\"b\"><hardware stepping=\"2.1\"/><roms/></game>");
  EXPECT_EQ(loader.GetGames().size(), 2u);
  EXPECT_TRUE(loader.GetRegions().at("a").empty());
  EXPECT_TRUE(loader.GetPatches().at("b").empty());
}
