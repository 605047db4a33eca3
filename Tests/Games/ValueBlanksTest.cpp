// XML formatters and editors put an element's text on a line of its own, and a hand-written
// attribute may carry a blank: every value of Games.xml is read without the blanks, tabs and
// line breaks around it, the same for every value and before any check.

#include "GamesFixture.h"
#include "Games/InputGroupFlags.h"

#include <gmock/gmock.h>

#include <cctype>
#include <functional>

using ::testing::IsEmpty;

namespace
{
  // The value on a line of its own, as a formatter indents it.
  std::string OwnLine(const std::string& value) { return "\n        " + value + "\n      "; }
  // Blanks and a tab around the value, and a Windows line end after it.
  std::string Padded(const std::string& value) { return " \t" + value + " \r\n"; }

  // The smallest roms block the loader accepts: one region holding one file. Cases that test a
  // hardware or identity value append it unpadded, so only the value under test carries blanks.
  const std::string kRoms =
    "<roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"a.bin\" offset=\"0\"/></region></roms>";

  // Puts a hardware element and kRoms into game "g", separated by a line break and indentation
  // that must not matter either.
  std::string WithHardware(const std::string& hardware)
  {
    return "<game name=\"g\">\n  " + hardware + "\n  " + kRoms + "\n</game>";
  }
}

// One case: the whole text of game "g", and a check that runs only after the load has logged no
// error and no info.
struct BlanksCase
{
  // Shown in failure messages, printed by PrintTo, and turned into the test name by the generator
  // at the end of the instantiation.
  const char* label;
  std::string game;  // the game "g", whole
  // Runs after the test has asserted that "g" exists, so it may call at() on the game maps.
  std::function<void(const GameLoader&)> check;
};

// Without this overload, gtest would print each parameter as a byte dump, because the
// std::function member has no printer of its own.
void PrintTo(const BlanksCase& c, std::ostream* out) { *out << c.label; }

class ValueBlanksTest : public GamesFixture, public ::testing::WithParamInterface<BlanksCase>
{
};

// The info log must stay empty as well as the error log. A value that parses only after a warning
// therefore fails here before its own check runs.
TEST_P(ValueBlanksTest, EveryValueIsReadWithoutTheWhiteSpaceAroundIt)
{
  const BlanksCase& c = GetParam();
  GameLoader& loader = LoadGames(c.game);
  EXPECT_THAT(m_log->errors, IsEmpty()) << c.label;
  EXPECT_THAT(m_log->infos, IsEmpty()) << c.label << ": no warning either";
  // This is an ASSERT so that a missing game stops the case before check reaches at("g"), which
  // would throw std::out_of_range.
  ASSERT_EQ(loader.GetGames().count("g"), 1u) << c.label;
  c.check(loader);
}

namespace
{
  // Game "g" as loaded; at() throws if it is missing, which the test body rules out first.
  const Game& G(const GameLoader& loader) { return loader.GetGames().at("g"); }
  // Looks up a region of "g" by name and dereferences the stored pointer. A padded name that was
  // not trimmed would not be found, and at() would throw instead of the check failing quietly.
  const GameLoader::Region& R(const GameLoader& loader, const std::string& region)
  {
    return *loader.GetRegions().at("g").at(region);
  }
}

// Each value is tried in the spellings a file may use: as an attribute through Padded (blank, tab,
// CR LF), as element text through OwnLine (line breaks and indentation), and with single blanks
// written inline.
INSTANTIATE_TEST_SUITE_P(Values, ValueBlanksTest,
  ::testing::Values(
    BlanksCase{ "audio on a line of its own",
      WithHardware("<hardware stepping=\"2.1\"><audio>" + OwnLine("QuadMix") + "</audio></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).audio, Game::QUAD_MIX); } },
    BlanksCase{ "audio attribute", WithHardware("<hardware stepping=\"2.1\" audio=\"" + Padded("Mono") + "\"/>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).audio, Game::MONO); } },
    BlanksCase{ "mpeg_board",
      WithHardware("<hardware stepping=\"2.1\"><mpeg_board>" + Padded("DSB2") + "</mpeg_board></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).mpeg_board, "DSB2"); } },
    BlanksCase{ "drive_board",
      WithHardware("<hardware stepping=\"2.1\"><drive_board>" + OwnLine("Wheel") + "</drive_board></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).drive_board, Game::DRIVE_BOARD_WHEEL); } },
    BlanksCase{ "input types",
      WithHardware("<hardware stepping=\"2.1\"><inputs><input type=\"" + Padded("gun1") + "\"/><input><type>" +
                   OwnLine("gun2") + "</type></input></inputs></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).inputs, GAME_INPUT_GUN1 | GAME_INPUT_GUN2); } },
    BlanksCase{ "netboard", WithHardware("<hardware stepping=\"2.1\"><netboard> true </netboard></hardware>"),
      [](const GameLoader& l) { EXPECT_TRUE(G(l).netboard); } },
    BlanksCase{ "netboard on a line of its own",
      WithHardware("<hardware stepping=\"2.1\"><netboard>" + OwnLine("yes") + "</netboard></hardware>"),
      [](const GameLoader& l) { EXPECT_TRUE(G(l).netboard); } },
    BlanksCase{ "encryption_key",
      WithHardware("<hardware stepping=\"2.1\"><encryption_key> 0x2a </encryption_key></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).encryption_key, 0x2Au); } },
    BlanksCase{ "stepping", WithHardware("<hardware><stepping>" + OwnLine("2.0") + "</stepping></hardware>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).stepping, "2.0"); } },
    BlanksCase{ "stepping attribute", WithHardware("<hardware stepping=\"" + Padded("1.5") + "\"/>"),
      [](const GameLoader& l) { EXPECT_EQ(G(l).stepping, "1.5"); } },
    BlanksCase{ "year",
      "<game name=\"g\"><identity><year>" + OwnLine("1998") + "</year></identity><hardware stepping=\"2.1\"/>" +
        kRoms + "</game>",
      [](const GameLoader& l) {
        // The year is checked both as a number and as the text ShownYear gives back, so the text
        // form also comes without the line breaks.
        EXPECT_EQ(G(l).year, 1998u);
        EXPECT_EQ(ShownYear(G(l)), "1998");
      } },
    BlanksCase{ "year attribute",
      "<game name=\"g\"><identity year=\" 1998 \"/><hardware stepping=\"2.1\"/>" + kRoms + "</game>",
      [](const GameLoader& l) { EXPECT_EQ(ShownYear(G(l)), "1998"); } },
    BlanksCase{ "names and texts",
      "<game name=\"p\"><hardware stepping=\"2.1\"/>" + kRoms + "</game><game><name>" + OwnLine("g") + "</name><parent>" + Padded("p") + "</parent><identity><title>" +
        OwnLine("Harbour Patrol") + "</title><version> Export </version><manufacturer>" +
        OwnLine("Kestrel Examples") + "</manufacturer></identity><hardware stepping=\"2.1\"/>" + kRoms + "</game>",
      [](const GameLoader& l) {
        // Game "p" comes first, so the padded parent reference of "g" names a game that exists.
        // The name of "g" itself comes from a name element that sits on its own line.
        EXPECT_EQ(G(l).name, "g");
        EXPECT_EQ(G(l).parent, "p");
        EXPECT_EQ(G(l).title, "Harbour Patrol");
        EXPECT_EQ(G(l).version, "Export");
        EXPECT_EQ(G(l).manufacturer, "Kestrel Examples");
        // The merged view of "g" holds exactly one crom region.
        EXPECT_EQ(l.GetMergedRegions().at("g").count("crom"), 1u);
      } },
    BlanksCase{ "region and file attributes",
      "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\" crom \" stride=\"" + Padded("8") +
        "\" chunk_size=\"\t2\t\" required=\" false \"><file name=\" A.bin \" offset=\"" + Padded("0x10") +
        "\" crc32=\" 0x1234abcd \"/></region></roms></game>",
      [](const GameLoader& l) {
        // The region was written as " crom " and is found under "crom", so the name is trimmed
        // before it becomes a map key.
        const GameLoader::Region& region = R(l, "crom");
        EXPECT_EQ(region.stride, 8u);
        EXPECT_EQ(region.chunk_size, 2u);
        EXPECT_FALSE(region.required);
        ASSERT_EQ(region.files.size(), 1u);
        // " A.bin " reads back as "a.bin": trimmed, and also lower-cased.
        EXPECT_EQ(region.files[0]->filename, "a.bin");
        EXPECT_EQ(region.files[0]->offset, 0x10u);
        // has_crc32 shows the padded crc32 was accepted as a value rather than dropped.
        EXPECT_TRUE(region.files[0]->has_crc32);
        EXPECT_EQ(region.files[0]->crc32, 0x1234ABCDu);
      } },
    BlanksCase{ "region attributes as elements",
      "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region><name>" + OwnLine("crom") + "</name><stride>" +
        OwnLine("4") + "</stride><chunk_size> 4 </chunk_size><file><name>" + OwnLine("a.bin") +
        "</name><offset>\n0\n</offset></file></region></roms></game>",
      [](const GameLoader& l) {
        const GameLoader::Region& region = R(l, "crom");
        EXPECT_EQ(region.stride, 4u);
        ASSERT_EQ(region.files.size(), 1u);
        EXPECT_EQ(region.files[0]->filename, "a.bin");
      } },
    BlanksCase{ "byte_swap, byte_layout and merge",
      "<game name=\"g\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\" "
      "byte_swap=\" true \"><file name=\"a\" offset=\"0\"/></region><region name=\"vrom\" stride=\"4\" "
      "chunk_size=\"4\" byte_layout=\" 3210 \"><file name=\"b\" offset=\"0\"/></region><region name=\"mpeg_music\" "
      "stride=\"4\" chunk_size=\"4\" merge=\"" + Padded("false") + "\"/></roms></game>",
      [](const GameLoader& l) {
        // crom sets byte_swap=" true " and no byte_layout, yet reads back layout "1032", so
        // byte_swap is stored as that layout. vrom's " 3210 " comes back trimmed.
        EXPECT_EQ(R(l, "crom").byte_layout, "1032");
        EXPECT_EQ(R(l, "vrom").byte_layout, "3210");
        // mpeg_music has no file child. A trimmed merge="false" is what keeps it.
        EXPECT_FALSE(R(l, "mpeg_music").merge) << "kept without files, as a region that does not merge";
      } },
    BlanksCase{ "patch",
      "<game name=\"g\"><hardware stepping=\"2.1\"/>" + kRoms.substr(0, kRoms.size() - 7) +
        "<patches><patch region=\" crom \" bits=\"" + Padded("32") + "\" offset=\" 0x100 \" value=\"" +
        OwnLine("0x60000000") + "\"/></patches></roms></game>",
      [](const GameLoader& l) {
        // The game text cuts 7 characters, the length of "</roms>", off kRoms, so patches sits
        // inside roms before roms is closed again. The patch names its region as " crom ", and
        // that must still land under "crom".
        const auto& patches = l.GetPatches().at("g");
        ASSERT_EQ(patches.count("crom"), 1u);
        ASSERT_EQ(patches.at("crom").size(), 1u);
        EXPECT_EQ(patches.at("crom")[0].bits, 32u);
        EXPECT_EQ(patches.at("crom")[0].offset, 0x100u);
        EXPECT_EQ(patches.at("crom")[0].value, 0x60000000u);
      } }),
  [](const ::testing::TestParamInfo<BlanksCase>& param) {
    // gtest accepts only letters, digits and underscores in test names, so every other character
    // becomes '_'. For example, "byte_swap, byte_layout and merge" becomes
    // "byte_swap__byte_layout_and_merge".
    std::string name;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    for (const char* c = param.param.label; *c; c++)
      name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
  });

// A value that is refused is quoted as it is read: without the line breaks around it.
TEST_F(GamesFixture, ARefusedValueIsQuotedWithoutItsBlanks)
{
  LoadDocument("<games>\n<game name=\"bad\">\n  <hardware stepping=\"2.1\">\n    <audio>\n      Sterio\n    </audio>\n"
               "    <netboard>\n      ture\n    </netboard>\n  </hardware>\n  " +
               kRoms + "\n</game>\n</games>\n");
  // Both bad values of the one game are reported before it is refused. Then "No games defined."
  // follows, since no game is left.
  EXPECT_THAT(m_log->errors,
    ::testing::ElementsAre(XmlPath() +
        ", line 4: audio \"Sterio\" of game 'bad' is not one the board knows (expected Mono, Stereo, "
        "StereoReversed, QuadFrontRear, QuadFrontRearReversed, QuadRearFront, QuadRearFrontReversed or QuadMix); "
        "the game is refused.",
      XmlPath() + ", line 7: netboard \"ture\" of game 'bad' is neither yes nor no (expected true, false, yes, no, "
                  "on, off, 1 or 0); the game is refused.",
      Msg("No games defined.")));
}
