// Raw memory dumps into the working directory: guest byte order in the files, the board's
// memories unchanged afterwards, and a file that cannot be opened skipped with an error.

#include "ProgramBoard.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <filesystem>

using ProgramWords::kBranchToSelf;

namespace
{
  // Runs in another working directory and comes back.
  class CWorkingDirectory
  {
  public:
    // The previous directory is saved before the change so that the destructor can go back to it,
    // even when a check fails inside the scope.
    explicit CWorkingDirectory(const std::filesystem::path& path) : m_previous(std::filesystem::current_path())
    {
      std::filesystem::current_path(path);
    }
    ~CWorkingDirectory() { std::filesystem::current_path(m_previous); }

  private:
    std::filesystem::path m_previous;
  };

  // Bytes offset to offset + 3 must exist; the index is not checked.
  uint32_t BigEndianWord(const std::string& bytes, size_t offset)
  {
    return uint32_t(uint8_t(bytes[offset])) << 24 | uint32_t(uint8_t(bytes[offset + 1])) << 16 |
           uint32_t(uint8_t(bytes[offset + 2])) << 8 | uint8_t(bytes[offset + 3]);
  }
}

class BoardDumpTest : public ProgramBoardTest
{
protected:
  // A folder with a dump file's name makes opening that file for writing fail.
  void SetUp() override
  {
    // Only the RAM and the fixed CROM can be written; a folder stands in the way of
    // every other dump.
    for (const char* blocked : { "vrom.bin", "banked_crom.bin", "sound_rom.bin", "sample_rom.bin" })
      std::filesystem::create_directory(m_dir.Path() / blocked);
  }

  CTempDir m_dir;
};

TEST_F(BoardDumpTest, DumpsInGuestOrderAndLeavesTheBoardAsItWas)
{
  Build("2.1", { kBranchToSelf });
  Bus().Write32(0x1000, 0x11223344);
  CLogCapture log;
  std::string out;
  {
    // The block keeps the changed working directory to the dump alone.
    CWorkingDirectory folder(m_dir.Path());
    ::testing::internal::CaptureStdout();
    m_board->DumpMemory();
    out = ::testing::internal::GetCapturedStdout();
  }
  // Only the two dumps that succeed print a line; the four blocked ones go to the error log in
  // this order.
  EXPECT_EQ("Wrote RAM to 'ram.bin'\nWrote CROM to 'crom.bin'\n", out);
  const std::vector<std::string> errors = { "Unable to open 'vrom.bin' for writing.",
                                            "Unable to open 'banked_crom.bin' for writing.",
                                            "Unable to open 'sound_rom.bin' for writing.",
                                            "Unable to open 'sample_rom.bin' for writing." };
  EXPECT_EQ(errors, log->errors);

  std::string ram = ReadWholeFile(m_dir.File("ram.bin"));
  ASSERT_EQ(size_t(CVozar3::kRAMSize), ram.size());
  EXPECT_EQ(0x11223344u, BigEndianWord(ram, 0x1000));
  std::string crom = ReadWholeFile(m_dir.File("crom.bin"));
  ASSERT_EQ(size_t(CVozar3::kCROMSize), crom.size());
  // The fixed CROM dump starts at 0xFF800000, so 0xFFF00100 lies at 0x700100 in the file.
  EXPECT_EQ(kBranchToSelf, BigEndianWord(crom, 0x700100)) << "the program at 0xFFF00100";

  // After dumping, the board reads the same values as before.
  EXPECT_EQ(0x11223344u, Bus().Read32(0x1000)) << "the memories are back in the board's order";
  EXPECT_EQ(kBranchToSelf, Bus().Read32(0xFFF00100));
  m_board->RunFrame(false);
  // The PC stays at 0xFFF00100 because the program branches to itself.
  EXPECT_EQ(0xFFF00100u, PowerPCGetPC()) << "and the program still runs";
}

TEST_F(BoardDumpTest, BoardDumpsWhenDestroyedWithTheSetting)
{
  Build("2.1", { kBranchToSelf });
  Bus().Write32(0x2000, 0xCAFEF00D);
  // With this setting, destroying the board writes the dumps.
  m_config->StoreAt<bool>("DumpMemory", true);
  CLogCapture log;
  {
    CWorkingDirectory folder(m_dir.Path());
    ::testing::internal::CaptureStdout();
    // Destroying the board inside the scope puts the dumps in the temporary folder.
    m_board.reset();
    ::testing::internal::GetCapturedStdout();
  }
  // The same four blocked files fail as with an explicit dump.
  EXPECT_EQ(4u, log->errors.size());
  EXPECT_EQ(0xCAFEF00Du, BigEndianWord(ReadWholeFile(m_dir.File("ram.bin")), 0x2000));
}
