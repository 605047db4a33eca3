// Games.xml problems a user meets first: a missing or cut-short file, and entries whose
// numbers or region names cannot be right. Each message names the file, the line and what
// was expected, and a game with such an entry is refused whole.

#include "GamesFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The loader gets the path directly and is expected to report Missing, hand back that same path,
// and log exactly one error; ElementsAre fails on any extra error, so no second message may be
// logged for the same missing file.
TEST_F(GamesFixture, AMissingDefinitionsFileIsNamedWithWhereItIsLookedFor)
{
  const std::string path = m_dir.File("Config/Games.xml");
  GameLoader loader(path);
  EXPECT_EQ(loader.GetDefinitionsState(), GameLoader::DefinitionsState::Missing);
  EXPECT_EQ(loader.GetDefinitionsFile(), path);
  EXPECT_THAT(m_log->errors,
    ElementsAre("Game and ROM set definitions could not be loaded: '" + path +
                "' does not exist. Kestrel comes without a Games.xml; put one there or name another with "
                "-game-xml-file=<file> (the setting GameXMLFile). ROMs will not be detected."));
}

// Each case is a document broken at a known line. Every one must leave the loader Unreadable with
// no games, and the logged error must embed the same problem text that GetDefinitionsProblem
// returns.
TEST_F(GamesFixture, ACutShortDefinitionsFileReportsTheLineAndWhatWasExpected)
{
  struct Case
  {
    const char* document;
    std::string problem;
  };
  const Case cases[] = {
    { "<?xml version=\"1.0\"?>\n<games>\n<game name=\"scud\">\n<roms><region name=\"crom\" stride=\"4\" chunk",
      "line 4: an attribute in <region> is not complete (expected name=\"value\" with both quotes; is the file cut "
      "short?)" },
    { "<?xml version=\"1.0\"?>\n<games>\n<game name=\"scud\">\n<roms>\n</roms>\n",
      "line 3: the element opened here is not closed before the file ends (expected its closing tag; is the file cut "
      "short?)" },
    { "<games>\n<game name=\"scud\"></gmae>\n</games>\n",
      "line 2: a closing tag does not match the element opened in <game> (expected </game>)" },
  };
  for (const Case& c : cases)
  {
    // Errors from earlier cases are cleared, so each ElementsAre sees only the current case's
    // single message.
    m_log->Clear();
    GameLoader& loader = LoadDocument(c.document);
    // A broken document yields no games at all, unlike a refused entry, which leaves the other
    // games defined.
    EXPECT_TRUE(loader.GetGames().empty());
    EXPECT_EQ(loader.GetDefinitionsState(), GameLoader::DefinitionsState::Unreadable);
    EXPECT_EQ(loader.GetDefinitionsProblem(), c.problem);
    EXPECT_THAT(m_log->errors, ElementsAre("Game and ROM set definitions could not be loaded from '" + XmlPath() +
                                           "', " + c.problem + ". ROMs will not be detected."));
  }
}

struct RefusedCase
{
  // Printed with each failure to tell the parameterised cases apart.
  const char* label;
  std::string region;   // the region element of game "bad", on line 3 of the file
  std::string message;  // after "<file>, line 3: "
};

// Combines the fixture's log and loader helpers with one RefusedCase per instantiation.
class RefusedEntryTest : public GamesFixture, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedEntryTest, RefusesTheGameWithFileLineAndExpectation)
{
  const RefusedCase& c = GetParam();
  GameLoader& loader = LoadDocument("<games>\n"
                                    "<game name=\"bad\"><hardware stepping=\"2.1\"/><roms>\n" +
                                    c.region +
                                    "\n</roms></game>\n"
                                    "<game name=\"good\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                    "<file name=\"g.bin\" offset=\"0\" crc32=\"0x1234abcd\"/></region></roms></game>\n"
                                    "</games>\n");
  // The well-formed game "good" must add no error, so the list holds only the refusal.
  EXPECT_THAT(m_log->errors, ElementsAre(XmlPath() + ", line 3: " + c.message)) << c.label;
  // Refused whole: "bad" must be absent from the games, the regions and the patches alike.
  EXPECT_EQ(loader.GetGames().count("bad"), 0u) << c.label;
  EXPECT_EQ(loader.GetRegions().count("bad"), 0u) << c.label;
  EXPECT_EQ(loader.GetPatches().count("bad"), 0u) << c.label;
  EXPECT_EQ(loader.GetGames().count("good"), 1u) << "the other games stay defined";
  // One good game remaining keeps the state Loaded despite the refusal.
  EXPECT_EQ(loader.GetDefinitionsState(), GameLoader::DefinitionsState::Loaded);
}

// "0x123456789" has nine hex digits, one more than a CRC-32 allows. The " four " case shows the
// message quotes the value with its blanks trimmed.
INSTANTIATE_TEST_SUITE_P(Refused, RefusedEntryTest,
  ::testing::Values(
    RefusedCase{ "CRC that is no number",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\" crc32=\"banana\"/></region>",
      "crc32=\"banana\" of <file> is not a CRC-32 (expected 0x followed by up to 8 hexadecimal digits, such as "
      "0x1a2b3c4d); game 'bad' is refused." },
    RefusedCase{ "CRC beyond 32 bits",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\" crc32=\"0x123456789\"/>"
      "</region>",
      "crc32=\"0x123456789\" of <file> is not a CRC-32 (expected 0x followed by up to 8 hexadecimal digits, such as "
      "0x1a2b3c4d); game 'bad' is refused." },
    RefusedCase{ "offset with a typing slip",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0x2O0000\"/></region>",
      "offset=\"0x2O0000\" of <file> is not a number (expected decimal digits, or 0x followed by hexadecimal digits, "
      "below 2^32); game 'bad' is refused." },
    RefusedCase{ "stride in words with blanks",
      "<region name=\"crom\" stride=\" four \" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region>",
      "stride=\"four\" of <region> is not a number (expected decimal digits, or 0x followed by hexadecimal digits, "
      "below 2^32); game 'bad' is refused." },
    RefusedCase{ "stride in words",
      "<region name=\"crom\" stride=\"four\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region>",
      "stride=\"four\" of <region> is not a number (expected decimal digits, or 0x followed by hexadecimal digits, "
      "below 2^32); game 'bad' is refused." },
    RefusedCase{ "region the board does not load",
      "<region name=\"crum\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region>",
      "region 'crum' is not one the board loads (expected one of crom, banked_crom, vrom, sound_program, "
      "sound_samples, mpeg_program, mpeg_music, driveboard_program); game 'bad' is refused." }));

// Accepted forms are a blank-padded " 8 ", an upper-case 0X prefix and mixed-case hex digits. A
// CRC without 0x is read as decimal, so 12345678 stays 12345678.
TEST_F(GamesFixture, GoodNumbersInEveryFormStillRead)
{
  GameLoader& loader = LoadGames("<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\" 8 \" chunk_size=\"0X2\">"
                                 "<file name=\"a\" offset=\"0x00000010\" crc32=\"0xDEADbeef\"/>"
                                 "<file name=\"b\" offset=\"4294967295\" crc32=\"12345678\"/></region></roms></game>");
  EXPECT_TRUE(m_log->errors.empty());
  const auto& region = loader.GetRegions().at("g").at("crom");
  EXPECT_EQ(region->stride, 8u);
  EXPECT_EQ(region->chunk_size, 2u);
  EXPECT_EQ(region->files.at(0)->offset, 0x10u);
  EXPECT_EQ(region->files.at(0)->crc32, 0xDEADBEEFu);
  // 4294967295 is 2^32 − 1, the largest value below the stated limit of 2^32, so it must still
  // read.
  EXPECT_EQ(region->files.at(1)->offset, 0xFFFFFFFFu);
  EXPECT_EQ(region->files.at(1)->crc32, 12345678u) << "a CRC without 0x is decimal, as every number here";
}

// The first "g" is refused for region 'crum', yet its name still counts. The second, valid "g" is
// then ignored as a redefinition, leaving no games and the state NoGames.
TEST_F(GamesFixture, ARefusedGameStillCountsForRedefinitions)
{
  GameLoader& loader = LoadGames("<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crum\" stride=\"4\" chunk_size=\"4\">"
                                 "<file name=\"a\" offset=\"0\"/></region></roms></game>\n"
                                 "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                 "<file name=\"a\" offset=\"0\"/></region></roms></game>");
  EXPECT_TRUE(loader.GetGames().empty());
  EXPECT_EQ(loader.GetDefinitionsState(), GameLoader::DefinitionsState::NoGames);
  // Three errors in order: the refusal of the first 'g', the redefinition warning, then the
  // closing "No games defined." summary.
  ASSERT_EQ(m_log->errors.size(), 3u);
  EXPECT_THAT(m_log->errors[1], HasSubstr("Ignoring redefinition of game 'g'."));
  EXPECT_EQ(m_log->errors[2], Msg("No games defined."));
}
