/*
 * Checks the named-block file used for save states. The file is a run of blocks. Each block starts
 * with a 12-byte little-endian header giving the total length and the name and comment lengths,
 * both counting their NUL, followed by the name, the comment and the data. A file is written
 * through OpenForWriting, StartBlock and CloseFile in that order. It is read back through
 * OpenForReading and then SeekBlock, which gives 0 when it finds the block and 1 when it does not.
 * ReadBytes and ReadFlag return how many bytes they got.
 */
#include "Core/BlockFile.h"
#include "Support/FileSizeLimit.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  // Reads a little-endian 32-bit word. The top byte is widened to uint32_t before its shift, so a
  // byte of 0x80 or more does not land in an int's sign bit.
  uint32_t WordAt(const std::string& bytes, size_t offset)
  {
    return uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8) | (uint8_t(bytes[offset + 2]) << 16) |
           (uint32_t(uint8_t(bytes[offset + 3])) << 24);
  }

  // Encodes low byte first, so Word(35) is the bytes 23 00 00 00.
  std::string Word(uint32_t value)
  {
    return std::string{ char(value), char(value >> 8), char(value >> 16), char(value >> 24) };
  }

  std::string Block(const std::string& name, const std::string& comment, const std::string& data)
  {
    // The total counts the 12-byte header too: Block("A", "", "1") is 12 + 2 + 1 + 1 = 16, which
    // is the value of its first word.
    uint32_t total = uint32_t(12 + name.size() + 1 + comment.size() + 1 + data.size());
    return Word(total) + Word(uint32_t(name.size() + 1)) + Word(uint32_t(comment.size() + 1)) + name + '\0' + comment +
           '\0' + data;
  }
}

class BlockFileTest : public ::testing::Test
{
protected:
  CTempDir dir;
  std::string path = dir.File("state.st");
};

TEST_F(BlockFileTest, HeaderBlockAloneHasItsOwnLength)
{
  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForWriting(path, "Lumenforge Save State", ""));
  ASSERT_EQ(0, file.CloseFile());
  std::string bytes = ReadWholeFile(path);
  // The 21 characters plus NUL make a name length of 22, and the empty comment's NUL adds 1, so
  // the file is 35 bytes with no data.
  ASSERT_EQ(12u + 22u + 1u, bytes.size());
  EXPECT_EQ(bytes.size(), WordAt(bytes, 0));
  EXPECT_EQ(bytes, Block("Lumenforge Save State", "", ""));
}

TEST_F(BlockFileTest, BlocksRoundTripAndAreFoundByExactName)
{
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Header", "Src\\Session"));
    file.StartBlock("PowerPC", "Src\\CPU\\PowerPC\\ppc");
    uint32_t a = 0x11223344, b = 0x55667788, c = 0x99AABBCC;
    file.WriteBytes(&a, 4);
    file.WriteBytes(&b, 4);
    file.WriteBytes(&c, 4);
    file.StartBlock("Dup", "");
    file.WriteText("");
    file.WriteFlag(true);
    file.StartBlock("Dup", "");
    file.WriteFlag(false);
    ASSERT_EQ(0, file.CloseFile());
  }
  std::string bytes = ReadWholeFile(path);
  size_t second = WordAt(bytes, 0);
  // The second block starts where the header's length ends. "PowerPC" with its NUL gives 8, the
  // 19-character comment with its NUL gives 20, and three words give 12, so the total is 52.
  EXPECT_EQ(12u + 8u + 20u + 12u, WordAt(bytes, second));

  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(path));
  // Names match case-sensitively.
  EXPECT_EQ(1, file.SeekBlock("powerpc"));
  ASSERT_EQ(0, file.SeekBlock("PowerPC"));
  uint32_t values[3] = {};
  EXPECT_EQ(12u, file.ReadBytes(values, 12));
  EXPECT_EQ(0x99AABBCCu, values[2]);
  ASSERT_EQ(0, file.SeekBlock("Dup"));
  char zero = 'x';
  // WriteText("") still wrote one byte, its NUL, ahead of the flag.
  EXPECT_EQ(1u, file.ReadBytes(&zero, 1));
  EXPECT_EQ('\0', zero);
  bool flag = false;
  EXPECT_EQ(1u, file.ReadFlag(&flag));
  EXPECT_TRUE(flag) << "the first of two blocks with one name is found";
  EXPECT_EQ(1, file.SeekBlock("Missing"));
}

// A state captured in memory is the same bytes as the file, and reads back the same way,
// past its end too.
TEST_F(BlockFileTest, InMemoryTheBytesAreThoseOfTheFile)
{
  std::vector<uint8_t> memory{ 9, 9, 9 };
  const auto write = [](CNamedBlockFile& file) {
    file.StartBlock("PowerPC", "ppc");
    const std::string data(70000, 'p');
    file.WriteBytes(data.data(), uint32_t(data.size()));
    file.StartBlock("Dup", "");
    file.WriteFlag(true);
    return file.CloseFile();
  };
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "Header", "c"));
    ASSERT_EQ(0, write(file));
    // Reopening the same object over a vector replaces its three bytes rather than appending to
    // them, as the equality below shows.
    ASSERT_EQ(0, file.OpenForWriting(memory, "Header", "c"));
    ASSERT_EQ(0, write(file));
  }
  const std::string bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes, std::string(memory.begin(), memory.end()));

  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(memory));
  ASSERT_EQ(0, file.SeekBlock("Dup"));
  bool flag = false;
  EXPECT_EQ(1u, file.ReadFlag(&flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(0u, file.ReadFlag(&flag));
  ASSERT_EQ(0, file.SeekBlock("PowerPC"));
  std::vector<char> data(80000);
  // ReadBytes is not bounded by the block. It runs on through the Dup block (12 + 4 for "Dup" + 1
  // comment NUL + 1 flag = 18) and stops at the end of the data.
  EXPECT_EQ(70000u + 18u, file.ReadBytes(data.data(), uint32_t(data.size()))) << "to the end, as in a file";
  EXPECT_EQ(1, file.SeekBlock("Missing"));
  EXPECT_EQ(0, file.CloseFile());
  const std::vector<uint8_t> empty;
  ASSERT_EQ(0, file.OpenForReading(empty));
  EXPECT_EQ(1, file.SeekBlock("Header"));
}

TEST_F(BlockFileTest, ZeroLengthBlockEndsTheWalk)
{
  std::string second = Block("B", "", "xy");
  // A length of 0 cannot advance the walk, so SeekBlock stops there and never reaches C.
  second.replace(0, 4, Word(0));
  WriteWholeFile(path, Block("A", "", "1") + second + Block("C", "", "2"));
  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(path));
  EXPECT_EQ(0, file.SeekBlock("A"));
  EXPECT_EQ(1, file.SeekBlock("C"));
}

TEST_F(BlockFileTest, CorruptLengthsAreRejectedWithoutHugeReads)
{
  struct Case
  {
    const char* what;
    std::string bytes;
  };
  // Each case declares a length that cannot fit. The first has a name of nearly 2 GB in a 13-byte
  // file. The second has a block length of 0xFFFFFFF0. The third has a 5-byte name plus a 1-byte
  // comment, needing 18 bytes in a block of 14.
  std::string hugeName = Word(100) + Word(0x7FFFFFF0) + Word(1) + "A";
  std::string backwards = Block("A", "", "1") + Word(0xFFFFFFF0) + Word(2) + Word(1) + "B" + '\0' + '\0';
  std::string nameBeyondBlock = Word(14) + Word(5) + Word(1) + "ABCD" + '\0' + '\0';
  for (const Case& c : { Case{ "name longer than the file", hugeName }, Case{ "length pointing backwards", backwards },
                         Case{ "name longer than its block", nameBeyondBlock } })
  {
    WriteWholeFile(path, c.bytes);
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(path));
    EXPECT_EQ(1, file.SeekBlock("Z")) << c.what;
  }
}

TEST_F(BlockFileTest, TruncatedFileReadsShort)
{
  std::string bytes = Block("A", "", "12345678");
  // The 23-byte block loses 5 bytes, which leaves 3 of its 8 data bytes.
  WriteWholeFile(path, bytes.substr(0, bytes.size() - 5));
  CNamedBlockFile file;
  ASSERT_EQ(0, file.OpenForReading(path));
  ASSERT_EQ(0, file.SeekBlock("A"));
  char data[8];
  EXPECT_EQ(3u, file.ReadBytes(data, 8));
  bool flag = true;
  // At the end, ReadFlag reads nothing and leaves the flag as it was.
  EXPECT_EQ(0u, file.ReadFlag(&flag));
  EXPECT_TRUE(flag);
}

TEST_F(BlockFileTest, WrongModeAndEmptyFileDoNothing)
{
  CNamedBlockFile closed;
  char byte;
  EXPECT_EQ(0u, closed.ReadBytes(&byte, 1));
  EXPECT_EQ(1, closed.SeekBlock("A"));
  // Writing calls on a file never opened are ignored, and both closes report success.
  closed.StartBlock("A", "");
  EXPECT_EQ(0, closed.CloseFile());
  EXPECT_EQ(0, closed.CloseFile());

  WriteWholeFile(path, "");
  CNamedBlockFile empty;
  ASSERT_EQ(0, empty.OpenForReading(path));
  EXPECT_EQ(1, empty.SeekBlock(""));
  empty.WriteFlag(true);
  EXPECT_EQ(0u, ReadWholeFile(path).size());
}

TEST_F(BlockFileTest, FailedWriteLeavesTheOldFileIntact)
{
  WriteWholeFile(path, Block("Old", "", "keep"));
  int result;
  {
    // The size limit makes the write fail. CloseFile reports 1, the old contents survive, and no
    // temporary file is left in the folder.
    const CFileSizeLimit limit(64);
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(path, "New", ""));
    file.StartBlock("Data", "");
    std::string big(4096, 'x');
    file.WriteBytes(big.data(), uint32_t(big.size()));
    result = file.CloseFile();
  }
  EXPECT_EQ(1, result);
  EXPECT_EQ(Block("Old", "", "keep"), ReadWholeFile(path));
  EXPECT_EQ(std::vector<std::string>(), TemporaryNamesIn(dir.Path()));
}
