// The address decoder's log lines for accesses it does not handle, the bridge range of
// each board model, and the fixed CROM put together from two regions.

#include "ProgramBoard.h"
#include "Support/LogCapture.h"

#include <cstring>

using ProgramWords::kBranchToSelf;

namespace
{
  // Builds a zeroed ROM of size bytes with the marked bytes set; every mark offset must be below
  // size, since none is checked.
  ROM Filled(size_t size, const std::vector<std::pair<size_t, uint8_t>>& marks)
  {
    ROM rom;
    // The array form of shared_ptr frees the buffer with delete[].
    rom.data = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    memset(rom.data.get(), 0, size);
    for (auto [offset, value] : marks)
      rom.data[offset] = value;
    rom.size = size;
    return rom;
  }

  // One case: the access to make, plus the exact debug and information lines it has to leave.
  struct Access
  {
    const char* what;
    std::function<void(IBus&)> run;
    std::vector<std::string> debugs; // every debug line, in order
    std::string info;                // the information line, if any (the console stays quiet)
  };
}

class BoardDecodeTest : public ProgramBoardTest
{
protected:
  // Each access runs alone, with its own log capture and its own stdout capture.
  void Expect(const std::vector<Access>& accesses)
  {
    for (const Access& access : accesses)
    {
      SCOPED_TRACE(access.what);
      // Ending the period before each access makes that access log its own line instead of being
      // counted with an earlier one of the same kind, such as the two 8-bit reads below.
      m_board->EndUnmappedLogPeriod();
      CLogCapture log;
      ::testing::internal::CaptureStdout();
      access.run(Bus());
      std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(access.debugs, log->debugs);
      // An empty info means no information line may appear at all.
      EXPECT_EQ(access.info.empty() ? std::vector<std::string>{} : std::vector<std::string>{ access.info }, log->infos);
      // Nothing may reach the console; every line goes through the log.
      EXPECT_EQ("", out);
    }
  }
};

TEST_F(BoardDecodeTest, LogLinesOfAccessesNothingHandles)
{
  Build("2.1", { kBranchToSelf });
  // Each generic line starts with the program's PC, which stays at 0xFFF00100 because the program
  // only branches to itself.
  const std::string pc = "PC=FFF00100\t";
  // The interrupt mask, interrupt acknowledge, CROM bank and security write each log a line of
  // their own ahead of the generic write line. The security read logs only its own line.
  Expect({
    { "8-bit read of the Real3D registers", [](IBus& b) { EXPECT_EQ(0xFFu, b.Read8(0x84000000)); },
      { pc + "read8 : 84000000\n" }, "CVOZAR3 : unknown R8 : 84" },
    { "8-bit read past the tile registers", [](IBus& b) { EXPECT_EQ(0xFFu, b.Read8(0xF1180000)); },
      { pc + "read8 : F1180000\n" }, "" },
    { "16-bit read of the 53C810", [](IBus& b) { EXPECT_EQ(0xFFFFu, b.Read16(0xC1000010)); },
      { pc + "read16: C1000010\n" }, "CVOZAR3 : unknown R16 : c1000010 (c1)" },
    { "16-bit read of the net range above the comm RAM", [](IBus& b) { EXPECT_EQ(0xFFFFu, b.Read16(0xC0010000)); },
      { pc + "read16: C0010000\n" }, "CVOZAR3 : unknown R16 : c0010000 (C0)" },
    { "32-bit read of an empty system slot", [](IBus& b) { EXPECT_EQ(0xFFFFFFFFu, b.Read32(0xF0300000)); },
      { pc + "read32: F0300000\n" }, "" },
    { "32-bit read of the bridge range", [](IBus& b) { EXPECT_EQ(0xFFFFFFFFu, b.Read32(0xF8000000)); },
      { pc + "read32: F8000000\n" }, "CVOZAR3 : unknown R32 : f8" },
    { "8-bit write past the tile memory", [](IBus& b) { b.Write8(0xF1200000, 0x12); },
      { pc + "write8 : F1200000=12\n" }, "" },
    { "16-bit write to the Real3D", [](IBus& b) { b.Write16(0x98000000, 0x1234); },
      { pc + "write16: 98000000=1234\n" }, "" },
    { "16-bit write to the system area", [](IBus& b) { b.Write16(0xF0100000, 0x1234); },
      { pc + "write16 : F0100000=1234\n" }, "" },
    { "32-bit write to CROM", [](IBus& b) { b.Write32(0xFF800000, 0x12345678); },
      { pc + "write32: FF800000=12345678\n" }, "" },
    { "interrupt mask", [](IBus& b) { b.Write8(0xF0100014, 0x42); },
      { "IRQ ENABLE=42\n", pc + "write8 : F0100014=42\n" }, "" },
    { "interrupt acknowledge", [](IBus& b) { b.Write8(0xF0100018, 0x02); },
      { "IRQ ACK? 18=02\n", pc + "write8 : F0100018=02\n" }, "" },
    { "CROM bank", [](IBus& b) { b.Write8(0xF0100008, 0xFE); },
      { "CROM bank setting: 1 (FE), PC=FFF00100, LR=00000000\n", pc + "write8 : F0100008=FE\n" }, "" },
    { "unknown security register read", [](IBus& b) { EXPECT_EQ(0xFFFFFFFFu, b.Read32(0xF01A0004)); },
      { "Security read: reg=4\n" }, "" },
    { "unknown security register write", [](IBus& b) { b.Write32(0xF01A0020, 0xDEADBEEF); },
      { "Security write: reg=20, data=DEADBEEF (PC=FFF00100, LR=00000000)\n", pc + "write32: F01A0020=DEADBEEF\n" },
      "" },
    { "real-time clock write", [](IBus& b) { b.Write8(0xF0140000, 1); }, { pc + "write8 : F0140000=01\n" }, "" },
  });
}

// Millions of unmapped accesses make one line of each kind and a count, not a line each.
TEST_F(BoardDecodeTest, RepeatedUnmappedAccessesAreCounted)
{
  Build("2.1", { kBranchToSelf });
  // Ending the period first means the loop below starts with no earlier access still counted.
  m_board->EndUnmappedLogPeriod();
  CLogCapture log;
  ::testing::internal::CaptureStdout();
  // 100000 reads and 100000 writes walk upward 4 bytes at a time.
  for (uint32_t i = 0; i < 100000; i++)
  {
    Bus().Read32(0xF8000000 + 4 * i);
    Bus().Write32(0xFF800000 + 4 * i, i);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("", out);
  const std::string pc = "PC=FFF00100\t";
  // Only the first access of each kind leaves a line; the write line shows the data 0 of i = 0.
  EXPECT_EQ((std::vector<std::string>{ pc + "read32: F8000000\n", pc + "write32: FF800000=00000000\n" }), log->debugs);
  // Only the read gives an information line; the CROM write gives none, as in the cases above.
  EXPECT_EQ((std::vector<std::string>{ "CVOZAR3 : unknown R32 : f8" }), log->infos);
  log->Clear();
  m_board->EndUnmappedLogPeriod();
  // The last read is at 0xF8000000 + 4 x 99999 = 0xF8061A7C; the first access is excluded from the
  // 99999.
  EXPECT_TRUE(log->HasDebug("99999 more unmapped read32 accesses, the last at F8061A7C (PC=FFF00100)\n"));
  EXPECT_TRUE(log->HasDebug("99999 more unmapped write32 accesses, the last at FF861A7C (PC=FFF00100)\n"));
  EXPECT_TRUE(log->HasInfo("CVOZAR3 : 99999 more unknown R32 accesses, the last at F8061A7C (PC=FFF00100)"));
  log->Clear();
  m_board->EndUnmappedLogPeriod();
  // With no accesses since the last period ended, ending another period logs nothing.
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(BoardDecodeTest, BridgeRegistersAt0xF8OnlyWithTheMPC105)
{
  // On stepping 2.1, byte, halfword and word writes at 0xF8000070 log no line at all.
  Build("2.1", { kBranchToSelf });
  Expect({
    { "8-bit, MPC106", [](IBus& b) { b.Write8(0xF8000070, 1); }, {}, "" },
    { "16-bit, MPC106", [](IBus& b) { b.Write16(0xF8000070, 1); }, {}, "" },
    { "32-bit, MPC106", [](IBus& b) { b.Write32(0xF8000070, 1); }, {}, "" },
  });
  // Stepping 1.5 is checked with 8-bit and 32-bit writes only.
  Build("1.5", { kBranchToSelf });
  Expect({
    { "8-bit, MPC105", [](IBus& b) { b.Write8(0xF8000070, 1); }, {}, "" },
    { "32-bit, MPC105", [](IBus& b) { b.Write32(0xF8000070, 1); }, {}, "" },
  });
}

TEST_F(BoardDecodeTest, FixedCROMJoinedInsideAWord)
{
  // A crom region two bytes short of 4 MB starts in the middle of a word; the banked
  // region fills the fixed CROM below it, including that word's first half.
  ROMSet roms;
  // The crom region ends at 0xFFFFFFFF, so it starts at 0x100000000 - 0x3FFFFE = 0xFFC00002.
  roms.rom_by_region["crom"] = Filled(0x3FFFFE, { { 0, 0xC1 }, { 1, 0xC2 }, { 2, 0xC3 }, { 0x3FFFFD, 0xCF } });
  // Banked byte k lands at 0xFF800000 + k. Byte 0x400002 (0xEE) would fall at 0xFFC00002, where
  // crom takes over.
  roms.rom_by_region["banked_crom"] =
    Filled(0x800000, { { 0, 0xB0 }, { 3, 0xB3 }, { 0x400000, 0xA1 }, { 0x400001, 0xA2 }, { 0x400002, 0xEE } });
  BuildWith("2.1", roms);
  // Banked bytes 0 to 3 are B0, 00, 00 and B3.
  EXPECT_EQ(0xB00000B3u, Bus().Read32(0xFF800000));
  // Banked bytes 0x400000 and 0x400001 are followed by crom bytes 0 and 1.
  EXPECT_EQ(0xA1A2C1C2u, Bus().Read32(0xFFC00000)) << "the shared word is in guest order";
  // Crom bytes 2 to 5 are C3 followed by zeros.
  EXPECT_EQ(0xC3000000u, Bus().Read32(0xFFC00004));
  // The top word is crom bytes 0x3FFFFA to 0x3FFFFD, so 0xCF is its last byte.
  EXPECT_EQ(0x000000CFu, Bus().Read32(0xFFFFFFFC));
  // A byte read also finds crom byte 0 here, not the banked 0xEE.
  EXPECT_EQ(0xC1u, Bus().Read8(0xFFC00002));
}
