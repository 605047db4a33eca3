/*
 * Drives GameLoader::Load and its zip helpers on archives written by the fixture. Load identifies
 * the game, finds a clone's parent archive, assembles each region into the ROMSet, and returns
 * true on failure. The tests rebuild the expected region images by hand from the source images.
 * They also match the captured errors and infos word for word, so any change of message wording
 * shows here. OpenZip, IsFileInZip, ReadZipFile, FindZipEntry and LoadROMs are called directly for
 * name-length limits, claimed sizes, and archives that share a CRC.
 */
#include "RomSetFixture.h"
#include "Support/Command.h"

#include <gmock/gmock.h>

#include <cctype>
#include <filesystem>
#include <fstream>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(RomSetFixture, LoadsAParentSetWithLayoutsSwapsInterleavesAndPatches)
{
  GameLoader& loader = LoadParentAndChild();
  const std::string path = Zip("parent1.zip", ParentFiles());
  m_log->Clear();

  Game game;
  ROMSet roms;
  // Load returns false on success.
  ASSERT_FALSE(loader.Load(game, roms, path));
  EXPECT_EQ(game.name, "parent1");
  EXPECT_EQ(game.title, "Parent One");

  // Whole files at their offsets.
  std::vector<uint8_t> crom = m_images["p_crom0.bin"];
  // crom is the two crom files placed end to end.
  crom.insert(crom.end(), m_images["p_crom1.bin"].begin(), m_images["p_crom1.bin"].end());
  EXPECT_EQ(Image(roms.Get("crom")), crom);
  ASSERT_EQ(roms.Get("crom").patches.size(), 1u);
  EXPECT_EQ(roms.Get("crom").patches[0].value, 0xDEADBEEFu);

  // Four files in two-byte chunks with a stride of eight.
  std::vector<uint8_t> vrom(0x100);
  for (size_t k = 0; k < 4; k++)
  {
    const auto& file = m_images["p_vrom" + std::to_string(k) + ".bin"];
    for (size_t i = 0; i < file.size() / 2; i++)
    {
      vrom[8 * i + 2 * k] = file[2 * i];
      vrom[8 * i + 2 * k + 1] = file[2 * i + 1];
    }
  }
  EXPECT_EQ(Image(roms.Get("vrom")), vrom);

  std::vector<uint8_t> sound = m_images["p_snd.bin"];
  // The layout "10" swaps the two bytes of each chunk, which the image checks as a byte-pair swap.
  for (size_t i = 0; i + 1 < sound.size(); i += 2)
    std::swap(sound[i], sound[i + 1]);
  EXPECT_EQ(Image(roms.Get("sound_program")), sound);

  std::vector<uint8_t> bank = m_images["p_bank.bin"];
  // Each 4-byte group of banked_crom comes out reversed.
  for (size_t i = 0; i + 3 < bank.size(); i += 4)
  {
    std::swap(bank[i], bank[i + 3]);
    std::swap(bank[i + 1], bank[i + 2]);
  }
  EXPECT_EQ(Image(roms.Get("banked_crom")), bank);

  // The optional music region is left out entirely, not stored as empty. Its loss and the patch
  // for the undefined region 'nope' are errors that do not stop the load.
  EXPECT_EQ(roms.Get("mpeg_music").size, 0u);
  EXPECT_EQ(roms.rom_by_region.count("mpeg_music"), 0u);
  EXPECT_THAT(m_log->errors, ElementsAre("'p_music.bin' with CRC32 0x12345678 not found in '" + path + "'.",
                                "Optional ROM region 'mpeg_music' in 'parent1' could not be loaded.",
                                Msg("Ignoring ROM patch for undefined region 'nope' in 'parent1'.")));

  // The region plan.
  EXPECT_THAT(m_log->infos, Contains("Opened " + path + "."));
  EXPECT_THAT(m_log->infos, Contains("parent1:"));
  EXPECT_THAT(m_log->infos, Contains("  vrom: stride=8, chunk size=2, byte layout="));
  EXPECT_THAT(m_log->infos, Contains("  sound_program: stride=2, chunk size=2, byte layout=10"));
  char crcText[16];
  snprintf(crcText, sizeof(crcText), "0x%08x", Crc32Of(m_images["p_crom1.bin"]));
  // Offsets are printed as 0x followed by eight hex digits, and p_crom1 starts at 0x100.
  EXPECT_THAT(m_log->infos, Contains(std::string("    p_crom1.bin, crc32=") + crcText + ", offset=0x00000100"));
  EXPECT_THAT(m_log->infos, Contains("    p_music.bin, crc32=0x12345678, offset=0x00000000"));
}

// parent1.zip lies beside the child archive. c_crom0 takes p_crom0's place, and the other regions
// come from the parent.
TEST_F(RomSetFixture, CloneTakesItsParentsArchiveBesideIt)
{
  GameLoader& loader = LoadParentAndChild();
  Zip("parent1.zip", ParentFiles());
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });

  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, child));
  EXPECT_EQ(game.name, "child1");
  std::vector<uint8_t> crom = m_images["c_crom0.bin"];
  crom.insert(crom.end(), m_images["p_crom1.bin"].begin(), m_images["p_crom1.bin"].end());
  EXPECT_EQ(Image(roms.Get("crom")), crom);
  EXPECT_EQ(roms.Get("vrom").size, 0x100u);
  EXPECT_TRUE(roms.Get("crom").patches.empty()) << "a child does not inherit its parent's patches";
}

// When no archive beside the child has the parent's name, another archive that holds the parent is
// used and named in an info line.
TEST_F(RomSetFixture, CloneFindsItsParentInAnArchiveOfAnotherName)
{
  GameLoader& loader = LoadParentAndChild();
  const std::string other = Zip("other.zip", ParentFiles());
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  m_log->Clear();

  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, child));
  EXPECT_EQ(game.name, "child1");
  EXPECT_THAT(m_log->infos,
    Contains("Game: '" + child + "' has no 'parent1.zip'; using '" + other + "' as the parent ROM set."));
}

TEST_F(RomSetFixture, CloneNamedWithoutAFolderSearchesTheCurrentFolderForItsParent)
{
  GameLoader& loader = LoadParentAndChild();
  Zip("other.zip", ParentFiles());
  Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  const std::filesystem::path previous = std::filesystem::current_path();
  // current_path is restored before any ASSERT, so that a failure cannot leave later tests in the
  // temporary folder.
  std::filesystem::current_path(m_dir.Path());
  m_log->Clear();

  Game game;
  ROMSet roms;
  const bool failed = loader.Load(game, roms, "child1.zip");
  std::filesystem::current_path(previous);
  ASSERT_FALSE(failed);
  EXPECT_EQ(game.name, "child1");
  EXPECT_EQ(roms.Get("vrom").size, 0x100u);
  // A bare file name gets the folder "./", which shows in the name of the parent archive found.
  EXPECT_THAT(m_log->infos, Contains("Game: 'child1.zip' has no 'parent1.zip'; using './other.zip' as the parent ROM set."));
}

TEST_F(RomSetFixture, CloneWithoutParentArchiveFails)
{
  GameLoader& loader = LoadParentAndChild();
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  // Load clears the stale name. The errors name the expected parent1.zip in the child's folder.
  Zip("PARENT.ZIP", ParentFiles());  // capitals do not count as a zip archive
  m_log->Clear();

  Game game;
  game.name = "stale";
  ROMSet roms;
  EXPECT_TRUE(loader.Load(game, roms, child));
  EXPECT_EQ(game.name, "");
  const std::string expected = m_dir.File("parent1.zip");
  EXPECT_THAT(m_log->errors, Contains("Could not open '" + expected + "': the file does not exist."));
  EXPECT_THAT(m_log->errors, Contains("Expected to find parent ROM set of 'child1' at '" + expected + "'."));
}

// The archive holds the parent's files and c_crom0. The clone is chosen, and the parent it
// contains does not count as a second game.
TEST_F(RomSetFixture, MergedArchiveLoadsTheCloneAlone)
{
  GameLoader& loader = LoadParentAndChild();
  std::vector<std::string> names = ParentFiles();
  names.push_back("c_crom0.bin");
  const std::string merged = Zip("merged.zip", names);
  m_log->Clear();

  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, merged));
  EXPECT_EQ(game.name, "child1");
  EXPECT_EQ(Image(roms.Get("crom")).front(), m_images["c_crom0.bin"].front());
  for (const std::string& line : m_log->errors)
    EXPECT_THAT(line, Not(HasSubstr("Multiple games"))) << "the parent is no candidate of its own";
}

// claimedCrc, when set, is the CRC the zip directory records. The fourth value in the size cases
// is the size the directory claims.
struct BadSetCase
{
  const char* label;
  std::string regionXml;               // the region, with {CRC} standing for the member's CRC
  ZipMember member;
  std::vector<std::string> messages;   // each must be among the errors; {ZIP} stands for the archive
};

class BadSetTest : public RomSetFixture, public ::testing::WithParamInterface<BadSetCase>
{
};

TEST_P(BadSetTest, RefusesTheSetWithAClearMessage)
{
  const BadSetCase& c = GetParam();
  std::string region = c.regionXml;
  // {CRC} becomes the claimed CRC if there is one, else the CRC of the data.
  const uint32_t crc = c.member.claimedCrc.value_or(Crc32Of(c.member.data));
  for (size_t at; (at = region.find("{CRC}")) != std::string::npos;)
    region.replace(at, 5, Hex32(crc));
  // The good member fills a second region, so the failure comes from the bad member alone.
  const ZipMember good{ "good.bin", MakeImage(0x10, 77) };
  GameLoader& loader = LoadGames("<game name=\"bad\"><hardware stepping=\"2.1\"/><roms>" + region +
                                 "<region name=\"banked_crom\" stride=\"4\" chunk_size=\"4\"><file name=\"good.bin\" offset=\"0\"/>"
                                 "</region></roms></game>");
  const std::string path = Zip("bad.zip", std::vector<ZipMember>{ c.member, good });
  m_log->Clear();

  Game game;
  ROMSet roms;
  // This entry is there before Load. After the failure it must be the only one, so a failed Load
  // leaves roms as it found them.
  roms.rom_by_region["kept"].size = 1;
  EXPECT_TRUE(loader.Load(game, roms, path)) << c.label;
  EXPECT_EQ(game.name, "");
  EXPECT_EQ(roms.rom_by_region.size(), 1u) << "nothing of the failed set is handed out";
  EXPECT_EQ(roms.rom_by_region.count("kept"), 1u);
  for (std::string message : c.messages)
  {
    for (size_t at; (at = message.find("{ZIP}")) != std::string::npos;)
      message.replace(at, 5, path);
    EXPECT_THAT(m_log->errors, Contains(message)) << c.label;
  }
}

// Worked limits: 0xFFFFFF00 plus 0x200 bytes ends at 0x100000100. Eight 2-byte chunks at stride
// 0x40000000 end at 7*0x40000000+2 = 0x1c0000002. 0x7FFFFFF0 plus 0x20 bytes ends at 0x80000010.
// All are checked against 0x8000000 (134217728) bytes. A 6-byte file is not whole 4-byte chunks.
// "0012" repeats 0 and lacks 3. g.bin has no CRC in the XML, so 0x00000000 is printed.
INSTANTIATE_TEST_SUITE_P(BadSets, BadSetTest,
  ::testing::Values(
    BadSetCase{ "zero-byte file",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"z.bin\" offset=\"0\" crc32=\"{CRC}\"/></region>",
      { "z.bin", {} }, { "File 'z.bin' in '{ZIP}' is empty." } },
    BadSetCase{ "zero-byte file in an interleaved region",
      "<region name=\"crom\" stride=\"8\" chunk_size=\"2\"><file name=\"z.bin\" offset=\"0\"/></region>",
      { "z.bin", {} }, { "File 'z.bin' in '{ZIP}' is empty." } },
    BadSetCase{ "region end beyond 32 bits",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0xFFFFFF00\"/></region>",
      { "f.bin", MakeImage(0x200, 9) },
      { "File 'f.bin' in '{ZIP}' would end at 0x100000100 in region 'crom', beyond the largest ROM region (0x8000000 bytes)." } },
    BadSetCase{ "interleaved end beyond 32 bits",
      "<region name=\"crom\" stride=\"0x40000000\" chunk_size=\"2\"><file name=\"f.bin\" offset=\"0\"/></region>",
      { "f.bin", MakeImage(0x10, 9) },
      { "File 'f.bin' in '{ZIP}' would end at 0x1c0000002 in region 'crom', beyond the largest ROM region (0x8000000 bytes)." } },
    BadSetCase{ "region larger than the board holds",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0x7FFFFFF0\"/></region>",
      { "f.bin", MakeImage(0x20, 9) },
      { "File 'f.bin' in '{ZIP}' would end at 0x80000010 in region 'crom', beyond the largest ROM region (0x8000000 bytes)." } },
    BadSetCase{ "file not in whole chunks",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0\"/></region>",
      { "f.bin", MakeImage(6, 9) }, { "File 'f.bin' in '{ZIP}' is not sized in 4-byte chunks." } },
    BadSetCase{ "directory claims a huge size",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0\"/></region>",
      { "f.bin", MakeImage(0x10, 9), std::nullopt, 0xF0000000ull },
      { "File 'f.bin' in '{ZIP}' is too large (4026531840 bytes; at most 134217728 bytes fit a ROM region)." } },
    BadSetCase{ "directory claims more than the archive holds",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0\"/></region>",
      { "f.bin", MakeImage(0x10, 9), std::nullopt, 0x20ull }, { "Unable to read 'f.bin' from '{ZIP}'. Is zip file corrupt?" } },
    BadSetCase{ "byte layout that is no permutation",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\" byte_layout=\"0012\"><file name=\"f.bin\" offset=\"0\"/></region>",
      { "f.bin", MakeImage(0x10, 9) }, { "Byte layout of 'crom' region must specify all byte offsets exactly once." } },
    BadSetCase{ "missing required file",
      "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"f.bin\" offset=\"0\"/>"
      "<file name=\"g.bin\" offset=\"0x10\"/></region>",
      { "f.bin", MakeImage(0x10, 9) },
      { "'g.bin' (CRC32 0x00000000) not found in '{ZIP}' for game 'bad'.",
        "Ignoring game 'bad' in '{ZIP}' because it is missing files.", "No complete Vozar 3 games found in '{ZIP}'." } }));

// The directory claims the defined CRC, so the entry is matched. The data read does not have that
// CRC, which is logged, yet the load succeeds with that data.
TEST_F(RomSetFixture, CrcMismatchIsAWarningAndTheDataIsUsed)
{
  const std::vector<uint8_t> data = MakeImage(0x20, 40);
  GameLoader& loader = LoadGames("<game name=\"w\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                 "<file name=\"w.bin\" offset=\"0\" crc32=\"0x0BADC0DE\"/></region></roms></game>");
  const std::string path = Zip("w.zip", std::vector<ZipMember>{ { "w.bin", data, 0x0BADC0DEu } });
  m_log->Clear();
  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, path));
  EXPECT_EQ(game.name, "w");
  EXPECT_EQ(Image(roms.Get("crom")), data);
  EXPECT_THAT(m_log->errors, ElementsAre("CRC error reading 'w.bin' from '" + path + "'. File may be corrupt."));
}

TEST_F(RomSetFixture, UnreadableArchivesAreRefused)
{
  GameLoader& loader = LoadParentAndChild();
  const std::string good = Zip("parent1.zip", ParentFiles());
  const std::string bytes = ReadWholeFile(good);
  const std::string truncated = m_dir.File("truncated.zip");
  WriteWholeFile(truncated, bytes.substr(0, bytes.size() / 2));
  const std::string text = m_dir.File("text.zip");
  WriteWholeFile(text, "this is not an archive");
  const std::string directoryCut = m_dir.File("cut.zip");
  // The end record survives but the directory it points at is damaged.
  std::string damaged = bytes;
  // "PK\x01\x02" opens a zip central directory entry. Altering its third byte damages the
  // directory while leaving the end record intact.
  const size_t directory = damaged.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  damaged[directory + 2] = 'X';
  WriteWholeFile(directoryCut, damaged);

  // Each says why, in the user's terms, and not only that it could not be opened.
  const std::pair<std::string, std::string> cases[] = {
    { truncated, "Could not open '" + truncated +
                   "': the zip directory at the end of the file is missing, so the file is cut short (an interrupted "
                   "download or copy?)." },
    { text, "Could not open '" + text + "': it is a text file, not a zip archive (a zip begins with \"PK\")." },
    { m_dir.File("absent.zip"), "Could not open '" + m_dir.File("absent.zip") + "': the file does not exist." },
    { directoryCut, "Unable to read the contents of '" + directoryCut +
                      "' (code 0xffffff99: the zip directory is damaged or cut short)." },
  };
  // Each case must fail Load with roms empty and the exact message first, and IdentifyGame must
  // fail as well.
  for (const auto& [path, message] : cases)
  {
    m_log->Clear();
    Game game;
    ROMSet roms;
    EXPECT_TRUE(loader.Load(game, roms, path)) << path;
    EXPECT_EQ(game.name, "");
    EXPECT_TRUE(roms.rom_by_region.empty());
    ASSERT_FALSE(m_log->errors.empty()) << path;
    EXPECT_EQ(m_log->errors[0], message);
    Game identified;
    EXPECT_TRUE(loader.IdentifyGame(identified, path));
  }
}

namespace
{
  // The messages print CRCs in small letters.
  std::string Lower(std::string text)
  {
    // tolower takes the char as unsigned char, since a negative value is not valid input for it.
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
}

TEST_F(RomSetFixture, WrongDumpsAndMissingFilesNameTheSetTheFileAndBothChecksums)
{
  GameLoader& loader = LoadParentAndChild("<game name=\"solo\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                          "<file name=\"solo.bin\" offset=\"0\" crc32=\"0x600DF00D\"/></region></roms></game>");
  const std::vector<uint8_t> wrong = MakeImage(0x100, 99);
  const std::string wrongCrc = Lower(Hex32(Crc32Of(wrong)));

  // A set of one file whose dump differs: no file of any game is here by its CRC.
  const std::string solo = Zip("solo.zip", std::vector<ZipMember>{ { "SOLO.BIN", wrong } });
  // A set with one file of another dump and one file left out.
  std::vector<ZipMember> members;
  for (const std::string& name : ParentFiles())
  {
    if (name == "p_crom1.bin")
      members.push_back({ name, wrong });
    else if (name != "p_snd.bin")
      members.push_back({ name, m_images.at(name) });
  }
  const std::string parent = Zip("parent1.zip", members);
  m_log->Clear();

  Game game;
  ROMSet roms;
  EXPECT_TRUE(loader.Load(game, roms, solo));
  // The expected and found CRCs both appear, and the game is then ignored.
  EXPECT_THAT(m_log->errors, ElementsAre("'solo.bin' in '" + solo + "' for game 'solo': CRC32 0x600df00d expected, " +
                                           wrongCrc + " found.",
                               "Ignoring game 'solo' in '" + solo + "' because it is missing files.",
                               "No complete Vozar 3 games found in '" + solo + "'."));

  m_log->Clear();
  EXPECT_TRUE(loader.Load(game, roms, parent));
  EXPECT_THAT(m_log->errors, ElementsAre("'p_crom1.bin' in '" + parent + "' for game 'parent1': CRC32 " +
                                           Lower(Crc("p_crom1.bin")) + " expected, " + wrongCrc + " found.",
                               "'p_snd.bin' (CRC32 " + Lower(Crc("p_snd.bin")) + ") not found in '" + parent +
                                 "' for game 'parent1'.",
                               "Ignoring game 'parent1' in '" + parent + "' because it is missing files.",
                               "No complete Vozar 3 games found in '" + parent + "'."));

  // A clone whose parent archive holds another dump: found by name with the other CRC.
  const std::string child = Zip("child1.zip", std::vector<std::string>{ "c_crom0.bin" });
  m_log->Clear();
  EXPECT_TRUE(loader.Load(game, roms, child));
  // The parent's file is found by name with the other CRC. The final error lists each required
  // region that could not be loaded.
  EXPECT_THAT(m_log->errors, Contains("'p_crom1.bin' in '" + parent + "' has CRC32 " + wrongCrc + ", but " +
                                      Lower(Crc("p_crom1.bin")) + " is expected."));
  EXPECT_EQ(m_log->errors.back(), "Game 'child1' cannot be loaded: its required ROM region(s) 'crom', 'sound_program' "
                                  "could not be loaded.");
}

TEST_F(GamesFixture, AnArchiveCannotBeIdentifiedWithoutDefinitions)
{
  GameLoader loader(m_dir.File("none.xml"));
  const std::string path = m_dir.File("game.zip");
  ASSERT_TRUE(WriteZip(path, { { "a.bin", { 1, 2, 3, 4 } } }));
  m_log->Clear();
  Game game;
  ROMSet roms;
  EXPECT_TRUE(loader.Load(game, roms, path));
  // With no definitions file, a single error names both the archive and the definitions file.
  EXPECT_THAT(m_log->errors, ElementsAre("No Vozar 3 game can be identified in '" + path + "': '" +
                                         m_dir.File("none.xml") + "' defines no games."));
}

TEST_F(RomSetFixture, ZipWithoutEntriesOpensAndHoldsNoGame)
{
  GameLoader& loader = LoadParentAndChild();
  const std::string path = Zip("empty.zip", std::vector<ZipMember>{});
  m_log->Clear();
  Game game;
  ROMSet roms;
  // An archive with no entries still opens, but no complete game is found.
  EXPECT_TRUE(loader.Load(game, roms, path));
  EXPECT_THAT(m_log->infos, Contains("Opened " + path + "."));
  EXPECT_THAT(m_log->errors, ElementsAre("No complete Vozar 3 games found in '" + path + "'."));
}

TEST_F(RomSetFixture, OverLongEntryNamesAreNotFound)
{
  const std::string longName(300, 'a');
  GameLoader& loader = LoadGames("<game name=\"l\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                 "<file name=\"" + longName + "\" offset=\"0\"/></region></roms></game>");
  const std::string longestName(255, 'b');
  const std::vector<uint8_t> longest = MakeImage(0x10, 4);
  const std::string path =
    Zip("long.zip", std::vector<ZipMember>{ { longName, MakeImage(0x10, 3) }, { longestName, longest } });
  ZipIndex index;
  ASSERT_FALSE(loader.OpenZip(index, path));
  // The 300-character entry is left out of the index, and the 255-character one is kept and can be
  // read. Game "l" needs the long name, so it cannot be identified.
  ASSERT_EQ(index.entries.size(), 1u);
  GameLoader::File file;
  file.filename = longName;
  EXPECT_FALSE(GameLoader::IsFileInZip(file, index));
  file.filename = longestName;
  ASSERT_TRUE(GameLoader::IsFileInZip(file, index)) << "a name that fits the buffer is found";
  std::shared_ptr<uint8_t[]> data;
  size_t length = 0;
  ASSERT_FALSE(loader.ReadZipFile(data, length, file, index));
  EXPECT_EQ(std::vector<uint8_t>(data.get(), data.get() + length), longest);
  Game game;
  EXPECT_TRUE(loader.IdentifyGame(game, path));
}

TEST_F(RomSetFixture, ReadZipFileRefusesClaimedSizesBeyondAnyRegion)
{
  GameLoader& loader = LoadParentAndChild();
  // The directory claims 0x90000000 bytes, which is 2415919104, more than the 134217728 a region
  // can hold. ReadZipFile refuses the entry, returning true with null data.
  const std::string path = Zip("huge.zip", std::vector<ZipMember>{ { "h.bin", MakeImage(0x10, 5), 0x11111111u, 0x90000000ull } });
  ZipIndex index;
  ASSERT_FALSE(loader.OpenZip(index, path));
  GameLoader::File file;
  file.filename = "h.bin";
  file.crc32 = 0x11111111u;
  file.has_crc32 = true;
  m_log->Clear();
  std::shared_ptr<uint8_t[]> data;
  size_t length = 0;
  EXPECT_TRUE(loader.ReadZipFile(data, length, file, index));
  EXPECT_EQ(data, nullptr);
  EXPECT_THAT(m_log->errors,
    ElementsAre("'h.bin' in '" + path + "' is too large (2415919104 bytes; at most 134217728 bytes fit a ROM region)."));
}

TEST_F(RomSetFixture, NamesWithoutCrcMatchWhateverTheLetterCase)
{
  const std::vector<uint8_t> data = MakeImage(0x10, 12);
  GameLoader& loader = LoadGames("<game name=\"n\"><hardware stepping=\"2.1\"/><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
                                 "<file name=\"Mixed.Bin\" offset=\"0\"/></region></roms></game>");
  // The definition gives no CRC, so the file is matched by name regardless of letter case.
  const std::string path = Zip("n.zip", std::vector<ZipMember>{ { "MIXED.BIN", data } });
  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, path));
  EXPECT_EQ(Image(roms.Get("crom")), data);
}

TEST_F(RomSetFixture, LaterArchiveWinsForTheSameCrc)
{
  GameLoader& loader = LoadParentAndChild();
  // Both archives hold the same 8-byte image. The index keeps one entry for it, from the archive
  // opened last.
  const std::string first = Zip("one.zip", std::vector<ZipMember>{ { "x.bin", MakeImage(8, 1) } });
  const std::string second = Zip("two.zip", std::vector<ZipMember>{ { "y.bin", MakeImage(8, 1) } });
  ZipIndex index;
  ASSERT_FALSE(loader.OpenZip(index, first));
  ASSERT_FALSE(loader.OpenZip(index, second));
  ASSERT_EQ(index.entries.size(), 1u);
  EXPECT_EQ(index.entries.begin()->second.archive_path, second);
  EXPECT_EQ(index.entries.begin()->second.name, "y.bin");

  GameLoader::File missing;
  missing.filename = "gone.bin";
  m_log->Clear();
  // A file with no CRC that is in neither archive gives null, and the error lists the archives in
  // the order they were opened.
  EXPECT_EQ(loader.FindZipEntry(missing, index), nullptr);
  EXPECT_THAT(m_log->errors, ElementsAre("'gone.bin' not found in '" + first + "', '" + second + "'."));
}

TEST_F(RomSetFixture, UnknownGameCannotBeLoaded)
{
  GameLoader& loader = LoadParentAndChild();
  ZipIndex index;
  ROMSet roms;
  m_log->Clear();
  // LoadROMs fails for a name the definitions lack and points the user to the definitions file.
  EXPECT_TRUE(loader.LoadROMs(roms, "nothing", index));
  EXPECT_THAT(m_log->errors, ElementsAre("Cannot load unknown game 'nothing'. Is it defined in '" + XmlPath() + "'?"));
}

TEST(PathFolderPartTest, KeepsEverythingUpToTheLastSlash)
{
  // Both slash and backslash count as separators, and whichever comes last ends the folder.
  EXPECT_EQ(PathFolderPart("/roms/scud.zip"), "/roms/");
  EXPECT_EQ(PathFolderPart("C:\\roms\\scud.zip"), "C:\\roms\\");
  EXPECT_EQ(PathFolderPart("roms\\sub/scud.zip"), "roms\\sub/");
  // A bare file name lies in the current folder.
  EXPECT_EQ(PathFolderPart("scud.zip"), "./");
  EXPECT_EQ(PathFolderPart(""), "./");
}

TEST_F(RomSetFixture, ReadsArchivesWrittenByInfoZip)
{
  // zip -r adds the empty folder sub as a directory entry among the files, so the loader must pass
  // over that entry.
  if (!HaveTool("zip"))
    GTEST_SKIP() << "the zip command is not installed";
  GameLoader& loader = LoadParentAndChild();
  const std::filesystem::path folder = m_dir.Path() / "files";
  std::filesystem::create_directories(folder / "sub");
  std::string command = "cd '" + folder.string() + "' && zip -q -r ../infozip.zip sub";
  for (const std::string& name : ParentFiles())
  {
    const auto& image = m_images.at(name);
    WriteWholeFile((folder / name).string(), std::string(image.begin(), image.end()));
    command += " " + name;
  }
  const CommandResult zipped = RunCommand(command);
  ASSERT_EQ(zipped.exitCode, 0) << command << "\n" << zipped.output;

  Game game;
  ROMSet roms;
  ASSERT_FALSE(loader.Load(game, roms, m_dir.File("infozip.zip")));
  EXPECT_EQ(game.name, "parent1");
  std::vector<uint8_t> crom = m_images["p_crom0.bin"];
  crom.insert(crom.end(), m_images["p_crom1.bin"].begin(), m_images["p_crom1.bin"].end());
  EXPECT_EQ(Image(roms.Get("crom")), crom);
}
