// What a save of the settings file does when it cannot be made: another copy holding the
// file's lock past the wait, a quit while waiting, a folder that takes no writes (also behind
// a linked settings file). The save returns, leaves the file as it was, and says which file
// and why, in its result and on the terminal.

#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Support/Files.h"
#include "Support/FolderLockHolder.h"
#include "Support/LogCapture.h"
#include "Support/ReadOnlyFolder.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using Util::Config::IniLockWait;
using Util::Config::IniSaveResult;
using Util::Config::Node;
using EOutcome = Util::Config::IniSaveResult::EOutcome;

namespace
{
  Node Settings(int value)
  {
    Node root("Global");
    root.StoreAt("Volume", value);
    root.StoreAt("scud/WideScreen", value);
    return root;
  }

  // Each way the program saves the settings file, with a lock wait of its own.
  struct SaveEntry
  {
    const char* name;
    std::function<IniSaveResult(const std::string& path, const IniLockWait& wait)> save;
  };

  std::vector<SaveEntry> SaveEntries()
  {
    return {
      { "SaveIniChanges",
        [](const std::string& path, const IniLockWait& wait) {
          return Util::Config::SaveIniChanges(path, Settings(2), "Updated from GUI.", wait);
        } },
      { "ReplaceIniFile",
        [](const std::string& path, const IniLockWait& wait) {
          return Util::Config::ReplaceIniFile(path, Settings(2), "Updated from GUI.", wait);
        } },
      { "EditIniFile",
        [](const std::string& path, const IniLockWait& wait) {
          return Util::Config::EditIniFile(path, { { "Volume", "2" } }, "", wait);
        } },
      { "SaveIniFile",
        [](const std::string& path, const IniLockWait& wait) {
          return Util::Config::SaveIniFile(path, Settings(2), MakeIniHeader("Updated from GUI."), wait);
        } },
    };
  }

  const char* OutcomeName(EOutcome outcome)
  {
    switch (outcome)
    {
    case EOutcome::Saved: return "saved";
    case EOutcome::Failed: return "failed";
    case EOutcome::Busy: return "busy";
    case EOutcome::GaveUp: return "gave up";
    }
    return "?";
  }

  class IniFileSaveTest : public ::testing::Test
  {
  protected:
    void SetUp() override { WriteWholeFile(path, kOriginal); }

    const std::string kOriginal = "[ Global ]\r\nVolume = 1\r\n";
    CTempDir dir;
    std::string path = dir.File("Kestrel.ini");
  };
}

// A copy stopped while it holds the lock (Ctrl+Z, a debugger, a hung network folder) keeps
// no save waiting past its limit: each save comes back unsaved, says so, and leaves the file.
TEST_F(IniFileSaveTest, ASaveGivesUpAfterItsWaitWhileAnotherCopyHoldsTheFile)
{
  const CFolderLockHolder holder(dir.Path());
  ASSERT_TRUE(holder.Holding());
  for (const SaveEntry& entry : SaveEntries())
  {
    SCOPED_TRACE(entry.name);
    IniLockWait wait;
    wait.limit = std::chrono::milliseconds(30);
    CLogCapture log;
    testing::internal::CaptureStdout();
    const IniSaveResult result = entry.save(path, wait);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(result);
    EXPECT_STREQ(OutcomeName(result.outcome), "busy");
    EXPECT_EQ(result.file, path);
    EXPECT_EQ(log->errors, std::vector<std::string>{ "Another copy of Kestrel is using the settings file '" + path +
                                                     "'. Configuration will not be saved." });
    EXPECT_EQ(ReadWholeFile(path), kOriginal);
  }
}

// A quit (a termination signal) while waiting ends the wait at the next look, however long
// the wait's limit; a quit asked before the save tries the lock once and waits no more.
TEST_F(IniFileSaveTest, AQuitWhileWaitingGivesUpAtOnce)
{
  const CFolderLockHolder holder(dir.Path());
  ASSERT_TRUE(holder.Holding());
  struct Case
  {
    const char* name;
    int quitAtLook;  // the look at which the quit has come (1 = before the save)
  };
  const Case cases[] = { { "quit before the save", 1 }, { "quit while waiting", 3 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    int looks = 0;
    IniLockWait wait;
    wait.limit = kEventWait;
    wait.giveUp = [&] { return ++looks >= c.quitAtLook; };
    CLogCapture log;
    const IniSaveResult result = Util::Config::SaveIniChanges(path, Settings(2), "Updated from GUI.", wait);
    EXPECT_STREQ(OutcomeName(result.outcome), "gave up");
    EXPECT_EQ(looks, c.quitAtLook);
    EXPECT_EQ(result.file, path);
    EXPECT_EQ(log->errors, std::vector<std::string>{ "Quitting while another copy of Kestrel is using the settings file '" +
                                                     path + "'. Configuration will not be saved." });
    EXPECT_EQ(ReadWholeFile(path), kOriginal);
  }
}

// Copies take turns: a lock let go while a save waits is taken, and the save is made.
TEST_F(IniFileSaveTest, ALockLetGoWhileWaitingIsTaken)
{
  CFolderLockHolder holder(dir.Path());
  ASSERT_TRUE(holder.Holding());
  IniLockWait wait;
  wait.limit = kEventWait;
  int looks = 0;
  wait.giveUp = [&] {
    if (++looks == 1)
      holder.Release();
    return false;
  };
  CLogCapture log;
  testing::internal::CaptureStdout();
  const IniSaveResult result = Util::Config::EditIniFile(path, { { "Volume", "2" } }, "", wait);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(OutcomeName(result.outcome), "saved");
  EXPECT_GE(looks, 1);
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(ReadWholeFile(path), "[ Global ]\r\nVolume = 2\r\n");
}

// A folder that takes no writes (a read-only medium; a full disk fails the same way with its
// own reason): the result and the terminal line name the file that would have been written
// (the file a linked settings file names, not the link) and the system's reason, and no
// success is printed.
TEST(IniFileSaveFailure, AFolderThatTakesNoWritesIsToldWithTheRealFileAndTheReason)
{
  CTempDir dir;
  const std::filesystem::path readOnly = dir.Path() / "read-only";
  const std::filesystem::path links = dir.Path() / "links";
  std::filesystem::create_directories(readOnly);
  std::filesystem::create_directories(links);
  const std::string real = (readOnly / "Kestrel.ini").string();
  WriteWholeFile(real, "[ Global ]\r\nVolume = 1\r\n");
  const std::string link = (links / "Kestrel.ini").string();
  std::filesystem::create_symlink(real, link);
  const std::string shown = std::filesystem::weakly_canonical(real).string();

  const std::optional<std::string> text = InReadOnlyFolder(readOnly, [&] {
    std::ostringstream out;
    for (const std::string& path : { real, link })
      for (const SaveEntry& entry : SaveEntries())
      {
        CLogCapture log;
        testing::internal::CaptureStdout();
        const IniSaveResult result = entry.save(path, IniLockWait());
        const std::string printed = testing::internal::GetCapturedStdout();
        out << entry.name << (path == link ? " through the link" : "") << ": " << OutcomeName(result.outcome)
            << " | " << result.file << " | " << result.reason << " | printed '" << printed << "'";
        for (const std::string& line : log->errors)
          out << " | " << line;
        out << "\n";
      }
    return out.str();
  });
  if (!text)
    GTEST_SKIP() << "this machine cannot make a folder read-only";
  std::ostringstream expected;
  for (const std::string& path : { real, link })
    for (const SaveEntry& entry : SaveEntries())
      expected << entry.name << (path == link ? " through the link" : "") << ": failed | " << shown
               << " | Read-only file system | printed '' | Unable to write to '" << shown
               << "': Read-only file system. Configuration will not be saved.\n";
  EXPECT_EQ(*text, expected.str());
  EXPECT_EQ(ReadWholeFile(real), "[ Global ]\r\nVolume = 1\r\n");
}
