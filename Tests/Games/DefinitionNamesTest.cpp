// Games.xml written by hand: a slip in a name is reported with its file, line and the names
// expected there (and the entry is read as if it were not there); a game whose board stepping
// cannot be configured is refused when the file is read; the README's example stays valid.

#include "GamesFixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
  // Line 3 of the file is the game's own line; each case puts its slip on line 4.
  std::string Document(const std::string& line4)
  {
    return "<?xml version=\"1.0\"?>\n<games>\n<game name=\"g\"><hardware stepping=\"2.1\"/>\n" + line4 +
           "\n</game>\n</games>\n";
  }

  const char* const kGoodRoms =
    "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region></roms>";
}

struct UnknownNameCase
{
  const char* label;
  std::string line4;
  std::string warning;  // after "<file>, line 4: "
};

class UnknownNameTest : public GamesFixture, public ::testing::WithParamInterface<UnknownNameCase>
{
};

TEST_P(UnknownNameTest, WarnsWithFileLineAndTheExpectedNames)
{
  const UnknownNameCase& c = GetParam();
  GameLoader& loader = LoadDocument(Document(c.line4));
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + XmlPath() + ", line 4: " + c.warning)) << c.label;
  EXPECT_EQ(loader.GetGames().count("g"), 1u) << c.label << ": a warning, the game stays";
}

INSTANTIATE_TEST_SUITE_P(Slips, UnknownNameTest,
  ::testing::Values(
    UnknownNameCase{ "misspelt crc32",
      "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\" "
      "crc23=\"0x1234abcd\"/></region></roms>",
      "unknown attribute 'crc23' in <file> of game 'g' (expected name, offset or crc32); it is ignored." },
    UnknownNameCase{ "rom for roms",
      "<rom><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region></rom>",
      "unknown element <rom> in game 'g' (expected name, parent, identity, hardware or roms); it is ignored." },
    UnknownNameCase{ "identity element",
      std::string("<identity><titel>Harbour</titel></identity>") + kGoodRoms,
      "unknown element <titel> in <identity> of game 'g' (expected title, version, manufacturer or year); it is "
      "ignored." },
    UnknownNameCase{ "input attribute",
      std::string("<hardware stepping=\"2.1\"><inputs><input typ=\"gun1\"/></inputs></hardware>") + kGoodRoms,
      "unknown attribute 'typ' in <input> of game 'g' (expected type); it is ignored." },
    UnknownNameCase{ "region attribute",
      "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\" byteswap=\"true\"><file name=\"a.bin\" "
      "offset=\"0\"/></region></roms>",
      "unknown attribute 'byteswap' in <region> of game 'g' (expected name, stride, chunk_size, byte_swap, "
      "byte_layout, required, merge or file); it is ignored." },
    UnknownNameCase{ "patch attribute",
      "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region>"
      "<patches><patch region=\"crom\" bits=\"8\" offset=\"0\" value=\"1\" size=\"1\"/></patches></roms>",
      "unknown attribute 'size' in <patch> of game 'g' (expected region, bits, offset or value); it is ignored." },
    UnknownNameCase{ "attribute of a value",
      std::string("<identity><title lang=\"en\">Harbour</title></identity>") + kGoodRoms,
      "unknown attribute 'lang' in <title> of game 'g' (expected nothing: <title> holds only its value); it is "
      "ignored." }));

TEST_F(GamesFixture, AMisspeltCrcIsReadAsToday)
{
  GameLoader& loader = LoadDocument(Document("<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                             "<file name=\"a.bin\" offset=\"0\" crc23=\"0x1234abcd\"/></region></roms>"));
  EXPECT_THAT(m_log->errors, IsEmpty());
  const auto& file = loader.GetRegions().at("g").at("crom")->files.at(0);
  EXPECT_FALSE(file->has_crc32) << "the warning says so; the file is found by name";
}

TEST_F(GamesFixture, NamesOutsideAGameAreReportedToo)
{
  LoadDocument("<games>\n<gmae name=\"x\"/>\n</games>\n<gamez/>\n");
  EXPECT_THAT(m_log->infos,
    ElementsAre("Warning: " + XmlPath() + ", line 2: unknown element <gmae> in <games> (expected <game>); it is ignored.",
      "Warning: " + XmlPath() + ", line 4: unknown element <gamez> in the file (expected <games>); it is ignored."));
}

TEST_F(GamesFixture, KnownNamesInEitherFormGiveNoWarning)
{
  LoadGames("<game><name>g</name><parent>p</parent><hardware><stepping>2.0</stepping><netboard>1</netboard>"
            "<inputs><input><type>gun1</type></input></inputs></hardware>"
            "<roms><region><name>crom</name><stride>4</stride><chunk_size>4</chunk_size><required>true</required>"
            "<merge>true</merge><file><name>a</name><offset>0</offset><crc32>0x1</crc32></file></region>"
            "<patches><anything region=\"crom\" bits=\"8\" offset=\"0\" value=\"1\"/></patches></roms></game>");
  EXPECT_THAT(m_log->infos, IsEmpty());
  EXPECT_THAT(m_log->errors, IsEmpty());
}

struct SteppingCase
{
  const char* label;
  std::string hardware;  // on line 3, inside the game "bad"
  std::string message;   // after "<file>, line 3: "
};

class SteppingTest : public GamesFixture, public ::testing::WithParamInterface<SteppingCase>
{
};

TEST_P(SteppingTest, AGameTheBoardCannotRunIsRefusedWhenTheFileIsRead)
{
  const SteppingCase& c = GetParam();
  GameLoader& loader = LoadDocument(std::string("<games>\n<game name=\"bad\">\n") + c.hardware + kGoodRoms +
                                    "</game>\n<game name=\"good\"><hardware stepping=\"1.0\"/>" + kGoodRoms +
                                    "</game>\n</games>\n");
  EXPECT_THAT(m_log->errors, ElementsAre(XmlPath() + ", line 3: " + c.message)) << c.label;
  EXPECT_EQ(loader.GetGames().count("bad"), 0u) << c.label << ": not listed, so never offered";
  EXPECT_EQ(loader.GetRegions().count("bad"), 0u) << c.label;
  EXPECT_EQ(loader.GetGames().count("good"), 1u) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Steppings, SteppingTest,
  ::testing::Values(
    SteppingCase{ "unknown stepping", "<hardware stepping=\"3.0\"/>",
      "stepping \"3.0\" of game 'bad' is not one the board knows (expected 1.0, 1.5, 2.0 or 2.1); the game is "
      "refused." },
    SteppingCase{ "stepping with a blank", "<hardware><stepping>2.1 </stepping></hardware>",
      "stepping \"2.1 \" of game 'bad' is not one the board knows (expected 1.0, 1.5, 2.0 or 2.1); the game is "
      "refused." },
    SteppingCase{ "no stepping", "<hardware audio=\"Mono\"/>",
      "game 'bad' names no board stepping (expected <hardware stepping=\"...\"> with 1.0, 1.5, 2.0 or 2.1); the game "
      "is refused." },
    SteppingCase{ "empty stepping", "<hardware stepping=\"\"/>",
      "game 'bad' names no board stepping (expected <hardware stepping=\"...\"> with 1.0, 1.5, 2.0 or 2.1); the game "
      "is refused." }));

TEST_F(GamesFixture, EveryStepping)
{
  GameLoader& loader = LoadGames(std::string("<game name=\"a\"><hardware stepping=\"1.0\"/>") + kGoodRoms +
                                 "</game><game name=\"b\"><hardware stepping=\"1.5\"/>" + kGoodRoms +
                                 "</game><game name=\"c\"><hardware stepping=\"2.0\"/>" + kGoodRoms +
                                 "</game><game name=\"d\"><hardware stepping=\"2.1\"/>" + kGoodRoms + "</game>");
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_EQ(loader.GetGames().size(), 4u);
}

namespace
{
  // The first ```xml block of the README's Games.xml section.
  std::string ReadmeExample()
  {
    std::ifstream readme(KESTREL_README);
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const size_t section = all.find("## Games.xml");
    const size_t start = all.find("```xml\n", section);
    if (section == std::string::npos || start == std::string::npos)
      return "";
    const size_t body = start + 7;
    const size_t end = all.find("```", body);
    return end == std::string::npos ? "" : all.substr(body, end - body);
  }
}

TEST_F(GamesFixture, TheReadmeExampleReadsWithoutAWord)
{
  const std::string example = ReadmeExample();
  ASSERT_FALSE(example.empty()) << "README.md has an ```xml block in its Games.xml section";
  GameLoader& loader = LoadDocument(example);
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, IsEmpty());
  ASSERT_EQ(loader.GetGames().size(), 1u);
  const Game& game = loader.GetGames().begin()->second;
  EXPECT_EQ(game.stepping, "2.1");
  EXPECT_NE(game.title, "Unknown");
  EXPECT_NE(game.manufacturer, "Unknown");
  EXPECT_NE(game.year, 0u);
  EXPECT_NE(game.inputs, 0u);
  const auto& regions = loader.GetRegions().at(game.name);
  EXPECT_GE(regions.size(), 3u);
  for (const auto& [name, region] : regions)
  {
    for (const auto& file : region->files)
      EXPECT_TRUE(file->has_crc32) << name << ": the example shows CRCs";
  }
  EXPECT_FALSE(loader.GetPatches().at(game.name).empty());
}
