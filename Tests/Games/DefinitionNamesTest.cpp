// Games.xml written by hand: a slip in a name is reported with its file, line and the names
// expected there (and the entry is read as if it were not there); a game naming hardware the
// board does not have (a stepping, a sound layout, an input group...) is refused when the file
// is read; a year that is no number is a warning; the README's example stays valid.

#include "GamesFixture.h"
#include "Games/InputGroupFlags.h"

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

  // One region 'crom' with stride 4 and chunk size 4, holding one file. Cases append it so that
  // the game has a valid region and the only fault is the name under test.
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

// An unknown name must give exactly one warning, logged to infos rather than errors. The game must
// stay listed, because the entry is read as if it were absent.
TEST_P(UnknownNameTest, WarnsWithFileLineAndTheExpectedNames)
{
  const UnknownNameCase& c = GetParam();
  GameLoader& loader = LoadDocument(Document(c.line4));
  // ElementsAre fails on any second message, so a slip that also caused a follow-on warning fails
  // here. The label is streamed so that a failure names its case.
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + XmlPath() + ", line 4: " + c.warning)) << c.label;
  EXPECT_EQ(loader.GetGames().count("g"), 1u) << c.label << ": a warning, the game stays";
}

// Each expected message names where the slip sits (the element, its parent and the game) and lists
// the names allowed there. In the rom-for-roms case the game ends with no <roms> at all and is
// still kept. The last case shows that a value element such as <title> takes no attributes.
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

// The misspelt crc23 is dropped rather than taken as a CRC. No error is logged, and the file
// carries no checksum.
TEST_F(GamesFixture, AMisspeltCrcIsReadAsToday)
{
  GameLoader& loader = LoadDocument(Document("<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                             "<file name=\"a.bin\" offset=\"0\" crc23=\"0x1234abcd\"/></region></roms>"));
  EXPECT_THAT(m_log->errors, IsEmpty());
  // Regions are kept per game name, then per region name. Each region holds its files in document
  // order, and at(0) is the only file here.
  const auto& file = loader.GetRegions().at("g").at("crom")->files.at(0);
  EXPECT_FALSE(file->has_crc32) << "the warning says so; the file is found by name";
}

// Line numbers count the first line of the document string as 1. A misspelt <game> under <games>
// is reported, and so is a stray element after </games>, which is measured against the file
// itself.
TEST_F(GamesFixture, NamesOutsideAGameAreReportedToo)
{
  LoadDocument("<games>\n<gmae name=\"x\"/>\n</games>\n<gamez/>\n");
  EXPECT_THAT(m_log->infos,
    ElementsAre("Warning: " + XmlPath() + ", line 2: unknown element <gmae> in <games> (expected <game>); it is ignored.",
      "Warning: " + XmlPath() + ", line 4: unknown element <gamez> in the file (expected <games>); it is ignored."));
}

// Every name here is known, whether it is written as an attribute or as a child element holding
// the value as text. An element of any name inside <patches> is read as a patch, so nothing is
// logged. 'p' is defined after 'g' names it as parent.
TEST_F(GamesFixture, KnownNamesInEitherFormGiveNoWarning)
{
  LoadGames("<game><name>g</name><parent>p</parent><hardware><stepping>2.0</stepping><netboard>1</netboard>"
            "<inputs><input><type>gun1</type></input></inputs></hardware>"
            "<roms><region><name>crom</name><stride>4</stride><chunk_size>4</chunk_size><required>true</required>"
            "<merge>true</merge><file><name>a</name><offset>0</offset><crc32>0x1</crc32></file></region>"
            "<patches><anything region=\"crom\" bits=\"8\" offset=\"0\" value=\"1\"/></patches></roms></game>"
            "<game name=\"p\"><hardware stepping=\"2.0\"/>" + std::string(kGoodRoms) + "</game>");
  EXPECT_THAT(m_log->infos, IsEmpty());
  EXPECT_THAT(m_log->errors, IsEmpty());
}

struct HardwareCase
{
  const char* label;
  std::string hardware;  // on line 3, inside the game "bad"
  std::string message;   // after "<file>, line 3: "
};

class HardwareValueTest : public GamesFixture, public ::testing::WithParamInterface<HardwareCase>
{
};

// A hardware value the board lacks is an error, not a warning, and it removes the game entirely.
// The good game after it is still read.
TEST_P(HardwareValueTest, AGameTheBoardCannotRunIsRefusedWhenTheFileIsRead)
{
  const HardwareCase& c = GetParam();
  GameLoader& loader = LoadDocument(std::string("<games>\n<game name=\"bad\">\n") + c.hardware + kGoodRoms +
                                    "</game>\n<game name=\"good\"><hardware stepping=\"1.0\"/>" + kGoodRoms +
                                    "</game>\n</games>\n");
  // Errors carry no "Warning: " prefix, only the path and the line.
  EXPECT_THAT(m_log->errors, ElementsAre(XmlPath() + ", line 3: " + c.message)) << c.label;
  EXPECT_EQ(loader.GetGames().count("bad"), 0u) << c.label << ": not listed, so never offered";
  EXPECT_EQ(loader.GetRegions().count("bad"), 0u) << c.label;
  EXPECT_EQ(loader.GetGames().count("good"), 1u) << c.label;
}

namespace
{
  // The eight layouts in the order the refusal message lists them; EveryHardwareValueTheBoardTakes
  // accepts each one.
  const char* const kAudioLayouts = "Mono, Stereo, StereoReversed, QuadFrontRear, QuadFrontRearReversed, "
                                    "QuadRearFront, QuadRearFrontReversed or QuadMix";
}

// Blanks around a stepping are trimmed before it is checked and reported, and an empty stepping
// counts as none. Audio and drive board names must match case exactly. A nine-digit hex key
// (0x123456789, which needs 33 bits) is refused just like one with non-hex digits.
INSTANTIATE_TEST_SUITE_P(Values, HardwareValueTest,
  ::testing::Values(
    HardwareCase{ "unknown stepping", "<hardware stepping=\"3.0\"/>",
      "stepping \"3.0\" of game 'bad' is not one the board knows (expected 1.0, 1.5, 2.0 or 2.1); the game is "
      "refused." },
    HardwareCase{ "unknown stepping with blanks", "<hardware><stepping> 3.0 </stepping></hardware>",
      "stepping \"3.0\" of game 'bad' is not one the board knows (expected 1.0, 1.5, 2.0 or 2.1); the game is "
      "refused." },
    HardwareCase{ "no stepping", "<hardware audio=\"Mono\"/>",
      "game 'bad' names no board stepping (expected <hardware stepping=\"...\"> with 1.0, 1.5, 2.0 or 2.1); the game "
      "is refused." },
    HardwareCase{ "empty stepping", "<hardware stepping=\"\"/>",
      "game 'bad' names no board stepping (expected <hardware stepping=\"...\"> with 1.0, 1.5, 2.0 or 2.1); the game "
      "is refused." },
    HardwareCase{ "misspelt audio", "<hardware stepping=\"2.1\"><audio>Sterio</audio></hardware>",
      std::string("audio \"Sterio\" of game 'bad' is not one the board knows (expected ") + kAudioLayouts +
        "); the game is refused." },
    HardwareCase{ "audio in lower case", "<hardware stepping=\"2.1\" audio=\"stereo\"/>",
      std::string("audio \"stereo\" of game 'bad' is not one the board knows (expected ") + kAudioLayouts +
        "); the game is refused." },
    HardwareCase{ "unknown music board", "<hardware stepping=\"2.1\"><mpeg_board>DSB3</mpeg_board></hardware>",
      "mpeg_board \"DSB3\" of game 'bad' is not one the board knows (expected DSB1 or DSB2); the game is refused." },
    HardwareCase{ "misspelt drive board", "<hardware stepping=\"2.1\"><drive_board>Wheels</drive_board></hardware>",
      "drive_board \"Wheels\" of game 'bad' is not one the board knows (expected Wheel, Joystick, Ski or Billboard); "
      "the game is refused." },
    HardwareCase{ "drive board in lower case", "<hardware stepping=\"2.1\" drive_board=\"wheel\"/>",
      "drive_board \"wheel\" of game 'bad' is not one the board knows (expected Wheel, Joystick, Ski or Billboard); "
      "the game is refused." },
    HardwareCase{ "misspelt input group", "<hardware stepping=\"2.1\"><inputs><input type=\"comon\"/></inputs></hardware>",
      "input type \"comon\" of game 'bad' is not one the board knows (expected common, vehicle, joystick1, joystick2, "
      "fighting, vr4, viewchange, shift4, shiftupdown, handbrake, harley, gun1, gun2, analog_joystick, twin_joysticks, "
      "soccer, spikeout, analog_gun1, analog_gun2, ski, magtruck or fishing); the game is refused." },
    HardwareCase{ "net board neither yes nor no", "<hardware stepping=\"2.1\"><netboard>ture</netboard></hardware>",
      "netboard \"ture\" of game 'bad' is neither yes nor no (expected true, false, yes, no, on, off, 1 or 0); the "
      "game is refused." },
    HardwareCase{ "security key not a number", "<hardware stepping=\"2.1\"><encryption_key>0xZZ</encryption_key></hardware>",
      "encryption_key \"0xZZ\" of game 'bad' is not a number (expected decimal digits, or 0x followed by hexadecimal "
      "digits, below 2^32); the game is refused." },
    HardwareCase{ "security key beyond 32 bits", "<hardware stepping=\"2.1\" encryption_key=\"0x123456789\"/>",
      "encryption_key \"0x123456789\" of game 'bad' is not a number (expected decimal digits, or 0x followed by "
      "hexadecimal digits, below 2^32); the game is refused." }));

// Every value the reader took before it checked values still reads as it did, but for a key
// with blanks around it, which now reads as its number rather than 0.
TEST_F(GamesFixture, EveryHardwareValueTheBoardTakes)
{
  // One document of 28 games, g0 to g27, each with stepping 2.1 and the good ROMs, so the value
  // under test is the only thing that varies.
  std::string games;
  int number = 0;
  // number++ names the game before counting it, so number ends equal to the game count. The games
  // fall out as audio g0-g7, drive boards g8-g11, MPEG boards g12-g13, netboard words g14-g22,
  // keys g23-g26 and inputs g27.
  auto add = [&](const std::string& hardware) {
    games += "<game name=\"g" + std::to_string(number++) + "\"><hardware stepping=\"2.1\">" + hardware +
             "</hardware>" + kGoodRoms + "</game>\n";
  };
  for (const char* audio : { "Mono", "Stereo", "StereoReversed", "QuadFrontRear", "QuadFrontRearReversed",
         "QuadRearFront", "QuadRearFrontReversed", "QuadMix" })
    add(std::string("<audio>") + audio + "</audio>");
  for (const char* board : { "Wheel", "Joystick", "Ski", "Billboard" })
    add(std::string("<drive_board>") + board + "</drive_board>");
  for (const char* board : { "DSB1", "DSB2" })
    add(std::string("<mpeg_board>") + board + "</mpeg_board>");
  // Netboard words match in any case. The first five say yes (g14-g18) and the last four say no
  // (g19-g22).
  for (const char* word : { "true", "TRUE", "Yes", "on", "1", "false", "No", "OFF", "0" })
    add(std::string("<netboard>") + word + "</netboard>");
  // An upper-case 0X and lower-case hex digits are both taken, and " 0x10 " with blanks around it
  // reads as 0x10.
  for (const char* key : { "0x29234E96", "0X1a", "12345", " 0x10 " })
    add(std::string("<encryption_key>") + key + "</encryption_key>");
  // An <input/> with no type adds no bit, and the two typed groups are combined with OR.
  add("<inputs><input type=\"common\"/><input type=\"fishing\"/><input/></inputs>");
  GameLoader& loader = LoadGames(games);
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, IsEmpty());
  const auto& read = loader.GetGames();
  // Every game must be accepted, so the count read equals number. ASSERT stops the test before the
  // at() lookups below.
  ASSERT_EQ(read.size(), static_cast<size_t>(number));
  EXPECT_EQ(read.at("g0").audio, Game::MONO);
  EXPECT_EQ(read.at("g7").audio, Game::QUAD_MIX);
  EXPECT_EQ(read.at("g8").drive_board, Game::DRIVE_BOARD_WHEEL);
  EXPECT_EQ(read.at("g11").drive_board, Game::DRIVE_BOARD_BILLBOARD);
  EXPECT_EQ(read.at("g13").mpeg_board, "DSB2");
  for (int i = 14; i <= 18; i++)
    EXPECT_TRUE(read.at("g" + std::to_string(i)).netboard) << i;
  for (int i = 19; i <= 22; i++)
    EXPECT_FALSE(read.at("g" + std::to_string(i)).netboard) << i;
  EXPECT_EQ(read.at("g23").encryption_key, 0x29234E96u);
  EXPECT_EQ(read.at("g24").encryption_key, 0x1Au);
  EXPECT_EQ(read.at("g25").encryption_key, 12345u);
  EXPECT_EQ(read.at("g26").encryption_key, 0x10u);
  EXPECT_EQ(read.at("g27").inputs, GAME_INPUT_COMMON | GAME_INPUT_FISHING);
}

// The year is only shown: a slip there is a warning and the game stays, its year as written.
TEST_F(GamesFixture, AYearThatIsNoNumberIsAWarningAndShownAsWritten)
{
  GameLoader& loader = LoadDocument(std::string("<games>\n<game name=\"g\"><hardware stepping=\"2.1\"/>\n") +
                                    "<identity><year>c. 1997</year></identity>" + kGoodRoms +
                                    "</game>\n<game name=\"h\"><hardware stepping=\"2.1\"/><identity year=\" 1998\"/>" +
                                    kGoodRoms + "</game>\n</games>\n");
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, ElementsAre("Warning: " + XmlPath() +
                                        ", line 3: year \"c. 1997\" of game 'g' is not a number; it is shown as written."));
  ASSERT_EQ(loader.GetGames().count("g"), 1u);
  const Game& game = loader.GetGames().at("g");
  // The unparsed year leaves the number at 0, while ShownYear still gives the text as written. For
  // 'h' the blank is trimmed, and the single expected warning shows that 'h' logs none.
  EXPECT_EQ(game.year, 0u);
  EXPECT_EQ(ShownYear(game), "c. 1997");
  EXPECT_EQ(ShownYear(loader.GetGames().at("h")), "1998");
}

TEST_F(GamesFixture, EveryStepping)
{
  // The four steppings that the refusal messages list; each must load with no error.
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
    // Reads the whole README named by KESTREL_README into one string.
    std::ifstream readme(KESTREL_README);
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const size_t section = all.find("## Games.xml");
    // The search starts from the heading, so the block must come after it. If section is npos,
    // find from npos also returns npos, so the one check below covers both misses.
    const size_t start = all.find("```xml\n", section);
    if (section == std::string::npos || start == std::string::npos)
      return "";
    // 7 is the length of "```xml\n" (three backticks, "xml" and a newline), so body is the first
    // character of the XML.
    const size_t body = start + 7;
    const size_t end = all.find("```", body);
    // The block ends at the next fence. With no closing fence, or any earlier miss, the result is
    // empty, and the test treats that as failure.
    return end == std::string::npos ? "" : all.substr(body, end - body);
  }
}

TEST_F(GamesFixture, TheReadmeExampleReadsWithoutAWord)
{
  // The README example must read with no error and no warning. It must cover stepping 2.1,
  // identity fields, inputs, at least three regions with a CRC on every file, and patches.
  const std::string example = ReadmeExample();
  ASSERT_FALSE(example.empty()) << "README.md has an ```xml block in its Games.xml section";
  GameLoader& loader = LoadDocument(example);
  EXPECT_THAT(m_log->errors, IsEmpty());
  EXPECT_THAT(m_log->infos, IsEmpty());
  ASSERT_EQ(loader.GetGames().size(), 1u);
  // The example's game name is not fixed here, so the only game is taken from the map and its name
  // is used for the region and patch lookups.
  const Game& game = loader.GetGames().begin()->second;
  EXPECT_EQ(game.stepping, "2.1");
  // The reader puts "Unknown" in a title or manufacturer that is not given, so these checks mean
  // the example sets both.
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
