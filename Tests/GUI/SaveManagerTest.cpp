// The save manager's listing, card texts, newest-save scan, deletion and the legacy import,
// with containers written and converted by the real host-core library of the build.

#include "GUI/GuiLegacyImport.h"
#include "GUI/GuiSaveFiles.h"
#include "GUI/GuiSaveManager.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;
namespace Bridge = OSD::HostCore::Bridge;

namespace
{
using namespace std::chrono_literals;

// Clears the whole fixed field, then copies at most N - 1 bytes, so the last byte always stays
// zero and the field is NUL-terminated. For example, a 20-character text in a char[16] field keeps
// its first 15 characters.
template <size_t N>
void Set(char (&field)[N], const std::string& text)
{
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Builds an entry under "/saves" with no file behind it, since the listing under test only reads
// the file name and the saved time. The title is the name plus " title".
Bridge::SaveEntry Entry(const std::string& name, const std::string& saved)
{
  Bridge::SaveEntry entry;
  entry.Path = fs::path("/saves") / name;
  Set(entry.Meta.saved, saved);
  Set(entry.Meta.title, name + " title");
  return entry;
}

// Fills w*h pixels with one opaque colour and encodes them as PNG. The listing test compares a
// card's thumbnail with a fresh call using the same arguments, so it expects equal inputs to give
// equal bytes.
std::vector<uint8_t> SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
  // Casts to size_t before multiplying, so the pixel count is computed in size_t rather than int.
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return EncodePng(rgba.data(), w, h, 4);
}

// Sets TZ for the lifetime of the object and restores it afterwards. A TZ that was unset before is
// unset again rather than left empty.
class ScopedTimeZone
{
public:
  explicit ScopedTimeZone(const char* zone)
  {
    // Copies the old value into a std::string before setenv, because setenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("TZ"))
      m_old = old, m_had = true;
    setenv("TZ", zone, 1);
    // tzset makes the C time functions re-read TZ; without it, local-time conversions could keep
    // the previous zone.
    tzset();
  }
  ~ScopedTimeZone()
  {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::string m_old;
  bool m_had = false;
};

// A saves folder and a legacy folder of their own, and the library of the build.
class SaveManagerTest : public ::testing::Test
{
protected:
  // Each test gets fresh Saves and Saves_Legacy folders inside its own temporary directory. "scud"
  // is both the listed and the requested set.
  void SetUp() override
  {
    fs::create_directories(Saves());
    fs::create_directories(Legacy());
    // ManageSaves is shared state, so it is reset here and in TearDown; this keeps cards or a
    // status from one test out of the next.
    ManageSaves = SaveManagerState();
    ManageSaves.listedSet = ManageSaves.requestedSet = "scud";
    ManageSaves.savesFolder = Saves();
    ManageSaves.legacyFolder = Legacy();
    // The folders and state are prepared before the skip check. When the library cannot be bound,
    // every fixture test is skipped with the loader's message.
    if (!Api())
      GTEST_SKIP() << "the host-core library of the build is missing: " << Api().Error().Message;
  }
  void TearDown() override { ManageSaves = SaveManagerState(); }

  // The binding and its result are function statics, so the library is loaded once per process. A
  // failure is also cached, and every later test sees it.
  static const Bridge::Result<Bridge::ApiPtr>& Api()
  {
    static Bridge::CModuleBinding binding(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so");
    static const Bridge::Result<Bridge::ApiPtr> api = binding.Get();
    return api;
  }

  fs::path Saves() const { return m_dir.Path() / "Data/Saves"; }
  fs::path Legacy() const { return m_dir.Path() / "Data/Saves_Legacy"; }

  // Writes a real container through the library, with a 100-byte state of 7s and the given
  // thumbnail. The title defaults to the file name. A failing ASSERT here ends only this helper,
  // not the calling test.
  void Container(const std::string& name, const std::string& saved, const std::vector<uint8_t>& thumb,
                 const std::string& title = "")
  {
    Bridge::HostSaveMeta meta{};
    meta.StructSize = sizeof(meta);
    Set(meta.game, "scud");
    Set(meta.title, title.empty() ? name : title);
    Set(meta.saved, saved);
    Set(meta.version, "0.9.9.8");
    const std::vector<uint8_t> state(100, 7);
    ASSERT_TRUE(Bridge::SaveVkState(Api().Value(), Saves() / name, meta, state, thumb)) << name;
  }

  // Backdates the file's modification time to now minus `ago`, so tests can decide which copy
  // counts as newer.
  static void Age(const fs::path& path, std::chrono::seconds ago)
  {
    fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
  }

  CTempDir m_dir;
};
} // namespace

TEST(SaveCardTextTest, TimeInLocalTime)
{
  // POSIX TZ offsets have the inverted sign, so "JST-9" is UTC+9. Seconds are dropped: 22:10:59Z
  // becomes 07:10 on the next day.
  ScopedTimeZone zone("JST-9");
  struct Case
  {
    const char* saved;
    const char* shown;
  };
  // An empty stamp shows "-". A stamp that is not a valid full UTC date-time, such as an
  // impossible day, hour 25, a word or a bare date, is shown exactly as stored.
  const Case cases[] = {
    {"2024-03-05T22:10:59Z", "2024-03-06 07:10"},
    {"2023-12-31T15:00:00Z", "2024-01-01 00:00"},
    {"", "-"},
    {"2024-02-30T00:00:00Z", "2024-02-30T00:00:00Z"},  // no such day
    {"2024-03-05T25:00:00Z", "2024-03-05T25:00:00Z"},
    {"yesterday", "yesterday"},
    {"2024-03-05", "2024-03-05"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SaveCardTimeText(c.saved), c.shown) << c.saved;
}

TEST(SaveCardTextTest, Size)
{
  // Below 1048576 bytes the size is in whole KB, rounded: 2047/1024 ≈ 1.999 gives "2 KB", and
  // 1048575 gives "1024 KB". From 1 MiB on it shows MB with one decimal, so 5*1048576+524288 gives
  // "5.5 MB".
  const std::pair<int64_t, const char*> cases[] = {
    {0, "0 KB"}, {2047, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(SaveCardSizeText(bytes), text) << bytes;
}

// Only names whose part before the dot is exactly "scud" become cards. "scudplus" is counted as
// another set, and readme.txt appears nowhere. The card with an empty saved time comes last.
TEST(SaveListingTest, CardsNewestFirstAndOtherSetsByCount)
{
  std::vector<Bridge::SaveEntry> entries;
  entries.push_back(Entry("scud.zst1", "2024-01-01T00:00:00Z"));
  entries.push_back(Entry("vf3.zst1", "2024-01-01T00:00:00Z"));
  entries.push_back(Entry("scud.zst2", "2024-05-01T00:00:00Z"));
  entries.push_back(Entry("scud.vkstate", ""));
  entries.push_back(Entry("daytona2.vkstate", "x"));
  entries.push_back(Entry("vf3.zst2", "x"));
  entries.push_back(Entry("scudplus.zst1", "x"));
  entries.push_back(Entry("scud.zst3", "2024-01-01T00:00:00Z"));
  entries.push_back(Entry("readme.txt", "x"));
  const SaveListing listing = SortSaveEntries(std::move(entries), "scud");
  std::vector<std::string> names;
  for (const SaveCard& card : listing.cards)
    names.push_back(card.path.filename().string());
  // Equal times keep the library's order.
  EXPECT_EQ(names, (std::vector<std::string>{"scud.zst2", "scud.zst1", "scud.zst3", "scud.vkstate"}));
  EXPECT_EQ(listing.otherSets,
            (std::vector<std::pair<std::string, int>>{{"vf3", 2}, {"daytona2", 1}, {"scudplus", 1}}));
}

TEST(SaveListingTest, AutoLoadTakesTheNamedCardElseTheNewest)
{
  std::vector<SaveCard> cards(3);
  cards[0].path = "/a/scud.zst2";
  cards[1].path = "/a/scud.zst1";
  cards[2].path = "/a/scud.vkstate";
  // Matching compares file names only, so a path in another folder still selects card 1. A name
  // that matches no card gives 0, the first and newest card. An empty list gives -1.
  EXPECT_EQ(AutoLoadCardIndex(cards, "/elsewhere/scud.zst1"), 1);
  EXPECT_EQ(AutoLoadCardIndex(cards, "scud.vkstate"), 2);
  EXPECT_EQ(AutoLoadCardIndex(cards, "/a/scud.zst9"), 0);
  EXPECT_EQ(AutoLoadCardIndex({}, "/a/scud.zst1"), -1);
}

TEST(SaveListingTest, NewestSaveOfTheSetKey)
{
  CTempDir dir;
  for (const char* name : {"scud.zst1", "scud.zst2", "scud.st3", "scudp.zst1", "vf3.zst1"})
    WriteWholeFile(dir.File(name), "x");
  // A directory with a matching name is not counted as a save.
  fs::create_directories(dir.Path() / "scud.zst9");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dir.File("scud.zst1"), now - 100s);
  fs::last_write_time(dir.File("scud.zst2"), now - 50s);
  fs::last_write_time(dir.File("scud.st3"), now);
  fs::last_write_time(dir.File("scudp.zst1"), now);
  fs::last_write_time(dir.File("vf3.zst1"), now);
  // scud.st3 is the newest file but is passed over, as is the scud.zst9 folder. Among the .zst
  // files, scud.zst2 (50 s old) beats scud.zst1 (100 s old). "scud" does not pick up scudp.zst1.
  EXPECT_EQ(NewestSetSave(dir.Path(), "scud").filename(), "scud.zst2");
  EXPECT_EQ(NewestSetSave(dir.Path(), "scudp").filename(), "scudp.zst1");
  // An unknown set, an empty set key and a missing folder all give an empty path rather than an
  // error.
  EXPECT_TRUE(NewestSetSave(dir.Path(), "lemans24").empty());
  EXPECT_TRUE(NewestSetSave(dir.Path(), "").empty());
  EXPECT_TRUE(NewestSetSave(dir.Path() / "missing", "scud").empty());
  // Without a ROM list there is no row to scan.
  EXPECT_EQ(ScanSetSaves(0), "");
  EXPECT_EQ(ScanSetSaves(-1), "");
}

TEST_F(SaveManagerTest, ListsTheSetsContainersWithLegacyAndOtherCounts)
{
  CLogCapture log;
  Container("scud.zst1", "2024-01-01T10:00:00Z", SolidPng(48, 36, 250, 0, 0));
  Container("scud.zst2", "2024-06-01T10:00:00Z", SolidPng(48, 36, 0, 0, 250), "Before the tunnel");
  Container("vf3.zst1", "2024-02-01T10:00:00Z", {});
  Container("vf3.zst2", "2024-02-01T10:00:00Z", {});
  Container("daytona2.vkstate", "2024-02-01T10:00:00Z", {});
  WriteWholeFile((Saves() / "scud.st1").string(), "plain");
  WriteWholeFile((Legacy() / "scud.st1").string(), "plain");
  WriteWholeFile((Legacy() / "scud.st3").string(), "plain");
  WriteWholeFile((Legacy() / "vf3.st1").string(), "plain");

  ListSaveCardsWith(Api());
  EXPECT_EQ(ManageSaves.status, "");
  ASSERT_EQ(ManageSaves.cards.size(), 2u);
  EXPECT_EQ(ManageSaves.cards[0].path.filename(), "scud.zst2");
  EXPECT_STREQ(ManageSaves.cards[0].meta.title, "Before the tunnel");
  EXPECT_EQ(ManageSaves.cards[1].path.filename(), "scud.zst1");
  EXPECT_EQ(ManageSaves.cards[1].thumbnailPng, SolidPng(48, 36, 250, 0, 0));
  // No window: no textures.
  EXPECT_EQ(ManageSaves.cards[0].texture, ImTextureID());
  // legacyCount counts only the set's .st files in the legacy folder, giving 2 (scud.st1,
  // scud.st3). The scud.st1 in the saves folder is not a card, and vf3.st1 does not change
  // otherSets.
  EXPECT_EQ(ManageSaves.legacyCount, 2);
  EXPECT_EQ(ManageSaves.otherSets, (std::vector<std::pair<std::string, int>>{{"vf3", 2}, {"daytona2", 1}}));
  EXPECT_TRUE(log->HasInfo("Manage saves: 2 card(s) for 'scud' in '" + Saves().string() + "' (2 legacy .st, 2 other set(s))."));

  // Another listing replaces everything, and a missing library leaves only its message.
  ManageSaves.renameIndex = 1;
  // A failed library result empties the cards and other sets, cancels any rename (index -1), and
  // leaves only the failure message as status.
  ListSaveCardsWith(Bridge::Failure{6, "The host core module is not loaded."});
  EXPECT_TRUE(ManageSaves.cards.empty());
  EXPECT_TRUE(ManageSaves.otherSets.empty());
  EXPECT_EQ(ManageSaves.renameIndex, -1);
  EXPECT_EQ(ManageSaves.status, "The host core module is not loaded.");
}

TEST_F(SaveManagerTest, ACorruptContainerDoesNotHideTheOthers)
{
  CLogCapture log;
  Container("scud.zst1", "2024-01-01T10:00:00Z", SolidPng(8, 8, 1, 2, 3));
  WriteWholeFile((Saves() / "scud.zst2").string(), "not a zip at all");
  ListSaveCardsWith(Api());
  // Whatever the library makes of the broken file, the good card is listed and nothing throws.
  ASSERT_FALSE(ManageSaves.cards.empty()) << ManageSaves.status;
  bool found = false;
  for (const SaveCard& card : ManageSaves.cards)
    found = found || card.path.filename() == "scud.zst1";
  EXPECT_TRUE(found);
}

// Empty, "..", and names containing either kind of path separator are refused. Listing, import and
// delete each report the same refusal text, and the one file in the saves folder survives.
TEST_F(SaveManagerTest, RefusedSetNamesTouchNothing)
{
  WriteWholeFile((Saves() / "x.st1").string(), "plain");
  for (const char* set : {"", "..", "../Saves/x", "a/b", "a\\b"})
  {
    ManageSaves.listedSet = set;
    ListSaveCards();
    EXPECT_EQ(ManageSaves.status, InvalidSetNameText(set)) << set;
    EXPECT_TRUE(ManageSaves.cards.empty());
    // Clearing the status first proves the import sets the refusal text itself rather than leaving
    // the listing's text in place.
    ManageSaves.status.clear();
    EXPECT_EQ(ImportLegacySavesWith(Api()), 0);
    EXPECT_EQ(ManageSaves.status, InvalidSetNameText(set)) << set;
    std::string message;
    // Delete is refused even for an ordinary file inside the saves folder, because the listed set
    // name is checked first.
    EXPECT_FALSE(ManageSavesDelete(Saves() / "x.st1", message));
    EXPECT_EQ(message, InvalidSetNameText(set));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Saves()), fs::directory_iterator()), 1);
}

TEST_F(SaveManagerTest, DeletingASlotRemovesItsPlainSaveToo)
{
  CLogCapture log;
  Container("scud.zst2", "2024-06-01T10:00:00Z", {});
  WriteWholeFile((Saves() / "scud.st2").string(), "plain");
  // Prefilling the message shows that a successful delete clears it.
  std::string message = "old";
  // Deleting slot container scud.zst2 also removes scud.st2, the plain save with the same slot
  // number. The second delete fails with "Delete failed: " and the file name.
  EXPECT_TRUE(ManageSavesDelete(Saves() / "scud.zst2", message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(fs::exists(Saves() / "scud.zst2"));
  EXPECT_FALSE(fs::exists(Saves() / "scud.st2"));
  EXPECT_TRUE(log->HasInfo("Manage saves: deleted 'scud.zst2'."));
  EXPECT_TRUE(log->HasInfo("Manage saves: deleted the legacy fallback 'scud.st2'."));
  EXPECT_FALSE(ManageSavesDelete(Saves() / "scud.zst2", message));
  EXPECT_EQ(message, "Delete failed: scud.zst2");
}

TEST_F(SaveManagerTest, ImportTakesTheNewestSourceAndStampsItsUtcTime)
{
  CLogCapture log;
  WriteWholeFile((Saves() / "scud.st1").string(), "older copy");
  WriteWholeFile((Legacy() / "scud.st1").string(), "newer copy");
  WriteWholeFile((Legacy() / "scud.st").string(), "no slot");
  WriteWholeFile((Legacy() / "scud.state").string(), "odd name");
  WriteWholeFile((Legacy() / "other.st1").string(), "another set");
  WriteWholeFile((Legacy() / "scud.zst4").string(), "not a source");
  Age(Saves() / "scud.st1", 3600s);
  Age(Legacy() / "scud.st1", 600s);
  Age(Legacy() / "scud.st", 600s);
  Age(Legacy() / "scud.state", 600s);

  const auto plan = PlanLegacyImport("scud", {Saves(), Legacy()});
  std::vector<std::string> targets;
  for (const auto& [target, source] : plan)
    targets.push_back(target);
  // Plan entries come out ordered by target name.
  EXPECT_EQ(targets, (std::vector<std::string>{"scud.zst", "scud.zst1", "scud.zstate"}));
  EXPECT_EQ(plan.at("scud.zst1").path, Legacy() / "scud.st1");

  // Each planned target is written as a container titled with its target name, with the set as
  // game and version 0.9.9.8.
  EXPECT_EQ(ImportLegacySavesWith(Api()), 3);
  EXPECT_EQ(ManageSaves.status, "");
  const Bridge::Result<Bridge::LoadedState> loaded = Bridge::LoadVkState(Api().Value(), Saves() / "scud.zst1");
  ASSERT_TRUE(loaded) << loaded.Error().Message;
  EXPECT_EQ(std::string(loaded->State.begin(), loaded->State.end()), "newer copy");
  EXPECT_STREQ(loaded->Meta.title, "scud.zst1");
  EXPECT_STREQ(loaded->Meta.game, "scud");
  EXPECT_STREQ(loaded->Meta.version, "0.9.9.8");
  EXPECT_EQ(std::string(loaded->Meta.saved), LegacyImportSavedText(fs::last_write_time(Legacy() / "scud.st1")));
  // The stamp is the file's UTC time, as date(1) tells it.
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(Legacy() / "scud.st1"));
  // Recomputes the stamp independently: the file_clock time is converted to system_clock,
  // truncated to time_t, and formatted in UTC with a trailing Z.
  const std::time_t stamp = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  char expected[32];
  std::tm utc{};
  gmtime_r(&stamp, &utc);
  std::strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_STREQ(loaded->Meta.saved, expected);
  // The list was refreshed with the new cards, and the sources stay.
  EXPECT_EQ(ManageSaves.cards.size(), 3u);
  EXPECT_TRUE(fs::exists(Legacy() / "scud.st1"));
  EXPECT_FALSE(fs::exists(Saves() / "other.zst1"));

  // A second run finds every container up to date.
  log->Clear();
  ManageSaves.status = "kept";
  EXPECT_EQ(ImportLegacySavesWith(Api()), 0);
  EXPECT_EQ(ManageSaves.status, "kept");
  EXPECT_FALSE(log->Logged("Manage saves:"));

  // A source written after its container replaces it.
  WriteWholeFile((Legacy() / "scud.st1").string(), "newest copy");
  // The rewrite alone could land within the same timestamp as the container. Setting the time 60 s
  // later makes the source strictly newer, so it is imported again.
  fs::last_write_time(Legacy() / "scud.st1", fs::last_write_time(Saves() / "scud.zst1") + 60s);
  EXPECT_EQ(ImportLegacySavesWith(Api()), 1);
  const Bridge::Result<Bridge::LoadedState> replaced = Bridge::LoadVkState(Api().Value(), Saves() / "scud.zst1");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::string(replaced->State.begin(), replaced->State.end()), "newest copy");
}

TEST_F(SaveManagerTest, ImportFailuresShowTheLastMessageAndLeaveNoContainer)
{
  WriteWholeFile((Legacy() / "scud.st1").string(), "state");
  // The library cannot replace a folder standing where the container goes.
  fs::create_directories(Saves() / "scud.zst1");
  // A freshly made folder would be newer than the source and be skipped as up to date. Backdating
  // it two hours makes the import try, and fail, to replace it.
  Age(Saves() / "scud.zst1", 7200s);
  EXPECT_EQ(ImportLegacySavesWith(Api()), 0);
  EXPECT_FALSE(ManageSaves.status.empty());
  EXPECT_TRUE(fs::is_directory(Saves() / "scud.zst1"));
  // A library failure gives zero imports and shows its own message as the status.
  EXPECT_EQ(ImportLegacySavesWith(Bridge::Failure{6, "The host core module is not loaded."}), 0);
  EXPECT_EQ(ManageSaves.status, "The host core module is not loaded.");
}
