// The one whole-file writer under the block file and the in-memory writes: two processes
// writing one file at once, the folder sync after the rename, and temporary files left by
// writers that were killed half-way.

#include "Core/AtomicFile.h"
#include "Core/BlockFile.h"
#include "Core/WholeFileWriter.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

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

TEST(WholeFileWriterTest, TemporaryFilesOfEndedWritersGoWhenTheirFolderIsNextWritten)
{
  CTempDir dir;
  const std::string ended = std::to_string(EndedProcessId());
  const std::string parent = std::to_string(getppid());
  const std::string own = std::to_string(getpid());
  fs::create_directories(dir.Path() / "sub");
  const struct
  {
    std::string name;
    bool kept;
  } files[] = {
    { "sboot.nv.tmp-" + ended + "-0", false },
    { "Kestrel.ini.tmp-" + ended + "-17", false },
    { "scud.zst1.tmp-" + ended + "-3", false },
    { "sboot.nv.tmp-" + parent + "-0", true },  // a writer still at work
    { "sboot.nv.tmp-" + own + "-900", true },   // this process's own
    { "sboot.nv.tmp-1-0", true },
    { "sub/sboot.nv.tmp-" + ended + "-0", true },  // another folder
    { "sboot.nv.tmp", true },
    { "notes.tmp-x-0", true },
    { "notes.tmp-" + ended, true },
    { "notes.tmp-" + ended + "-", true },
    { ".tmp-" + ended + "-0", true },
    { "notes.tmp-0-0", true },
  };
  for (const auto& file : files)
    WriteWholeFile(dir.File(file.name), "half");

  ASSERT_TRUE(WriteBlocks(dir.File("daytona2.nv"), 0));
  for (const auto& file : files)
    EXPECT_EQ(file.kept, fs::exists(dir.File(file.name))) << file.name;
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
