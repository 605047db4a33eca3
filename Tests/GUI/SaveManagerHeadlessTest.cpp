// The benchmark button and the save manager's loading of a card, drawn in a Dear ImGui
// context of their own and clicked through its input events.

#include "Core/WideText.h"
#include "GUI/GuiBenchmarkBlock.h"
#include "GUI/GuiSaveManager.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTexts.h"
#include "GUI/HeadlessGui.h"
#include "GUI/RomLibrary.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
namespace Bridge = OSD::HostCore::Bridge;

namespace
{
// The button as the interface shows it (its id is its translated label).
constexpr const char* kBenchmarkLabel = "性能测试（解锁帧率）##RunBenchmark";

RomListEntry Row(const std::string& archive, const std::string& set)
{
  RomListEntry row;
  row.Title = archive;
  row.ArchiveName = archive;
  row.SetName = set;
  row.ZipPath = "/roms/" + archive + ".zip";
  row.Supported = !set.empty();
  return row;
}

// The process-wide state these functions share, put back after each test.
class SaveManagerHeadlessTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RomList().clear();
    ManageSaves = SaveManagerState();
    ManageSavesAutoLoadPath.clear();
    PendingLaunchRequest = GameLaunchRequest();
    DeferredSaveLoadPath.clear();
    ReopenManageSavesAfterSession = false;
    ManageSavesSet.clear();
  }
  void TearDown() override { SetUp(); }

  // A card of the set as the library would list it.
  static SaveCard Card(const fs::path& path)
  {
    SaveCard card;
    card.path = path;
    std::strcpy(card.meta.saved, "2024-01-01T00:00:00Z");
    return card;
  }

  void OpenWith(const std::string& set, std::vector<SaveCard> cards)
  {
    ManageSaves.listedSet = ManageSaves.requestedSet = set;
    ManageSaves.cards = std::move(cards);
    ManageSaves.openRequested = true;
    ManageSaves.popupPending = true;
  }

  CTempDir m_dir;
};
} // namespace

TEST_F(SaveManagerHeadlessTest, TheBenchmarkStartsFromTheNewestSaveOnly)
{
  CHeadlessGui gui;
  bool pressed = false;
  const std::string save = m_dir.File("scud.zst2");
  auto withSave = [&] { pressed = GuiBenchmarkBlockWith(save) || pressed; };
  auto without = [&] { pressed = GuiBenchmarkBlockWith("") || pressed; };

  ImVec2 at;
  ASSERT_TRUE(gui.FindItem(TranslateUi(kBenchmarkLabel), withSave, at));
  // Disabled without a save: the same click does nothing.
  gui.Click(at, without);
  EXPECT_FALSE(pressed);
  EXPECT_FALSE(PendingLaunchRequest.Benchmark);
  EXPECT_EQ(PendingLaunchRequest.InitStateFile, "");

  gui.Click(at, withSave);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(PendingLaunchRequest.Benchmark);
  EXPECT_EQ(PendingLaunchRequest.BenchmarkSeconds, 10);
  EXPECT_EQ(PendingLaunchRequest.InitStateFile, save);
}

TEST_F(SaveManagerHeadlessTest, TheNewestSaveBelongsToTheRowsOwnSet)
{
  // A clone's row: its own set name, not its parent's; a row without a known set uses
  // its archive name; a set name that is no plain file name finds nothing.
  RomList() = {Row("scudj", "scudj"), Row("mystery", ""), Row("odd", "../scud")};
  for (const char* name : {"scud.zst1", "scudj.zst1", "scudj.zst2", "mystery.zst3", "scud.zst9"})
    WriteWholeFile(m_dir.File(name), "x");
  fs::last_write_time(m_dir.File("scudj.zst1"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(m_dir.File("scudj.zst2"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(ScanSetSavesIn(m_dir.Path(), 0), m_dir.File("scudj.zst2"));
  EXPECT_EQ(ScanSetSavesIn(m_dir.Path(), 1), m_dir.File("mystery.zst3"));
  EXPECT_EQ(ScanSetSavesIn(m_dir.Path(), 2), "");
  EXPECT_EQ(ScanSetSavesIn(m_dir.Path(), 3), "");
  EXPECT_EQ(ScanSetSavesIn(m_dir.Path(), -1), "");
}

TEST_F(SaveManagerHeadlessTest, AutoLoadStartsTheSetsRowWithTheNamedCard)
{
  CLogCapture log;
  CHeadlessGui gui(1280, 800);
  RomList() = {Row("vf3", "vf3"), Row("scud", "scud")};
  OpenWith("scud", {Card(m_dir.Path() / "scud.zst2"), Card(m_dir.Path() / "scud.zst1")});
  ManageSavesAutoLoadPath = "/somewhere/else/scud.zst1";
  int selectedRow = 0;
  bool startRequested = false, commitOnLeave = false;
  gui.Frame([&] { ManageSavesWindow(selectedRow, startRequested, commitOnLeave); });

  EXPECT_TRUE(startRequested);
  EXPECT_TRUE(commitOnLeave);
  EXPECT_EQ(selectedRow, 1);
  EXPECT_EQ(fs::path(DeferredSaveLoadPath), m_dir.Path() / "scud.zst1");
  EXPECT_TRUE(ReopenManageSavesAfterSession);
  EXPECT_EQ(ManageSavesSet, "scud");
  EXPECT_TRUE(ManageSavesAutoLoadPath.empty());
  EXPECT_FALSE(ManageSavesIsOpen());
  EXPECT_TRUE(log->HasInfo("GUI: auto-load save card '" + (m_dir.Path() / "scud.zst1").string() + "' (row 1)."));
  // The session takes the path once.
  EXPECT_EQ(fs::path(GuiTakeDeferredSaveLoad()), m_dir.Path() / "scud.zst1");
  EXPECT_TRUE(GuiTakeDeferredSaveLoad().empty());
}

TEST_F(SaveManagerHeadlessTest, AutoLoadWithoutCardsOrWithoutARowStartsNothing)
{
  CLogCapture log;
  CHeadlessGui gui(1280, 800);
  RomList() = {Row("vf3", "vf3")};
  int selectedRow = 0;
  bool startRequested = false, commitOnLeave = false;

  OpenWith("scud", {});
  ManageSavesAutoLoadPath = "scud.zst1";
  gui.Frame([&] { ManageSavesWindow(selectedRow, startRequested, commitOnLeave); });
  EXPECT_TRUE(log->HasError("GUI: auto-load requested but no save cards are listed for 'scud'."));
  EXPECT_TRUE(ManageSavesAutoLoadPath.empty());
  EXPECT_TRUE(ManageSavesIsOpen());

  // A set without a row in the list: starting would run the selected row with this state.
  OpenWith("scud", {Card(m_dir.Path() / "scud.zst1")});
  ManageSavesAutoLoadPath = "scud.zst1";
  gui.Frame([&] { ManageSavesWindow(selectedRow, startRequested, commitOnLeave); });
  EXPECT_FALSE(startRequested);
  EXPECT_EQ(selectedRow, 0);
  EXPECT_TRUE(DeferredSaveLoadPath.empty());
  EXPECT_FALSE(ReopenManageSavesAfterSession);
  EXPECT_EQ(ManageSaves.status, "This set is not in the game list, so it cannot be started. (scud)");
  EXPECT_TRUE(log->HasError("Manage saves: set 'scud' is not in the game list; '" + (m_dir.Path() / "scud.zst1").string() +
                            "' is not loaded."));
  EXPECT_TRUE(ManageSavesIsOpen());
}

// The chosen card reaches the session as a wide path and back as the same bytes, whatever
// characters the folder's name has; the program sets no locale.
TEST_F(SaveManagerHeadlessTest, TheChosenPathSurvivesTheWideHandOver)
{
  CHeadlessGui gui(1280, 800);
  RomList() = {Row("scud", "scud")};
  const fs::path save = m_dir.Path() / "存档 Saves" / "scud.zst1";
  OpenWith("scud", {Card(save)});
  ManageSavesAutoLoadPath = save.string();
  int selectedRow = -1;
  bool startRequested = false, commitOnLeave = false;
  gui.Frame([&] { ManageSavesWindow(selectedRow, startRequested, commitOnLeave); });
  ASSERT_TRUE(startRequested);
  const std::wstring wide = GuiTakeDeferredSaveLoad();
  EXPECT_EQ(wide.find(L"存档 Saves"), m_dir.Path().string().size() + 1);
  EXPECT_EQ(WideToUtf8(wide), save.string());
}

TEST(WideTextTest, Utf8RoundTripsIncludingBytesThatAreNoUtf8)
{
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xE5\xAD\x98\xF0\x9F\x8E\xAE"), std::wstring(L"a\u00E9\u5B58\U0001F3AE"));
  EXPECT_EQ(WideToUtf8(L"a\u00E9\u5B58\U0001F3AE"), "a\xC3\xA9\xE5\xAD\x98\xF0\x9F\x8E\xAE");
  // Stray continuation bytes, a cut sequence, an overlong form and an encoded surrogate.
  for (const std::string& bytes : {std::string("x\x80y"), std::string("\xE5\xAD"), std::string("\xC0\xAF"),
                                  std::string("\xED\xA0\x80"), std::string("\xFF\xFE/a.st1")})
  {
    const std::wstring wide = Utf8ToWide(bytes);
    EXPECT_EQ(WideToUtf8(wide), bytes);
    for (wchar_t c : wide)
      EXPECT_TRUE(c < 0x80 || (c >= 0xDC80 && c <= 0xDCFF)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(Utf8ToWide(""), L"");
}
