// Quick saves, loads, NVRAM files and the slot list, with the real host-core library
// and without it, in a folder of the test's own.

#include "Core/BlockFile.h"
#include "Core/WholeFileWriter.h"
#include "Session/SaveSlots.h"
#include "Session/SaveStates.h"
#include "SessionFakes.h"
#include "Support/FileSizeLimit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/PidNamespace.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"
#include "Temporaries/LockedFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>

namespace fs = std::filesystem;
namespace Bridge = OSD::HostCore::Bridge;

namespace
{
  Bridge::Result<Bridge::ApiPtr> RealHostCore()
  {
    static Bridge::CModuleBinding binding(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so");
    return binding.Get();
  }

  Bridge::Result<Bridge::ApiPtr> NoHostCore()
  {
    return Bridge::Failure { 2, "The host core module was not loaded." };
  }

  std::string g_thumbnailPath;
  unsigned g_thumbnailWidth = 0, g_thumbnailHeight = 0;
  void RecordThumbnailRequest(const std::string& path, unsigned width, unsigned height)
  {
    g_thumbnailPath = path;
    g_thumbnailWidth = width;
    g_thumbnailHeight = height;
  }
  std::string g_screenshotPath;
  void RecordScreenshot(const std::string& path) { g_screenshotPath = path; }

  class SaveStatesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      SetSessionFoldersRoot(dir.Path().string());
      SetHostCoreSource(&NoHostCore);
      SetSessionCaptureHooks({});
      PendingHostCoreSave() = PendingHostCoreSaveRecord();
      CurrentSaveSlot() = 1;
      g_thumbnailPath.clear();
      unsetenv("TSLR_KEEP_STATE_TEMP");
    }
    void TearDown() override
    {
      PendingHostCoreSave() = PendingHostCoreSaveRecord();
      SetHostCoreSource(&Bridge::Get);
      SetSessionCaptureHooks({});
      SetSessionFoldersRoot("");
      unsetenv("TSLR_KEEP_STATE_TEMP");
    }

    std::string Saves() const { return SavesFolder(); }
    void Touch(const std::string& name) { std::ofstream(Saves() + name) << "x"; }
    std::vector<std::string> SavesEntries() const
    {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(Saves()))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    }

    CTempDir dir;
    CLogCapture log;
    CFakeEmulator board;
  };
}

TEST(SaveSlotNumbers, ParseSlotNumberTakesOneOrTwoDigitsAfterZstOrSt)
{
  const std::pair<const char*, int> cases[] = {
    { "scud.zst3", 3 }, { "scud.st12", 12 }, { "scud.zst123", -1 }, { "scud.ZST3", -1 }, { "scud.zst", -1 },
    { "scud.st", -1 }, { "C:/saves.old/scud.st7", 7 }, { "C:\\saves.old\\scud.zst07", 7 }, { "scud.bak", -1 },
    { "scud.", -1 }, { "scud", -1 }, { "scud.st1a", -1 }, { "scud.zst99", 99 }, { "a.b/scud.st0", 0 },
  };
  for (auto [name, slot] : cases)
    EXPECT_EQ(ParseSlotNumber(name), slot) << name;
}

TEST_F(SaveStatesTest, SlotPathsAndStagingNamesCarryTheGameAndTheProcess)
{
  EXPECT_EQ(ContainerSlotPath(board.game, 3), Saves() + "scud.zst3");
  EXPECT_EQ(LegacySlotPath(board.game, 12), Saves() + "scud.st12");
  EXPECT_EQ(NvramFilePath(board.game), (dir.Path() / "NVRAM" / "scud.nv").string());
  // The staging files carry this process's tag, the same in every name.
  const std::string thumbnail = fs::path(ThumbnailPath(4)).filename().string();
  ASSERT_EQ(thumbnail.size(), std::string(".vkthumb-0123456789abcdef-4.png").size()) << thumbnail;
  const std::string tag = thumbnail.substr(9, 16);
  EXPECT_EQ(thumbnail, ".vkthumb-" + tag + "-4.png");
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
  EXPECT_EQ(LoadStagingPath(), Saves() + ".vktmp-" + tag + ".st");
  std::tm t {};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(ScreenshotPath(t), (dir.Path() / "Screenshots" / "Screenshot_2026-01-05_(07-08-09).png").string());
}

// Only the thumbnails this process writes go: not another copy's, not a file of the
// player's that shares their beginning, not a folder.
TEST_F(SaveStatesTest, ThumbnailStagingOfThisProcessIsRemovedAndNothingElse)
{
  const std::string first = fs::path(ThumbnailPath(1)).filename().string();
  const std::string prefix = first.substr(0, first.size() - std::string("1.png").size());
  const std::string mine[] = { first, fs::path(ThumbnailPath(4294967295u)).filename().string() };
  const std::string kept[] = {
    prefix + "notes.txt", prefix + "01.png", prefix + "1.png.bak", prefix + "7.png.part", prefix + ".png",
    prefix + "4294967296.png", prefix + "1-2.png", "x" + first, "scud.zst1",
  };
  for (const std::string& name : mine)
    Touch(name);
  for (const std::string& name : kept)
    Touch(name);
  const std::string folder = fs::path(ThumbnailPath(9)).filename().string();
  fs::create_directories(Saves() + folder);
  RemoveThumbnailStaging();
  for (const std::string& name : mine)
    EXPECT_FALSE(fs::exists(Saves() + name)) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(Saves() + name)) << name;
  EXPECT_TRUE(fs::is_directory(Saves() + folder));
}

// Two copies in sandboxes of their own, where both have the same process id, save into
// one Saves folder while each waits for its thumbnail: each keeps its own state and its
// own thumbnail.
TEST_F(SaveStatesTest, TwoCopiesWithOneProcessIdInTwoPidNamespacesKeepTheirOwnSaves)
{
  if (RunInOtherPidNamespace([] { return true; }) == EOtherNamespaceRun::Unavailable)
    GTEST_SKIP() << "this machine gives no pid namespace";
  SetHostCoreSource(&RealHostCore);
  ASSERT_TRUE(RealHostCore().Ok());
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  int go[2][2], done[2][2];
  for (int index = 0; index < 2; index++)
    ASSERT_TRUE(pipe(go[index]) == 0 && pipe(done[index]) == 0);
  // A step's byte, waited for a minute at most: the other side may have failed.
  const auto next = [](int fd) {
    pollfd ready{ fd, POLLIN, 0 };
    char step = 0;
    return poll(&ready, 1, 60000) == 1 && read(fd, &step, 1) == 1;
  };
  // Each copy saves, and its thumbnail arrives at once; the first finishes its save only
  // after the second has made and finished its own.
  const auto copy = [&](int index) {
    return [&, index] {
      if (index == 1 && !next(go[1][0]))
        return false;
      CurrentSaveSlot() = unsigned(index + 1);
      board.state = 100u + unsigned(index);
      WriteSaveStateSlot(&board);
      const std::string thumbnail(7 + index * 2, char('a' + index));
      if (!PendingHostCoreSave().pending || g_thumbnailPath.empty())
        return false;
      WriteWholeFile(g_thumbnailPath, thumbnail);
      if (index == 0 && (write(done[0][1], "s", 1) != 1 || !next(go[0][0])))
        return false;
      FinishPendingSave();
      FlushPendingSave();
      const std::string container = Saves() + "scud.zst" + std::to_string(index + 1);
      board.state = 0;
      LoadStateSlot(&board, container);
      const bool own = log->Logged("Saved state to '" + container + "' (zstd container, ") &&
                       log->Logged("thumbnail " + std::to_string(thumbnail.size()) + " bytes).") &&
                       board.state == 100u + unsigned(index);
      return write(done[index][1], "f", 1) == 1 && own;
    };
  };
  const pid_t first = StartInOtherPidNamespace(copy(0));
  const pid_t second = StartInOtherPidNamespace(copy(1));
  const bool firstSaved = next(done[0][0]);
  const bool secondDone = firstSaved && write(go[1][1], "g", 1) == 1 && next(done[1][0]);
  const bool firstDone = secondDone && write(go[0][1], "g", 1) == 1 && next(done[0][0]);
  for (int index = 0; index < 2; index++)
    for (int end : { go[index][0], go[index][1], done[index][0], done[index][1] })
      close(end);
  EXPECT_TRUE(firstSaved) << "the first copy's save was not made within a minute";
  EXPECT_TRUE(secondDone) << "the second copy did not finish its save within a minute";
  EXPECT_TRUE(firstDone) << "the first copy did not finish its save within a minute";
  EXPECT_EQ(EOtherNamespaceRun::Succeeded, WaitForOtherPidNamespace(first)) << "the first copy lost its own save or thumbnail";
  EXPECT_EQ(EOtherNamespaceRun::Succeeded, WaitForOtherPidNamespace(second)) << "the second copy lost its own save or thumbnail";
}

// A second Ctrl+C ends the program inside its writes; the next start removes what those
// writes left, by the names the program gives them in each folder and nothing else, and
// names each file it removes in the log.
TEST_F(SaveStatesTest, LeftoversOfEndedSessionsAreRemovedAndNothingElse)
{
  const std::string ended = std::to_string(EndedProcessId());
  const std::string own = std::to_string(getpid());
  const std::string tag = "0123456789abcdef";  // a copy that has ended
  const std::string busy = "fedcba9876543210";  // a copy at work, which holds its lock
  const std::string mine = fs::path(ThumbnailPath(3)).filename().string();
  for (const char* folder : { "Saves", "NVRAM", "Screenshots" })
    fs::create_directories(dir.Path() / folder);
  const struct
  {
    std::string path;
    bool kept;
  } files[] = {
    { "Saves/scud.zst1.tmp-" + ended + "-0", false },
    { "Saves/scud.st12.tmp-" + ended + "-0", false },
    { "Saves/.vktmp-" + tag + ".st", false },
    { "Saves/.vktmp-" + tag + ".st.tmp-" + ended + "-2", false },
    { "Saves/.vkthumb-" + tag + "-3.png", false },
    { "Saves/.vkthumb-" + tag + "-4294967295.png", false },
    { "Saves/.vkthumb-" + tag + "-3.png.tmp-" + ended + "-0", false },
    { "Saves/.vkstage-" + tag + ".lock", false },
    { "NVRAM/scud.nv.tmp-" + ended + "-1", false },
    { "Screenshots/Screenshot_2026-01-05_(07-08-09).png.tmp-" + ended + "-0", false },
    { "Screenshots/Screenshot_2026-01-05_(07-08-09)_2.png.tmp-" + ended + "-0", false },
    { "Saves/" + mine, true },
    { "Saves/.vkthumb-" + busy + "-1.png", true },
    { "NVRAM/scud.nv.tmp-" + own + "-4", true },
    { "Saves/scud.zst1.tmp", true },
    { "Saves/scud.zst1", true },
    { "Saves/notes.tmp-" + ended + "-0", true },
    { "Saves/letter.txt.tmp-1-1", true },
    { "NVRAM/notes.tmp-" + ended + "-0", true },
    { "NVRAM/letter.txt.tmp-1-1", true },
    { "Screenshots/notes.tmp-" + ended + "-0", true },
    { "Screenshots/letter.txt.tmp-1-1", true },
    { "Screenshots/Screenshot_2026-01-05_(07-08-09)_1.png.tmp-" + ended + "-0", true },
    { "Screenshots/Screenshot_2026-1-05_(07-08-09).png.tmp-" + ended + "-0", true },
    { "Saves/scud.zst100.tmp-" + ended + "-0", true },
    { "Saves/scud.st01.tmp-" + ended + "-0", true },
    { "Saves/.zst1.tmp-" + ended + "-0", true },
    { "Saves/.vkstmp-" + ended + ".st", true },
    { "Saves/.vktmp-" + tag + "-1.st", true },
    { "Saves/.vktmp-0123456789ABCDEF.st", true },
    { "Saves/.vktmp-0123456789abcde.st", true },
    { "Saves/.vkthumb-" + tag + "-03.png", true },
    { "Saves/.vkthumb-" + tag + "-.png", true },
    { "Saves/.vkthumb-" + tag + ".png", true },
    { "Saves/.vkthumb-" + tag + "-3.png.part", true },
    { "Saves/.vkthumb-" + tag + "-4294967296.png", true },
    { "Saves/.vkstage-" + tag + ".lock2", true },
  };
  for (const auto& file : files)
    ASSERT_TRUE(std::ofstream(dir.File(file.path)) << "x") << file.path;
  int error = 0;
  const int held = Temporaries::CreateLockedFile(Saves() + ".vkstage-" + busy + ".lock", error);
  ASSERT_GE(held, 0) << std::strerror(error);
  // What is not a file stays, whatever its name: an empty folder and a full one.
  const std::string emptyFolder = "Saves/.vktmp-" + tag + ".st";
  const std::string fullFolder = "Saves/.vkthumb-" + tag + "-3.png";
  for (const std::string& folder : { emptyFolder, fullFolder })
  {
    fs::remove(dir.File(folder));
    fs::create_directories(dir.Path() / folder);
  }
  WriteWholeFile(dir.File(fullFolder + "/mine.txt"), "the player's");

  RemoveLeftoversOfEndedSessions();
  for (const auto& file : files)
  {
    if (file.path == emptyFolder || file.path == fullFolder)
      continue;
    EXPECT_EQ(file.kept, fs::exists(dir.File(file.path))) << file.path;
    EXPECT_EQ(file.kept, !log->HasInfo("Removed '" + dir.File(file.path) + "', left behind by a run that ended during a write."))
      << file.path;
  }
  EXPECT_TRUE(fs::is_directory(dir.Path() / emptyFolder));
  EXPECT_EQ("the player's", ReadWholeFile(dir.File(fullFolder + "/mine.txt")));
  Temporaries::ReleaseLockFile(Saves() + ".vkstage-" + busy + ".lock", held);
}

// A second copy of the program in a container or a sandbox sees no process of this one:
// its start leaves this process's staging files and the temporary file it is writing.
TEST_F(SaveStatesTest, AStartInAnotherPidNamespaceLeavesARunningCopysFiles)
{
  const CStagingHold hold;
  const std::string staging = LoadStagingPath();
  const std::string thumbnail = ThumbnailPath(7);
  WriteWholeFile(staging, "staged");
  WriteWholeFile(thumbnail, "png");
  CWholeFileWriter writer;
  const std::string nvram = (dir.Path() / "NVRAM" / "scud.nv").string();
  fs::create_directories(dir.Path() / "NVRAM");
  ASSERT_TRUE(writer.Open(nvram)) << writer.Error();
  ASSERT_TRUE(writer.Write("nvram", 5));
  ASSERT_EQ(0, std::fflush(writer.Stream()));

  const EOtherNamespaceRun run = RunInOtherPidNamespace([] {
    RemoveLeftoversOfEndedSessions();
    return true;
  });
  if (run == EOtherNamespaceRun::Unavailable)
    GTEST_SKIP() << "this machine gives no pid namespace";
  ASSERT_EQ(EOtherNamespaceRun::Succeeded, run);
  EXPECT_EQ("staged", ReadWholeFile(staging));
  EXPECT_EQ("png", ReadWholeFile(thumbnail));
  EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
  EXPECT_TRUE(writer.Commit()) << writer.Error();
  EXPECT_EQ("nvram", ReadWholeFile(nvram));
}

TEST_F(SaveStatesTest, NextSaveSlotTakesTheNextFreeSlotAndWraps)
{
  Touch("scud.st1");
  Touch("scud.zst2");
  Touch("scud.st5");
  EXPECT_EQ(NextSaveSlot(board.game, 1), 3u);
  EXPECT_EQ(NextSaveSlot(board.game, 5), 6u);
  EXPECT_EQ(NextSaveSlot(board.game, 40), 3u);  // beyond the list: from the start
  EXPECT_EQ(FindHighestUsedSlot(board.game), 5u);
  for (int slot = 1; slot <= 16; ++slot)
    Touch("scud.st" + std::to_string(slot));
  EXPECT_EQ(NextSaveSlot(board.game, 16), 1u);
  EXPECT_EQ(NextSaveSlot(board.game, 7), 8u);
  EXPECT_EQ(FindHighestUsedSlot(board.game), 16u);
  CFakeEmulator other("daytona2");
  EXPECT_EQ(FindHighestUsedSlot(other.game), 0u);
}

TEST_F(SaveStatesTest, WithoutTheLibraryASaveIsAPlainFileThatLoadsBack)
{
  CurrentSaveSlot() = 4;
  board.state = 0x12345678;
  WriteSaveStateSlot(&board);
  const std::string plain = Saves() + "scud.st4";
  ASSERT_TRUE(fs::exists(plain));
  EXPECT_TRUE(log->HasInfo("Saved state to '" + plain + "'."));
  EXPECT_FALSE(PendingHostCoreSave().pending);

  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(plain), 0);
  ASSERT_EQ(file.SeekBlock("Lumenforge Save State"), 0);
  uint32_t version = 0;
  char name[5] = {};
  EXPECT_EQ(file.ReadBytes(&version, 4), 4u);
  EXPECT_EQ(file.ReadBytes(name, 5), 5u);
  EXPECT_EQ(version, 6u);
  EXPECT_STREQ(name, "scud");
  file.CloseFile();

  board.state = 0;
  LoadStateSlot(&board, "");
  EXPECT_EQ(board.state, 0x12345678u);
  EXPECT_TRUE(log->Logged("Loaded state from '" + plain + "' (PPC PC="));
}

TEST_F(SaveStatesTest, WithTheLibraryASaveWaitsForItsThumbnailThenBecomesAContainer)
{
  SetHostCoreSource(&RealHostCore);
  ASSERT_TRUE(RealHostCore().Ok());
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  CurrentSaveSlot() = 3;
  board.state = 77;
  board.payload.assign(1000, 0xAB);
  WriteSaveStateSlot(&board);
  ASSERT_TRUE(PendingHostCoreSave().pending);
  EXPECT_EQ(g_thumbnailWidth, 480u);
  EXPECT_EQ(g_thumbnailHeight, 360u);
  EXPECT_EQ(g_thumbnailPath, PendingHostCoreSave().thumbnailPath);
  EXPECT_FALSE(fs::exists(Saves() + "scud.zst3"));

  for (int pass = 0; pass < 5; ++pass)
    FinishPendingSave();
  ASSERT_TRUE(PendingHostCoreSave().pending);
  const std::string png = "\x89PNG\r\n\x1a\nthumbnail";
  WriteWholeFile(g_thumbnailPath, png);
  FinishPendingSave();
  EXPECT_FALSE(PendingHostCoreSave().pending);
  EXPECT_FALSE(fs::exists(g_thumbnailPath));
  ASSERT_TRUE(fs::exists(Saves() + "scud.zst3"));
  EXPECT_TRUE(log->Logged("Saved state to '" + Saves() + "scud.zst3' (zstd container, "));
  EXPECT_TRUE(log->Logged(", thumbnail " + std::to_string(png.size()) + " bytes)."));

  auto loaded = Bridge::LoadVkState(*RealHostCore(), Saves() + "scud.zst3");
  ASSERT_TRUE(loaded.Ok());
  EXPECT_STREQ(loaded->Meta.game, "scud");
  EXPECT_STREQ(loaded->Meta.title, "scud.zst3");
  EXPECT_STREQ(loaded->Meta.version, "0.9.9.8");

  board.state = 0;
  LoadStateSlot(&board, "");
  EXPECT_EQ(board.state, 77u);
  EXPECT_FALSE(fs::exists(LoadStagingPath()));
  EXPECT_EQ(SavesEntries(), std::vector<std::string> { "scud.zst3" });
}

TEST_F(SaveStatesTest, AThumbnailThatNeverComesDelaysTheContainerThirtyPasses)
{
  SetHostCoreSource(&RealHostCore);
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  WriteSaveStateSlot(&board);  // the first pass is inside the save
  for (int pass = 2; pass < 30; ++pass)
    FinishPendingSave();
  EXPECT_TRUE(PendingHostCoreSave().pending);
  FinishPendingSave();
  EXPECT_FALSE(PendingHostCoreSave().pending);
  EXPECT_TRUE(log->Logged("thumbnail 0 bytes)."));
}

TEST_F(SaveStatesTest, ALoadFinishesThePendingSaveFirst)
{
  SetHostCoreSource(&RealHostCore);
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  board.state = 5;
  WriteSaveStateSlot(&board);
  board.state = 9;
  LoadStateSlot(&board, "");
  EXPECT_EQ(board.state, 5u);
  EXPECT_FALSE(PendingHostCoreSave().pending);
}

TEST_F(SaveStatesTest, FlushingAPendingSaveWritesItAtOnce)
{
  SetHostCoreSource(&RealHostCore);
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  WriteSaveStateSlot(&board);
  ASSERT_TRUE(PendingHostCoreSave().pending);
  FlushPendingSave();
  EXPECT_FALSE(PendingHostCoreSave().pending);
  EXPECT_TRUE(fs::exists(Saves() + "scud.zst1"));
  EXPECT_FALSE(fs::exists(g_thumbnailPath));
}

TEST_F(SaveStatesTest, AnEmptySlotLoadsTheNewestUsedSlot)
{
  board.state = 2;
  CurrentSaveSlot() = 2;
  WriteSaveStateSlot(&board);
  board.state = 9;
  CurrentSaveSlot() = 9;
  WriteSaveStateSlot(&board);
  board.state = 0;
  CurrentSaveSlot() = 4;
  testing::internal::CaptureStdout();
  LoadStateSlot(&board, "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(log->HasInfo("Save slot 4 is empty; loading the newest save in slot 9."));
  EXPECT_NE(out.find("Save slot: 9\n"), std::string::npos);
  EXPECT_EQ(board.state, 9u);
  EXPECT_EQ(CurrentSaveSlot(), 9u);
}

TEST_F(SaveStatesTest, NoSaveAtAllLoadsNothing)
{
  CurrentSaveSlot() = 4;
  LoadStateSlot(&board, "");
  EXPECT_TRUE(log->HasError("No save state in slot 4 for 'scud'."));
  EXPECT_EQ(board.loads, 0);
}

TEST_F(SaveStatesTest, AContainerWinsOverThePlainFileOfItsSlot)
{
  board.state = 1;
  WriteSaveStateSlot(&board);  // plain scud.st1
  SetHostCoreSource(&RealHostCore);
  board.state = 2;
  WriteSaveStateSlot(&board);  // no presenter: the container is written at once
  ASSERT_TRUE(fs::exists(Saves() + "scud.zst1"));
  board.state = 0;
  LoadStateSlot(&board, "");
  EXPECT_EQ(board.state, 2u);
  const auto slots = ListOverlaySaveSlots(&board);
  ASSERT_EQ(slots.size(), 16u);
  EXPECT_EQ(slots[0].path, fs::path(Saves() + "scud.zst1"));
  EXPECT_TRUE(slots[0].exists);
  EXPECT_TRUE(slots[0].isCurrent);
  EXPECT_GT(slots[0].lastWriteTime, 0);
  EXPECT_LT(slots[0].ageSeconds, 60.0);
  EXPECT_FALSE(slots[1].exists);
  EXPECT_EQ(slots[1].path, fs::path(Saves() + "scud.st2"));
  EXPECT_EQ(slots[1].lastWriteTime, 0);
  EXPECT_EQ(slots[15].slot, 16u);
}

TEST_F(SaveStatesTest, WithoutTheLibraryAContainerCannotBeLoadedAndThePlainFileIsRead)
{
  SetHostCoreSource(&RealHostCore);
  board.state = 2;
  WriteSaveStateSlot(&board);
  SetHostCoreSource(&NoHostCore);
  board.state = 0;
  LoadStateSlot(&board, "");
  EXPECT_TRUE(log->HasError("HostCore: The host core module was not loaded."));
  EXPECT_TRUE(log->HasError("Unable to load state from '" + Saves() + "scud.st1'."));
  EXPECT_EQ(board.state, 0u);
}

TEST_F(SaveStatesTest, KeepStateTempLeavesTheStagingFileWithTheStateBytes)
{
  SetHostCoreSource(&RealHostCore);
  board.state = 31;
  WriteSaveStateSlot(&board);
  setenv("TSLR_KEEP_STATE_TEMP", "1", 1);
  LoadStateSlot(&board, Saves() + "scud.zst1");
  ASSERT_TRUE(fs::exists(LoadStagingPath()));
  auto loaded = Bridge::LoadVkState(*RealHostCore(), Saves() + "scud.zst1");
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(ReadWholeFileBytes(LoadStagingPath()), loaded->State);
}

TEST_F(SaveStatesTest, AFailingContainerWriteFallsBackToThePlainFile)
{
  SetHostCoreSource(&RealHostCore);
  fs::create_directory(Saves() + "scud.zst1");  // the container cannot replace a folder
  board.state = 44;
  WriteSaveStateSlot(&board);
  // The library's reason is a sentence of its own: its full stop is not doubled.
  const std::string container = Saves() + "scud.zst1";
  EXPECT_EQ(log->errors, std::vector<std::string>{ "Unable to write '" + container + "': Cannot replace '" + container +
                                                   "': Is a directory. Falling back to a plain .st file." });
  EXPECT_TRUE(log->HasInfo("Saved state to '" + Saves() + "scud.st1' (plain block file)."));
  board.state = 0;
  EXPECT_TRUE(ReadStateFile(&board, Saves() + "scud.st1"));
  EXPECT_EQ(board.state, 44u);
}

TEST_F(SaveStatesTest, BadStateFilesAreReportedAndLeaveTheBoardAsItWas)
{
  board.state = 8;
  WriteSaveStateSlot(&board);
  const std::string good = ReadWholeFile(Saves() + "scud.st1");

  // Another game's state.
  CFakeEmulator other("daytona2");
  other.state = 3;
  EXPECT_FALSE(ReadStateFile(&other, Saves() + "scud.st1"));
  EXPECT_TRUE(log->HasError("'" + Saves() + "scud.st1' was saved from 'scud' and cannot be loaded into 'daytona2'."));
  EXPECT_EQ(other.loads, 0);

  // Version 5.
  std::string old = good;
  const size_t header = old.find("Lumenforge Version 0.3a-WIP") + std::string("Lumenforge Version 0.3a-WIP").size() + 1;
  old[header] = 5;
  WriteWholeFile(Saves() + "old.st", old);
  EXPECT_FALSE(ReadStateFile(&board, Saves() + "old.st"));
  EXPECT_TRUE(log->HasError("'" + Saves() + "old.st' is incompatible with this version of Lumenforge."));

  // Not a block file, truncated, missing.
  WriteWholeFile(Saves() + "junk.st", "not a save state at all");
  EXPECT_FALSE(ReadStateFile(&board, Saves() + "junk.st"));
  WriteWholeFile(Saves() + "short.st", good.substr(0, 20));
  EXPECT_FALSE(ReadStateFile(&board, Saves() + "short.st"));
  EXPECT_FALSE(ReadStateFile(&board, Saves() + "missing.st"));
  EXPECT_TRUE(log->HasError("Unable to load state from '" + Saves() + "missing.st'."));
  EXPECT_EQ(board.loads, 0);
  EXPECT_EQ(board.state, 8u);

  // A corrupt container is refused by the library.
  SetHostCoreSource(&RealHostCore);
  WriteWholeFile(Saves() + "scud.zst2", "PK\x03\x04 broken");
  CurrentSaveSlot() = 2;
  LoadStateSlot(&board, "");
  EXPECT_TRUE(log->Logged("HostCore: cannot load '" + Saves() + "scud.zst2': "));
  EXPECT_EQ(board.state, 8u);
}

// A container is read through a staging file of this process; what the user is told
// about a save that cannot be loaded names the save itself.
TEST_F(SaveStatesTest, LoadErrorsNameTheSaveTheUserChoseNotItsStagingFile)
{
  SetHostCoreSource(&RealHostCore);
  board.state = 5;
  WriteSaveStateSlot(&board);
  const std::string container = Saves() + "scud.zst1";
  ASSERT_TRUE(fs::exists(container));

  // The line of a load that worked names the save too.
  board.state = 0;
  testing::internal::CaptureStdout();
  LoadStateSlot(&board, container);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(board.state, 5u);
  EXPECT_EQ(out, "Loaded state from '" + container + "'.\n");
  EXPECT_TRUE(log->Logged("Loaded state from '" + container + "' (PPC PC="));

  CFakeEmulator other("daytona2");
  LoadStateSlot(&other, container);
  EXPECT_TRUE(log->HasError("'" + container + "' was saved from 'scud' and cannot be loaded into 'daytona2'."));

  // The same through the other game's slot.
  const std::string slot = Saves() + "daytona2.zst1";
  fs::copy_file(container, slot);
  CurrentSaveSlot() = 1;
  LoadStateSlot(&other, "");
  EXPECT_TRUE(log->HasError("'" + slot + "' was saved from 'scud' and cannot be loaded into 'daytona2'."));
  EXPECT_EQ(log->CountLogged(".vktmp"), 0);
  EXPECT_EQ(other.loads, 0);
  EXPECT_FALSE(fs::exists(LoadStagingPath()));
}

TEST_F(SaveStatesTest, AFailedPlainWriteIsNeverReportedAsSaved)
{
  board.payload.assign(64 * 1024, 1);
  {
    CFileSizeLimit limit(4096);
    WriteSaveStateSlot(&board);
  }
  EXPECT_TRUE(log->HasError("Unable to save state to '" + Saves() + "scud.st1': File too large."));
  EXPECT_FALSE(log->Logged("Saved state"));
  EXPECT_FALSE(fs::exists(Saves() + "scud.st1"));
}

// A full disk or a data folder that cannot take files (here a file stands where the
// folder should be, which stops root too): each failure names the player's file it was to
// become (the container with the library, then the plain file it falls back to) and the
// system's reason, never a staging or stand-in name, and nothing is left behind.
TEST_F(SaveStatesTest, AFailedSaveIsReportedWithItsOwnFilesAndTheReason)
{
  struct Case
  {
    const char* label;
    bool library;
    bool fullDisk;  // else the Saves folder is blocked
    std::string reason;
  };
  const Case cases[] = {
    { "library, full disk", true, true, "File too large" },
    { "library, blocked folder", true, false, "Not a directory" },
    { "plain, full disk", false, true, "File too large" },
    { "plain, blocked folder", false, false, "Not a directory" },
  };
  for (const Case& c : cases)
  {
    CTempDir root;
    SetSessionFoldersRoot(root.Path().string());
    SetHostCoreSource(c.library ? &RealHostCore : &NoHostCore);
    const std::string saves = (root.Path() / "Saves").string() + "/";
    if (!c.fullDisk)
      std::ofstream((root.Path() / "Saves").string()).put('x');
    else
      fs::create_directories(saves);
    log->Clear();
    // Bytes no compression makes small: the container does not fit either.
    board.payload.resize(64 * 1024);
    uint32_t bits = 12345;
    for (uint8_t& byte : board.payload)
      byte = uint8_t((bits = bits * 1103515245u + 12345u) >> 24);
    testing::internal::CaptureStdout();
    {
      std::unique_ptr<CFileSizeLimit> full = c.fullDisk ? std::make_unique<CFileSizeLimit>(4096) : nullptr;
      WriteSaveStateSlot(&board);
      FlushPendingSave();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string container = saves + "scud.zst1", plain = saves + "scud.st1";
    if (c.library && c.fullDisk)
    {
      ASSERT_EQ(log->errors.size(), 2u) << c.label << ": " << ::testing::PrintToString(log->errors);
      EXPECT_EQ(log->errors[0].rfind("Unable to write '" + container + "': ", 0), 0u) << log->errors[0];
      EXPECT_NE(log->errors[0].find(c.reason), std::string::npos) << log->errors[0];
      EXPECT_EQ(log->errors[1], "Unable to save state to '" + plain + "' either: " + c.reason + ".");
    }
    else
    {
      EXPECT_EQ(log->errors, std::vector<std::string>{ "Unable to save state to '" + (c.library ? container : plain) +
                                                       "': " + c.reason + "." })
        << c.label;
    }
    // Every file a line names in the Saves folder is one of the player's two: no staging
    // file, thumbnail or temporary name (the lines may name other files, such as the
    // library's, wherever the checkout is).
    for (const std::string& line : log->lines)
      for (size_t at = line.find(saves); at != std::string::npos; at = line.find(saves, at + 1))
      {
        const size_t name = at + saves.size();
        const std::string named = line.substr(name, line.find('\'', name) - name);
        EXPECT_TRUE(named == "scud.zst1" || named == "scud.st1") << c.label << ": a staging file named: " << line;
      }
    EXPECT_EQ(out.find("Saved state"), std::string::npos) << c.label;
    if (c.fullDisk)
    {
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(saves))
        left.push_back(entry.path().filename().string());
      EXPECT_TRUE(left.empty()) << c.label << ": " << ::testing::PrintToString(left);
    }
  }
  SetSessionFoldersRoot(dir.Path().string());
}

// A data folder on a read-only medium, its folders not made yet (a first save) or there:
// each failure names the file the player's save, NVRAM or picture was to become and the
// reason of the step that failed (the folder that could not be made, the file that could
// not be written), never the missing folder the failed step left behind.
TEST_F(SaveStatesTest, AReadOnlyDataFolderIsReportedWithTheFileAndTheReasonOfTheFailedStep)
{
  for (const bool foldersThere : { false, true })
  {
    SCOPED_TRACE(foldersThere ? "folders there" : "folders missing");
    CTempDir root;
    if (foldersThere)
      for (const char* folder : { "Saves", "NVRAM", "Screenshots" })
        fs::create_directories(root.Path() / folder);
    const std::optional<std::string> text = InReadOnlyFolder(root.Path(), [&] {
      SetSessionFoldersRoot(root.Path().string());
      SetSessionCaptureHooks({ nullptr, &RecordScreenshot });
      board.payload.assign(4096, 7);
      for (const bool library : { true, false })
      {
        SetHostCoreSource(library ? &RealHostCore : &NoHostCore);
        WriteSaveStateSlot(&board);
        FlushPendingSave();
      }
      WriteNvramFile(&board);
      testing::internal::CaptureStdout();
      TakeScreenshot();
      testing::internal::GetCapturedStdout();
      std::string lines;
      for (const std::string& line : log->errors)
        lines += line + "\n";
      return lines + "asked for " + g_screenshotPath;
    });
    if (!text)
      GTEST_SKIP() << "this machine allows no mount namespace to make a folder read-only in";
    const std::string base = root.Path().string() + "/";
    // With the folders there, the container's own write fails, and then its plain stand-in.
    std::string expected = foldersThere ? "Unable to write '" + base + "Saves/scud.zst1': Cannot create '" + base +
                                            "Saves/scud.zst1': Read-only file system. Falling back to a plain .st file.\n"
                                            "Unable to save state to '" + base + "Saves/scud.st1' either: Read-only file system.\n"
                                        : "Unable to save state to '" + base + "Saves/scud.zst1': Read-only file system.\n";
    expected += "Unable to save state to '" + base + "Saves/scud.st1': Read-only file system.\n"
                "Unable to save NVRAM to '" + base + "NVRAM/scud.nv': Read-only file system.\n";
    if (foldersThere)
    {
      // The picture is the presenter's to write; it reports the write's own reason.
      EXPECT_EQ(text->rfind(expected + "asked for " + base + "Screenshots/Screenshot_", 0), 0u) << *text;
    }
    else
    {
      expected += "Screenshot not created: " + base + "Screenshots/Screenshot_";
      EXPECT_EQ(text->rfind(expected, 0), 0u) << *text;
      EXPECT_NE(text->find(".png: Read-only file system\nasked for ", expected.size()), std::string::npos) << *text;
      EXPECT_EQ(text->substr(text->size() - std::string("asked for ").size()), "asked for ") << *text;
    }
  }
  SetSessionFoldersRoot(dir.Path().string());
}

// The library's container cannot be written (a folder stands at its name) and neither can
// the plain file (the disk is full by then): each error names its own file, not a
// temporary one, with the reason.
TEST_F(SaveStatesTest, AFailedContainerAndPlainWriteNameTheirOwnFiles)
{
  SetHostCoreSource(&RealHostCore);
  SetSessionCaptureHooks({ &RecordThumbnailRequest, nullptr });
  board.payload.assign(64 * 1024, 5);
  WriteSaveStateSlot(&board);  // staged; pending until its thumbnail or a flush
  ASSERT_TRUE(PendingHostCoreSave().pending);
  fs::create_directory(Saves() + "scud.zst1");
  {
    CFileSizeLimit full(4096);
    FlushPendingSave();
  }
  ASSERT_EQ(log->errors.size(), 2u) << ::testing::PrintToString(log->errors);
  EXPECT_EQ(log->errors[0].rfind("Unable to write '" + Saves() + "scud.zst1': ", 0), 0u) << log->errors[0];
  EXPECT_EQ(log->errors[1], "Unable to save state to '" + Saves() + "scud.st1' either: File too large.");
  EXPECT_EQ(log->CountLogged(".tmp"), 0);
  EXPECT_FALSE(fs::exists(Saves() + "scud.st1"));
}

TEST_F(SaveStatesTest, NvramIsWrittenAndReadBack)
{
  board.nvram = 0xCAFE;
  ASSERT_TRUE(WriteNvramFile(&board));
  const std::string path = (dir.Path() / "NVRAM" / "scud.nv").string();
  EXPECT_TRUE(log->HasInfo("Saved NVRAM to '" + path + "'."));
  board.nvram = 0;
  EXPECT_TRUE(ReadNvramFile(&board));
  EXPECT_EQ(board.nvram, 0xCAFEu);
  EXPECT_TRUE(log->HasInfo("Loaded NVRAM from '" + path + "'."));

  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(path), 0);
  ASSERT_EQ(file.SeekBlock("Lumenforge NVRAM State"), 0);
  uint32_t version = 1;
  EXPECT_EQ(file.ReadBytes(&version, 4), 4u);
  EXPECT_EQ(version, 0u);
}

TEST_F(SaveStatesTest, MissingNvramIsSilentAndBadNvramIsReported)
{
  log->Clear();
  EXPECT_FALSE(ReadNvramFile(&board));
  EXPECT_TRUE(log->lines.empty());
  const std::string path = (dir.Path() / "NVRAM" / "scud.nv").string();
  WriteWholeFile(path, "garbage");
  EXPECT_FALSE(ReadNvramFile(&board));
  EXPECT_TRUE(log->HasError("'" + path + "' does not appear to be a valid NVRAM file."));
}

TEST_F(SaveStatesTest, AFailedNvramWriteIsReported)
{
  board.nvram = 1;
  ASSERT_TRUE(WriteNvramFile(&board));
  board.nvram = 2;
  {
    CFileSizeLimit limit(16);
    EXPECT_FALSE(WriteNvramFile(&board));
  }
  const std::string path = (dir.Path() / "NVRAM" / "scud.nv").string();
  EXPECT_EQ(log->errors, std::vector<std::string>{ "Unable to save NVRAM to '" + path + "': File too large." });
  EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());
  board.nvram = 0;
  EXPECT_TRUE(ReadNvramFile(&board));
  EXPECT_EQ(board.nvram, 1u);  // the older file stays
}

// Whatever the cause, the NVRAM error gives the system's reason instead of a guess.
TEST_F(SaveStatesTest, AnNvramFolderThatCannotTakeFilesIsReportedWithTheReason)
{
  CTempDir root;
  std::ofstream((root.Path() / "NVRAM").string()).put('x');
  SetSessionFoldersRoot(root.Path().string());
  EXPECT_FALSE(WriteNvramFile(&board));
  SetSessionFoldersRoot(dir.Path().string());
  EXPECT_EQ(log->errors,
    std::vector<std::string>{ "Unable to save NVRAM to '" + (root.Path() / "NVRAM" / "scud.nv").string() +
                              "': Not a directory." });
}

// The request says nothing yet: the line naming the file comes from the writer once the
// file exists, and a screenshot that cannot be taken or written is never called created.
TEST_F(SaveStatesTest, AScreenshotAsksThePresenterForANamedPictureAndIsAnnouncedOnlyWhenWritten)
{
  SetSessionCaptureHooks({ nullptr, &RecordScreenshot });
  testing::internal::CaptureStdout();
  TakeScreenshot();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(g_screenshotPath.empty());
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_screenshotPath.rfind((dir.Path() / "Screenshots" / "Screenshot_").string(), 0), 0u);

  testing::internal::CaptureStdout();
  ReportScreenshot("/shots/a_2.png", true);
  ReportScreenshot("/shots/b.png", false);
  ReportScreenshot("/shots/c.png", false, "No space left on device");
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Screenshot created: /shots/a_2.png\nScreenshot not created: /shots/b.png\n"
                 "Screenshot not created: /shots/c.png: No space left on device\n");
  EXPECT_TRUE(log->HasError("Screenshot not created: /shots/b.png"));
  EXPECT_TRUE(log->HasError("Screenshot not created: /shots/c.png: No space left on device"));

  // Without a game presenter there is nothing to take the picture.
  SetSessionCaptureHooks({});
  testing::internal::CaptureStdout();
  TakeScreenshot();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Screenshot not created: ", 0), 0u) << out;
}
