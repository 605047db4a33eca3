// The game library: the scan of a ROM folder, its order and lookups, the portable ROM
// folder and the path and text helpers.

#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "GUI/RomLibrary.h"
#include "Games/GameLoader.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  // The board boot program when it was built, else bytes of our own: the scan only needs
  // an archive whose member matches the definitions' CRC.
  std::vector<uint8_t> ProgramBytes()
  {
    // When the macro names an existing file its bytes are used, otherwise a generated pattern is;
    // either way SetUp writes the CRC of whatever comes back into the definitions, so a scan can
    // match it by content.
    const std::string boot = KESTREL_BOOT_BIN;
    if (!boot.empty() && fs::exists(boot))
    {
      const std::string bytes = ReadWholeFile(boot);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The pattern is i*7+3 kept to its low eight bits, so bytes[0]=3, bytes[1]=10 and
    // bytes[37]=262-256=6.
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
  }

  class RomLibraryTest : public ::testing::Test
  {
  protected:
    // Two definitions are written: 'kboot', whose only file carries the CRC of m_program so any
    // archive holding those bytes is found by content, and 'named', which no archive here holds by
    // CRC and which is found by archive name only.
    void SetUp() override
    {
      m_program = ProgramBytes();
      m_roms = m_dir.Path() / "roms";
      fs::create_directories(m_roms);
      m_xml = (m_dir.Path() / "Games.xml").string();
      WriteWholeFile(m_xml,
                     "<?xml version=\"1.0\"?>\n<games>\n"
                     "<game name=\"kboot\"><identity><title>Kestrel boot check</title><version>Japan</version>"
                     "<year>1998</year></identity><hardware><stepping>2.1</stepping></hardware><roms>"
                     "<region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"boot.bin\" offset=\"0\" crc32=\"" +
                       Hex32(Crc32Of(m_program)) + "\"/></region></roms></game>\n"
                     "<game name=\"named\"><identity><title>alpha named</title></identity><hardware><stepping>2.1</stepping>"
                     "</hardware><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"x.bin\" offset=\"0\" "
                     "crc32=\"12345678\"/></region></roms></game>\n</games>\n");
      // The loader reads the XML written just above; ResetRomList then empties the process-wide
      // list so no earlier test's rows remain.
      m_loader = std::make_unique<GameLoader>(m_xml);
      ResetRomList();
    }
    void TearDown() override { ResetRomList(); }

    // The loader is passed so that archive members can be matched by CRC and not just by file
    // name.
    std::vector<RomListEntry> Scan() { return ScanRomFolder(m_roms.string(), m_loader->GetGames(), m_loader.get()); }

    CTempDir m_dir;
    fs::path m_roms;
    std::string m_xml;
    std::vector<uint8_t> m_program;
    std::unique_ptr<GameLoader> m_loader;
  };
}

// Nine entries are written but six rows are expected: notes.txt has another extension, '.zip' is
// only an extension and folder.zip is a directory, while broken.zip is listed as an unidentified
// row.
TEST_F(RomLibraryTest, TheScanIdentifiesNamesAndDimsTheArchives)
{
  ASSERT_TRUE(WriteZip((m_roms / "kboot.zip").string(), {{"boot.bin", m_program}}));
  ASSERT_TRUE(WriteZip((m_roms / "Copy Of Boot.ZIP").string(), {{"boot.bin", m_program}}));
  ASSERT_TRUE(WriteZip((m_roms / "NAMED.zip").string(), {{"other.bin", {1, 2, 3}}}));
  ASSERT_TRUE(WriteZip((m_roms / "Beta.zip").string(), {{"other.bin", {1, 2, 3}}}));
  ASSERT_TRUE(WriteZip((m_roms / "alpha.zip").string(), {{"other.bin", {4}}}));
  WriteWholeFile((m_roms / "notes.txt").string(), "not an archive");
  WriteWholeFile((m_roms / "broken.zip").string(), "not a zip at all");
  WriteWholeFile((m_roms / ".zip").string(), "only an extension");
  fs::create_directories(m_roms / "folder.zip");

  CLogCapture log;
  const std::vector<RomListEntry> rows = Scan();
  ASSERT_EQ(rows.size(), 6u);
  // Supported rows first, then by title ignoring case.
  EXPECT_EQ(rows[0].ArchiveName, "NAMED");
  // NAMED.zip is matched to set 'named' although the case differs, and its title 'alpha named'
  // sorts ahead of the boot check title.
  EXPECT_EQ(rows[0].Title, "alpha named");
  EXPECT_EQ(rows[0].SetName, "named");
  EXPECT_TRUE(rows[0].Supported);
  for (int i : {1, 2})
  {
    // Rows 1 and 2 are kboot.zip and 'Copy Of Boot.ZIP', both identified by the CRC of boot.bin,
    // so they share set, title, version and year.
    EXPECT_EQ(rows[i].SetName, "kboot");
    EXPECT_EQ(rows[i].Title, "Kestrel boot check");
    EXPECT_EQ(rows[i].VersionText, "Japan");
    EXPECT_EQ(rows[i].Year, "1998");
    EXPECT_TRUE(rows[i].Supported);
  }
  // Unidentified rows sort by archive name ignoring case: 'alpha' < 'Beta' < 'broken', since 'e'
  // comes before 'r'.
  EXPECT_EQ(rows[3].ArchiveName, "alpha");
  EXPECT_EQ(rows[4].ArchiveName, "Beta");
  EXPECT_EQ(rows[5].ArchiveName, "broken");
  for (int i : {3, 4, 5})
  {
    EXPECT_FALSE(rows[i].Supported);
    EXPECT_EQ(rows[i].Title, rows[i].ArchiveName);
    EXPECT_TRUE(rows[i].SetName.empty());
  }
  EXPECT_EQ(fs::path(rows[1].ZipPath).parent_path(), m_roms);
  // An archive whose name differs from its set gets an info line naming the set; kboot.zip, named
  // as its set, gets none. The three unidentified rows are alpha, Beta and broken.
  EXPECT_TRUE(log->HasInfo("GUI: 'Copy Of Boot' holds set 'kboot' - Kestrel boot check (Japan)."));
  EXPECT_FALSE(log->Logged("GUI: 'kboot' holds set"));
  EXPECT_TRUE(log->HasInfo("GUI: 6 ROM(s) listed, 0 title(s) translated for the current language, 3 with no identifiable set."));
}

TEST_F(RomLibraryTest, NoFolderNoListAndLookupsOnTheList)
{
  // An empty folder text and a folder that does not exist both give an empty list.
  EXPECT_TRUE(ScanRomFolder("", m_loader->GetGames(), m_loader.get()).empty());
  EXPECT_TRUE(ScanRomFolder((m_dir.Path() / "none").string(), m_loader->GetGames(), m_loader.get()).empty());

  ASSERT_TRUE(WriteZip((m_roms / "kboot.zip").string(), {{"boot.bin", m_program}}));
  ASSERT_TRUE(WriteZip((m_roms / "Scud.zip").string(), {{"other.bin", {1}}}));
  // Without a loader only names identify.
  const std::vector<RomListEntry> byName = ScanRomFolder(m_roms.string(), m_loader->GetGames(), nullptr);
  ASSERT_EQ(byName.size(), 2u);
  // kboot.zip matches its set by name and sorts first; Scud.zip stays unidentified.
  EXPECT_TRUE(byName[0].Supported);

  RefreshRomList(m_roms.string(), m_loader->GetGames(), m_loader.get());
  ASSERT_EQ(RomList().size(), 2u);
  // The lookup is case-sensitive, and an unidentified row is found under its archive name, so
  // 'Scud' finds row 1 and 'scud' finds nothing.
  EXPECT_EQ(RomListIndexOfSet("Scud"), 1);
  EXPECT_EQ(RomListIndexOfSet("scud"), -1);
  EXPECT_EQ(RomListZipPath(0), (m_roms / "kboot.zip").string());
  // Rows past the end or below zero give an empty path rather than failing.
  EXPECT_EQ(RomListZipPath(2), "");
  EXPECT_EQ(RomListZipPath(-1), "");
  EXPECT_EQ(GameForRomListRow(m_loader->GetGames(), 0).name, "kboot");
  // An unidentified row and an out-of-range row both give a game with an empty name.
  EXPECT_EQ(GameForRomListRow(m_loader->GetGames(), 1).name, "");
  EXPECT_EQ(GameForRomListRow(m_loader->GetGames(), 7).name, "");

  // The same text does not rescan; another text for the same folder does.
  ASSERT_TRUE(WriteZip((m_roms / "later.zip").string(), {{"other.bin", {1}}}));
  RefreshRomList(m_roms.string(), m_loader->GetGames(), m_loader.get());
  EXPECT_EQ(RomList().size(), 2u);
  // The trailing slash makes the folder text differ, which forces the rescan that picks up
  // later.zip.
  RefreshRomList(m_roms.string() + "/", m_loader->GetGames(), m_loader.get());
  EXPECT_EQ(RomList().size(), 3u);

  // GameDisplayTitle reads the global loader, so it is set here and cleared afterwards to keep
  // other tests unaffected; a version is appended in parentheses and an unknown set comes back as
  // given.
  ActiveGameLoader = m_loader.get();
  EXPECT_EQ(GameDisplayTitle("kboot"), "Kestrel boot check (Japan)");
  EXPECT_EQ(GameDisplayTitle("named"), "alpha named");
  EXPECT_EQ(GameDisplayTitle("unknown"), "unknown");
  ActiveGameLoader = nullptr;
}

TEST_F(RomLibraryTest, AMissingGamesXmlIsNamedWhereItIsLookedForAndReadWhenItAppears)
{
  // The language is saved and restored because it is process-wide; language 0 gives the English
  // texts checked below.
  const int language = GetUiLanguage();
  SetUiLanguage(0);
  const std::string definitions = (m_dir.Path() / "Config" / "Games.xml").string();
  fs::create_directories(m_dir.Path() / "Config");
  CLogCapture log;
  // The loader is built while Config/Games.xml is still missing.
  GameLoader loader(definitions);
  ASSERT_TRUE(WriteZip((m_roms / "boot check.zip").string(), {{"boot.bin", m_program}}));

  EXPECT_EQ(DefinitionsNotice(&loader),
            "The game definitions file Games.xml was not found; it is looked for at " + definitions +
              ". Kestrel comes without one: put it there (or point the setting GameXMLFile at it), and the list reads "
              "it as soon as it is in place.");
  // Without definitions 'boot check.zip' can be matched neither by name nor by CRC.
  RefreshRomList(m_roms.string(), loader.GetGames(), &loader);
  ASSERT_EQ(RomList().size(), 1u);
  EXPECT_FALSE(RomList()[0].Supported);

  // The file put in place while the window is open: the next refresh reads it and rescans.
  fs::copy_file(m_xml, definitions);
  // The same folder text would not rescan by itself; the definitions file appearing makes the
  // refresh reread it and rescan.
  RefreshRomList(m_roms.string(), loader.GetGames(), &loader);
  ASSERT_EQ(RomList().size(), 1u);
  EXPECT_TRUE(RomList()[0].Supported);
  EXPECT_EQ(RomList()[0].SetName, "kboot");
  EXPECT_EQ(DefinitionsNotice(&loader), "");
  EXPECT_TRUE(log->HasInfo("GUI: reading the game definitions '" + definitions + "' again for the rescan."));

  // Nothing changed: no rescan. A damaged file is named with its line.
  const size_t infos = log->infos.size();
  RefreshRomList(m_roms.string(), loader.GetGames(), &loader);
  // An unchanged info count shows that this refresh neither reread nor rescanned.
  EXPECT_EQ(log->infos.size(), infos);
  WriteWholeFile(definitions, "<games>\n<game name=\"kboot\">\n");
  RefreshRomList(m_roms.string(), loader.GetGames(), &loader);
  EXPECT_FALSE(RomList()[0].Supported);
  EXPECT_EQ(DefinitionsNotice(&loader), "The game definitions file " + definitions +
                                          " could not be read: line 2: the element opened here is not closed before "
                                          "the file ends (expected its closing tag; is the file cut short?).");
  SetUiLanguage(1);
  // rfind from position 0 returning 0 checks that the Chinese message begins with this text.
  EXPECT_EQ(DefinitionsNotice(&loader).rfind("无法读取游戏定义文件 " + definitions, 0), 0u);
  SetUiLanguage(language);
}

TEST_F(RomLibraryTest, StoredListStateRemembersTheSelection)
{
  ASSERT_TRUE(WriteZip((m_roms / "kboot.zip").string(), {{"boot.bin", m_program}}));
  RefreshRomList(m_roms.string(), m_loader->GetGames(), m_loader.get());
  ResetGuiListState();
  ListState.scroll = 12.5f;
  std::snprintf(ListState.filter, sizeof(ListState.filter), "%s", "boot");
  ListState.lastSelectedSet = "earlier";
  Util::Config::Node target("Global");
  // Row 0 is kboot, so its set replaces the 'earlier' selection, and scroll and filter are stored
  // as they stand.
  GuiStoreListState(target, 0);
  EXPECT_EQ(target.At("GuiLastSelectedGame").ReadAs<std::string>(), "kboot");
  EXPECT_EQ(target.At("GuiGameListScrollY").ReadAs<float>(), 12.5f);
  EXPECT_EQ(target.At("GuiGameListFilter").ReadAs<std::string>(), "boot");
  // The game to start with the program is no part of the list's place: the row menu writes it.
  EXPECT_EQ(target.Find("AutoLaunchGame"), nullptr);
  // Row -1 (as "Save and Quit" leaves it) keeps the last selection.
  GuiStoreListState(target, -1);
  // The value comes from ListState.lastSelectedSet set above.
  EXPECT_EQ(target.At("GuiLastSelectedGame").ReadAs<std::string>(), "earlier");
  ResetGuiListState();
}

// FindPortableRomFolderIn returns a folder relative to base with a trailing slash; with true a
// folder must hold a zip, with false any candidate directory counts, and the plain file 'rom'
// never counts.
TEST(PortableRomFolder, PriorityArchivesAndCase)
{
  CTempDir dir;
  const std::string base = dir.Path().string() + "/";
  EXPECT_EQ(FindPortableRomFolderIn(base, true), "");
  EXPECT_EQ(FindPortableRomFolderIn("", false), "");
  fs::create_directories(dir.Path() / "ROMS");
  fs::create_directories(dir.Path() / "romset");
  WriteWholeFile((dir.Path() / "rom").string(), "a file, not a folder");
  EXPECT_EQ(FindPortableRomFolderIn(base, true), "");
  // With no zips anywhere, ROMS ranks ahead of romset.
  EXPECT_EQ(FindPortableRomFolderIn(base, false), "ROMS/");
  ASSERT_TRUE(WriteZip((dir.Path() / "romset/a.zip").string(), {{"x", {1}}}));
  EXPECT_EQ(FindPortableRomFolderIn(base, true), "romset/");
  EXPECT_EQ(FindPortableRomFolderIn(base, false), "romset/");
  ASSERT_TRUE(WriteZip((dir.Path() / "ROMS/b.ZIP").string(), {{"x", {1}}}));
  // Once both folders hold a zip, ROMS wins again; FolderHasZip counts the upper-case .ZIP
  // extension.
  EXPECT_EQ(FindPortableRomFolderIn(base, true), "ROMS/");
  EXPECT_TRUE(FolderHasZip((dir.Path() / "ROMS").string()));
  EXPECT_FALSE(FolderHasZip((dir.Path() / "nothing").string()));
}

TEST(RomLibraryOrder, SortsAndText)
{
  RomListEntry a, b;
  a.Title = "alpha";
  b.Title = "Beta";
  a.Supported = b.Supported = true;
  // Titles compare ignoring case, so 'alpha' < 'Beta'; after the change a supported 'aaa' still
  // sorts ahead of an unsupported 'alpha'.
  EXPECT_TRUE(RomListEntryLess(a, b));
  EXPECT_FALSE(RomListEntryLess(b, a));
  b.Title = "aaa";
  a.Supported = false;
  EXPECT_FALSE(RomListEntryLess(a, b));
  EXPECT_TRUE(RomListEntryLess(b, a));
  // The numeric field decides first (0 before 1 whatever the names), then names compare ignoring
  // case.
  EXPECT_TRUE(PortableRomFolderLess({0, "z"}, {1, "a"}));
  EXPECT_TRUE(PortableRomFolderLess({1, "A"}, {1, "b"}));
  // Only ASCII letters are lowered; the bytes of É pass unchanged.
  EXPECT_EQ(AsciiLower("AbC-É"), "abc-É");
  EXPECT_EQ(ResolveRomPath(""), "");
  EXPECT_EQ(ResolveRomPath("/abs/roms"), "/abs/roms");
  // Empty text, an absolute path and a drive-letter path are all returned unchanged.
  EXPECT_EQ(ResolveRomPath("C:/Downloads"), "C:/Downloads");
}
