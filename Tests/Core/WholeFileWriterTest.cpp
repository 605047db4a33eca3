// The one whole-file writer under the block file and the in-memory writes: two processes
// writing one file at once, the folder sync after the rename, and temporary files left by
// writers that were killed half-way.

#include "Core/AtomicFile.h"
#include "Core/BlockFile.h"
#include "Core/LeftoverTemporaries.h"
#include "Core/WholeFileWriter.h"
#include "Support/Files.h"
#include "Support/PidNamespace.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"
#include "Temporaries/TemporaryNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Temporaries::ParseTemporaryFileName;
using Temporaries::TemporaryFileName;
using Temporaries::TemporaryName;

namespace
{
  // Several blocks, each patched as it grows, as an NVRAM file is written.
  bool WriteBlocks(const std::string& path, int writer)
  {
    CNamedBlockFile file;
    if (file.OpenForWriting(path, "Kestrel Save State", "writer " + std::to_string(writer)) != 0)
      return false;
    for (int block = 0; block < 4; block++)
    {
      file.StartBlock("Block " + std::to_string(block), "");
      const std::string bytes(16 * 1024, char('a' + writer));
      for (int piece = 0; piece < 4; piece++)
        file.WriteBytes(bytes.data(), uint32_t(bytes.size()));
    }
    return file.CloseFile() == 0;
  }

  bool WriteInOnePiece(const std::string& path, int writer)
  {
    return ReplaceFileAtomically(path, std::string(256 * 1024 + writer, char('a' + writer)));
  }

  struct WriterCase
  {
    const char* label;
    bool (*write)(const std::string& path, int writer);
  };
  const WriterCase kWriters[] = {
    { "block file", WriteBlocks },
    { "whole file in memory", WriteInOnePiece },
  };

  // The files the program writes in a folder the tests sweep: NVRAM files and a few others.
  bool IsSweptTarget(std::string_view name)
  {
    return (name.size() > 3 && name.ends_with(".nv")) || name == "Kestrel.ini" || name == "scud.zst1" || name == "x.tmp-5-6";
  }

  std::vector<std::pair<EWholeFileStep, std::string>> s_steps;
  void Record(EWholeFileStep step, const std::string& path) { s_steps.emplace_back(step, path); }
}

TEST(WholeFileWriterTest, TwoWritersOfOneFileLeaveOneWholeFileAndBothSucceed)
{
  for (const WriterCase& c : kWriters)
  {
    CTempDir dir;
    const std::string path = dir.File("scud.nv");
    std::vector<std::string> whole;
    for (int writer = 0; writer < 2; writer++)
    {
      const std::string reference = dir.File("reference" + std::to_string(writer));
      ASSERT_TRUE(c.write(reference, writer)) << c.label;
      whole.push_back(ReadWholeFile(reference));
    }
    int mixed = 0, failed = 0;
    for (int round = 0; round < 50; round++)
    {
      failed += WriteAtOnce([&](int writer) { return c.write(path, writer); });
      const std::string result = ReadWholeFile(path);
      if (result != whole[0] && result != whole[1])
        mixed++;
    }
    EXPECT_EQ(0, mixed) << c.label << ": rounds that left a file of neither writer";
    EXPECT_EQ(0, failed) << c.label << ": writers told that their write failed";
    EXPECT_EQ(std::vector<std::string>(), TemporaryNamesIn(dir.Path())) << c.label;
  }
}

TEST(WholeFileWriterTest, TheFolderIsSyncedAfterTheRename)
{
  for (const WriterCase& c : kWriters)
  {
    CTempDir dir;
    const std::string path = dir.File("Kestrel.ini");
    s_steps.clear();
    SetWholeFileObserver(Record);
    const bool written = c.write(path, 0);
    SetWholeFileObserver(nullptr);
    ASSERT_TRUE(written) << c.label;
    ASSERT_EQ(3u, s_steps.size()) << c.label;
    EXPECT_EQ(EWholeFileStep::SyncedFile, s_steps[0].first) << c.label;
    EXPECT_NE(path, s_steps[0].second) << c.label << ": the temporary file is synced, not the target";
    EXPECT_EQ(EWholeFileStep::Renamed, s_steps[1].first) << c.label;
    EXPECT_EQ(path, s_steps[1].second) << c.label;
    EXPECT_EQ(EWholeFileStep::SyncedFolder, s_steps[2].first) << c.label;
    EXPECT_TRUE(fs::equivalent(dir.Path(), s_steps[2].second)) << c.label << ": " << s_steps[2].second;
  }
}

// The sweep of the program's own folders at its start: files left by writers of the
// program's files there that were killed go; anything a writer did not name goes nowhere,
// however much it looks the part, and neither does a temporary file of a file the program
// does not write there.
TEST(WholeFileWriterTest, TheSweepTakesOnlyNamesAsWritersWriteThemAndOnlyFiles)
{
  CTempDir dir;
  const std::string ended = std::to_string(EndedProcessId());
  const std::string own = std::to_string(getpid());
  fs::create_directories(dir.Path() / "sub");
  const struct
  {
    std::string name;
    bool kept;
  } files[] = {
    { "sboot.nv.tmp-" + ended + "-0", false },
    { "Kestrel.ini.tmp-" + ended + "-17", false },
    { "scud.zst1.tmp-" + ended + "-4294967295", false },
    { "scud.zst1.tmp-4194304-3", false },
    { "x.tmp-5-6.tmp-" + ended + "-7", false },
    { "sboot.nv.tmp-" + own + "-900", true },  // this process's own
    { "sub/sboot.nv.tmp-" + ended + "-0", true },  // another folder
    { "letter.txt.tmp-" + ended + "-1", true },     // no file the program writes there
    { "notes.tmp-" + ended + "-4", true },
    { "holiday.tmp-20241216-01", true },
    { "notes.tmp-2019-012", true },
    { "notes.tmp-0" + ended + "-0", true },
    { "notes.tmp-" + ended + "-00", true },
    { "notes.tmp-0-0", true },
    { "notes.tmp-4194305-0", true },
    { "notes.tmp-99999999999999999999-0", true },
    { "notes.tmp-" + ended + "-4294967296", true },
    { "notes.tmp-" + ended + "-99999999999999999999", true },
    { "sboot.nv.tmp", true },
    { "notes.tmp-x-0", true },
    { "notes.tmp-" + ended, true },
    { "notes.tmp-" + ended + "-", true },
    { "notes.tmp--0", true },
    { ".tmp-" + ended + "-0", true },
    { "notes.tmp-+" + ended + "-0", true },
    { "notes.tmp-" + ended + "-1-2", true },
    { "notes.tmp-" + ended + "-0x1", true },
    { "notes.tmp-" + ended + "-1 ", true },
  };
  for (const auto& file : files)
    WriteWholeFile(dir.File(file.name), "half");
  // What is not a file is never removed, whatever its name.
  const std::string folder = "folder.nv.tmp-" + ended + "-0";
  fs::create_directories(dir.Path() / folder);
  WriteWholeFile(dir.File("elsewhere.nv"), "the player's");
  const std::string link = "link.nv.tmp-" + ended + "-0";
  fs::create_symlink(dir.File("elsewhere.nv"), dir.Path() / link);

  RemoveLeftoverTemporaries(dir.Path().string(), IsSweptTarget);
  for (const auto& file : files)
    EXPECT_EQ(file.kept, fs::exists(dir.File(file.name))) << file.name;
  EXPECT_TRUE(fs::is_directory(dir.Path() / folder));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / link));
  EXPECT_EQ("the player's", ReadWholeFile(dir.File("elsewhere.nv")));
}

// A folder the player chose ("Save settings as", the current folder of a memory dump) is
// theirs: a write there leaves every other file of it alone.
TEST(WholeFileWriterTest, APlayersFilesNamedLikeTemporariesSurviveAWriteBesideThem)
{
  for (const WriterCase& c : kWriters)
  {
    CTempDir dir;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string names[] = {
      "holiday.tmp-20241216-01",
      "notes.tmp-" + ended + "-12",
      "Kestrel.ini.tmp-" + ended + "-0",
    };
    for (const std::string& name : names)
      WriteWholeFile(dir.File(name), "the player's " + name);
    ASSERT_TRUE(c.write(dir.File("Kestrel.ini"), 0)) << c.label;
    for (const std::string& name : names)
      EXPECT_EQ("the player's " + name, ReadWholeFile(dir.File(name))) << c.label << ": " << name;
  }
}

// A second copy of the program in a container or a sandbox sees no process of this one:
// its start must still leave the temporary file a writer here is filling.
TEST(WholeFileWriterTest, ASweepFromAnotherPidNamespaceLeavesARunningWritersFile)
{
  CTempDir dir;
  const std::string path = dir.File("scud.nv");
  CWholeFileWriter writer;
  ASSERT_TRUE(writer.Open(path)) << writer.Error();
  ASSERT_TRUE(writer.Write("whole", 5)) << writer.Error();
  ASSERT_EQ(0, std::fflush(writer.Stream()));
  const std::string temporary = writer.TemporaryPath();
  const std::string folder = dir.Path().string();

  const EOtherNamespaceRun run = RunInOtherPidNamespace([&] {
    RemoveLeftoverTemporaries(folder, IsSweptTarget);
    return true;
  });
  if (run == EOtherNamespaceRun::Unavailable)
    GTEST_SKIP() << "this machine gives no pid namespace";
  ASSERT_EQ(EOtherNamespaceRun::Succeeded, run);
  EXPECT_TRUE(fs::exists(temporary)) << temporary;
  EXPECT_TRUE(writer.Commit()) << writer.Error();
  EXPECT_EQ("whole", ReadWholeFile(path));

  // A writer killed half-way has let go of its lock: its file goes, from any namespace.
  const pid_t killed = fork();
  if (killed == 0)
  {
    CWholeFileWriter half;
    _exit(half.Open(path) && half.Write("half", 4) && std::fflush(half.Stream()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(killed, waitpid(killed, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(1u, TemporaryNamesIn(dir.Path()).size());
  ASSERT_EQ(EOtherNamespaceRun::Succeeded, RunInOtherPidNamespace([&] {
              RemoveLeftoverTemporaries(folder, IsSweptTarget);
              return true;
            }));
  EXPECT_EQ(std::vector<std::string>(), TemporaryNamesIn(dir.Path()));
  EXPECT_EQ("whole", ReadWholeFile(path));
}

// Another copy sweeping the folder over and over, from a pid namespace of its own, while
// writes go on here: every write succeeds and leaves its whole file.
TEST(WholeFileWriterTest, WritesSucceedWhileAnotherNamespaceSweepsTheFolder)
{
  CTempDir dir;
  const std::string folder = dir.Path().string();
  const std::string path = dir.File("scud.nv");
  int done[2];
  ASSERT_EQ(0, pipe(done));
  const pid_t writer = fork();
  if (writer == 0)
  {
    close(done[0]);
    int failed = 0;
    for (int round = 0; round < 200; round++)
    {
      const std::string bytes(4096 + round, char('a' + round % 26));
      if (!ReplaceFileAtomically(path, bytes) || ReadWholeFile(path) != bytes)
        failed++;
    }
    _exit(failed == 0 ? 0 : 1);
  }
  close(done[1]);
  // The sweep goes on until the writer has ended and its end of the pipe with it.
  const EOtherNamespaceRun run = RunInOtherPidNamespace([&] {
    for (;;)
    {
      RemoveLeftoverTemporaries(folder, IsSweptTarget);
      pollfd end{ done[0], POLLIN, 0 };
      if (poll(&end, 1, 0) > 0)
        return true;
    }
  });
  close(done[0]);
  int status = 0;
  ASSERT_EQ(writer, waitpid(writer, &status, 0));
  if (run == EOtherNamespaceRun::Unavailable)
    GTEST_SKIP() << "this machine gives no pid namespace";
  ASSERT_EQ(EOtherNamespaceRun::Succeeded, run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writes that failed or left a file not their own";
  EXPECT_EQ(std::vector<std::string>(), TemporaryNamesIn(dir.Path()));
}

// The names a writer gives its temporary files, read back: exactly those, nothing else.
TEST(WholeFileWriterTest, TemporaryNamesAreReadExactlyAsWritersWriteThem)
{
  const struct
  {
    const char* name;
    bool accepted;
    long pid;
    uint32_t counter;
    size_t targetLength;
  } names[] = {
    { "scud.nv.tmp-1-0", true, 1, 0, 7 },
    { "scud.nv.tmp-4194304-4294967295", true, 4194304, 4294967295u, 7 },
    { "a.tmp-123-45", true, 123, 45, 1 },
    { "a.tmp-1-2.tmp-3-4", true, 3, 4, 9 },
    { ".vkstmp-77.st.tmp-77-0", true, 77, 0, 13 },
    { "holiday.tmp-20241216-01", false, 0, 0, 0 },
    { "notes.tmp-2019-012", false, 0, 0, 0 },
    { "notes.tmp-0-0", false, 0, 0, 0 },
    { "notes.tmp-01-0", false, 0, 0, 0 },
    { "notes.tmp-1-00", false, 0, 0, 0 },
    { "notes.tmp-4194305-0", false, 0, 0, 0 },
    { "notes.tmp-2147483648-0", false, 0, 0, 0 },
    { "notes.tmp-99999999999999999999-0", false, 0, 0, 0 },
    { "notes.tmp-1-4294967296", false, 0, 0, 0 },
    { "notes.tmp-1-99999999999999999999", false, 0, 0, 0 },
    { ".tmp-1-0", false, 0, 0, 0 },
    { "notes.tmp-1", false, 0, 0, 0 },
    { "notes.tmp-1-", false, 0, 0, 0 },
    { "notes.tmp--1", false, 0, 0, 0 },
    { "notes.tmp-", false, 0, 0, 0 },
    { "notes.tmp", false, 0, 0, 0 },
    { "notes", false, 0, 0, 0 },
    { "", false, 0, 0, 0 },
    { "notes.tmp-x-0", false, 0, 0, 0 },
    { "notes.tmp-1-x", false, 0, 0, 0 },
    { "notes.tmp-+1-0", false, 0, 0, 0 },
    { "notes.tmp--1-0", false, 0, 0, 0 },
    { "notes.tmp- 1-0", false, 0, 0, 0 },
    { "notes.tmp-1-0 ", false, 0, 0, 0 },
    { "notes.tmp-1-2-3", false, 0, 0, 0 },
    { "notes.tmp-1-0x1", false, 0, 0, 0 },
    { "notes.TMP-1-0", false, 0, 0, 0 },
  };
  for (const auto& entry : names)
  {
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(entry.name);
    ASSERT_EQ(entry.accepted, parsed.has_value()) << '"' << entry.name << '"';
    if (!parsed)
      continue;
    EXPECT_EQ(entry.pid, parsed->pid) << entry.name;
    EXPECT_EQ(entry.counter, parsed->counter) << entry.name;
    EXPECT_EQ(entry.targetLength, parsed->targetLength) << entry.name;
    const std::string name = entry.name;
    EXPECT_EQ(name, TemporaryFileName(name.substr(0, parsed->targetLength), parsed->pid, parsed->counter));
  }

  // What the writer makes is read back as its own.
  CTempDir dir;
  CWholeFileWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("scud.nv")));
  const std::optional<TemporaryName> made = ParseTemporaryFileName(fs::path(writer.TemporaryPath()).filename().string());
  ASSERT_TRUE(made.has_value()) << writer.TemporaryPath();
  EXPECT_EQ(long(getpid()), made->pid);
  EXPECT_EQ(std::string("scud.nv").size(), made->targetLength);
}

TEST(WholeFileWriterTest, CopyIsWrittenWholeWithTheOriginalsPermissions)
{
  CTempDir dir;
  const std::string source = dir.File("scud.nv");
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = char(i * 7);
  WriteWholeFile(source, bytes);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir.Path() / "Data");
  const std::string copy = dir.File("Data/scud.nv");
  WriteWholeFile(copy, "older");
  std::string reason;
  ASSERT_TRUE(CopyFileWhole(source, copy, &reason)) << reason;
  EXPECT_EQ(bytes, ReadWholeFile(copy));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(copy).permissions() & fs::perms::all);
  EXPECT_EQ(std::vector<std::string>(), TemporaryNamesIn(dir.Path() / "Data"));

  EXPECT_FALSE(CopyFileWhole(dir.File("missing.nv"), copy, &reason));
  EXPECT_EQ("No such file or directory", reason);
  EXPECT_FALSE(CopyFileWhole(source, dir.File("none/scud.nv"), &reason));
  EXPECT_EQ("No such file or directory", reason);
  EXPECT_EQ(bytes, ReadWholeFile(copy));
}
