// The "PowerPC" save-state block.

#include "PowerPCTestSupport.h"

#include "Core/BlockFile.h"
#include "Support/Files.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{
  // Writes a file holding only the core's block; OpenForWriting and CloseFile return zero on
  // success.
  void Save(const std::string& path)
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForWriting(path, "Test Save State", "test"), 0);
    PowerPCSaveState(&file);
    ASSERT_EQ(file.CloseFile(), 0);
  }

  void Load(const std::string& path)
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForReading(path), 0);
    PowerPCLoadState(&file);
    file.CloseFile();
  }

  // Offset of the block's data in a file written by Save.
  size_t DataOffset(const std::vector<uint8_t>& bytes)
  {
    // sizeof counts the closing NUL, so the search matches the comment with its terminator and the
    // returned offset is the first byte after it.
    static const char kComment[] = "Src\\CPU\\PowerPC\\ppc";
    auto it = std::search(bytes.begin(), bytes.end(), kComment, kComment + sizeof(kComment));
    return static_cast<size_t>(it - bytes.begin()) + sizeof(kComment);
  }

  uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
  {
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more cannot
    // overflow int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
  }
}

TEST_F(PowerPCTest, SavedBlockHasTheDocumentedLayout)
{
  CTempDir dir;
  std::string path = dir.File("state.st");
  g_ppc.GPR[31] = 0x31313131;
  g_ppc.CR[7] = 0xE;
  g_ppc.TB = 0x0102030405060708ull;
  g_ppc.FPR[31] = 0xF0F1F2F3F4F5F6F7ull;
  g_ppc.SR[15] = 0x15151515;
  g_ppc.IABR = 0xABABABAB;
  Save(path);
  std::vector<uint8_t> bytes = ReadWholeFileBytes(path);
  size_t data = DataOffset(bytes);
  // The block is 784 bytes because the last field, 16 segment registers at 720, ends at 720 + 16 ×
  // 4. GPRs start at 16 with four bytes each, the CR fields take one byte each and end at 175, and
  // TB and the FPRs store their low word first.
  ASSERT_EQ(bytes.size() - data, 784u);
  EXPECT_EQ(Le32(bytes, data + 16 + 31 * 4), 0x31313131u);
  EXPECT_EQ(Le32(bytes, data + 144), 0xFFF00100u);  // PC, as the reset left it
  EXPECT_EQ(Le32(bytes, data + 148), kCode);        // NPC
  EXPECT_EQ(bytes[data + 175], 0xE);                // CR7
  EXPECT_EQ(Le32(bytes, data + 176), 0x71202u);     // PVR
  EXPECT_EQ(Le32(bytes, data + 196), 1u);           // HID0
  EXPECT_EQ(Le32(bytes, data + 200), 0x60000000u);  // HID1
  EXPECT_EQ(Le32(bytes, data + 388), 0xABABABABu);  // IABR
  EXPECT_EQ(Le32(bytes, data + 444), 0x05060708u);  // TB, low word first
  EXPECT_EQ(Le32(bytes, data + 448), 0x01020304u);
  EXPECT_EQ(Le32(bytes, data + 452), 0xFFFFFFFFu);  // DEC
  EXPECT_EQ(Le32(bytes, data + 464 + 31 * 8), 0xF4F5F6F7u);
  EXPECT_EQ(Le32(bytes, data + 720 + 15 * 4), 0x15151515u);
  for (size_t reserved : { 188u, 192u, 332u, 356u, 392u, 440u })
    EXPECT_EQ(Le32(bytes, data + reserved), 0u) << reserved;
}

TEST_F(PowerPCTest, SaveLoadSaveGivesIdenticalBytes)
{
  CTempDir dir;
  for (int i = 0; i < 32; i++)
  {
    g_ppc.GPR[i] = 0x1000u * i + 7;
    g_ppc.FPR[i] = 0x3FF0000000000000ull + i;
  }
  g_ppc.LR = 0x2222;
  g_ppc.CTR = 0x3333;
  g_ppc.XER = 0xE000001F;
  g_ppc.MSR = 0x2000;
  g_ppc.FPSCR = 0x0001F003;
  g_ppc.DBAT[3] = 0xDB;
  g_ppc.reservation = 1;
  g_ppc.reservationAddress = 0x1230;
  g_ppc.cycleRemainder = 7;
  g_ppc.DEC = 0x12345;
  Save(dir.File("first.st"));

  // Re-initialising with a different PVR shows that the loaded 0x71202 replaces it. The bus and
  // fetch regions are attached again, as in SetUp.
  PowerPCInit(PowerPCConfig { 0x60103, 0x15, 7 });
  PowerPCAttachBus(bus.get());
  PowerPCSetFetchRegions(bus->regions);
  Load(dir.File("first.st"));
  EXPECT_EQ(g_ppc.GPR[17], 0x11007u);
  EXPECT_EQ(g_ppc.PVR, 0x71202u);
  EXPECT_EQ(g_ppc.cycleRemainder, 7);
  // Load rebuilds the fetch pointer from the restored NPC; kCode / 4 is that address's word index
  // in RAM.
  EXPECT_EQ(g_ppc.fetch, &bus->ram[kCode / 4]);
  Save(dir.File("second.st"));
  EXPECT_EQ(ReadWholeFileBytes(dir.File("first.st")), ReadWholeFileBytes(dir.File("second.st")));
}

TEST_F(PowerPCTest, MissingBlockLeavesTheStateAndSaysSo)
{
  CTempDir dir;
  std::string path = dir.File("other.st");
  ASSERT_TRUE(WriteSingleBlockState(path, "Real3D", "abcd"));
  g_ppc.GPR[3] = 0x333;
  PowerPCState before = g_ppc;
  Load(path);
  // The file holds only a Real3D block, so the lookup fails: exactly one error line is logged, and
  // memcmp shows that no byte of the state changed.
  EXPECT_EQ(log->CountLogged("Unable to load PowerPC state. Save state file is corrupt."), 1);
  EXPECT_EQ(std::memcmp(&before, &g_ppc, sizeof(g_ppc)), 0);
}

TEST_F(PowerPCTest, TruncatedBlockLeavesTheStateAndSaysSo)
{
  CTempDir dir;
  std::string path = dir.File("state.st");
  g_ppc.GPR[3] = 0x333;
  Save(path);
  // Cutting 100 bytes leaves the block shorter than its 784 bytes.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);

  g_ppc.GPR[3] = 0x444;
  g_ppc.NPC = kCode + 8;
  // ChangePC makes the fetch state agree with the new NPC before the snapshot, so the comparison
  // checks only what Load does.
  PowerPCChangePC(g_ppc.NPC);
  PowerPCState before = g_ppc;
  Load(path);
  EXPECT_TRUE(log->Logged("E Unable to load PowerPC state. Save state file is corrupt."));
  EXPECT_EQ(std::memcmp(&before, &g_ppc, sizeof(g_ppc)), 0);
  EXPECT_FALSE(g_ppc.halted);
}

// The halt set before the load stays set, and the pending external interrupt is kept.
TEST_F(PowerPCTest, LoadNeitherHaltsNorResumesAndKeepsPendingInterrupts)
{
  CTempDir dir;
  Save(dir.File("state.st"));
  g_ppc.pendingInterrupts = kPendingExternal;
  g_ppc.halted = true;
  Load(dir.File("state.st"));
  EXPECT_TRUE(g_ppc.halted);
  EXPECT_EQ(g_ppc.pendingInterrupts, kPendingExternal);
}
