/*
 * Tests the SCSI controller's script runs, registers, PCI configuration and save states. A fixture
 * wires the controller to a test bus and to an interrupt controller whose handler copies the
 * output level into line. The test bus maps RAM and the controller's own registers, counts byte
 * reads, and counts writes that fall outside RAM. Programs are placed with MoveAt and IntAt and
 * started by writing DSP. A run either ends during that write or continues through RunSlice calls
 * until Running turns false.
 */
#include "Vozar3/Devices/53C810.h"
#include "CPU/Bus.h"
#include "Vozar3/Devices/IRQ.h"
#include "Support/LogCapture.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  // Board memory as the controller sees it through the board's map: big-endian RAM at 0,
  // and the controller's own registers at 0xC1000000 (a 32-bit access is four register
  // accesses, the most significant byte at the lowest register).
  class CTestBoardBus : public IBus
  {
  public:
    explicit CTestBoardBus(C53C810& scsi) : ram(0x10000, 0), m_scsi(scsi) {}

    uint8_t Read8(uint32_t a) override
    {
      // Every byte read counts, including the four of each Read32, so tests can bound the work
      // done in one slice.
      reads++;
      if (IsSCSI(a))
        return m_scsi.ReadRegister(a & 0xFF);
      return a < ram.size() ? ram[a] : 0xFF;
    }
    uint32_t Read32(uint32_t a) override
    {
      return uint32_t(Read8(a)) << 24 | uint32_t(Read8(a + 1)) << 16 | uint32_t(Read8(a + 2)) << 8 | Read8(a + 3);
    }
    // A write beyond RAM that does not hit the controller is counted in dropped rather than
    // stored.
    void Write8(uint32_t a, uint8_t v) override
    {
      if (IsSCSI(a))
        m_scsi.WriteRegister(a & 0xFF, v);
      else if (a < ram.size())
        ram[a] = v;
      else
        dropped++;
    }
    void Write32(uint32_t a, uint32_t v) override
    {
      for (int i = 0; i < 4; i++)
        Write8(a + i, uint8_t(v >> (24 - 8 * i)));
    }

    // The controller reads its program little-endian.
    void PutLE(uint32_t a, uint32_t v)
    {
      for (int i = 0; i < 4; i++)
        ram[a + i] = uint8_t(v >> (8 * i));
    }
    // Writes a three-word move: the opcode with the count ORed into its low bits, then source and
    // destination. For example, MoveAt(0x100, 10, ...) puts bytes 0A 00 00 C0 at 0x100.
    void MoveAt(uint32_t a, uint32_t count, uint32_t source, uint32_t destination)
    {
      PutLE(a, 0xC0000000 | count);
      PutLE(a + 4, source);
      PutLE(a + 8, destination);
    }
    // A run stops on this instruction with DSP still at its address.
    void IntAt(uint32_t a, uint32_t flags = 0)
    {
      PutLE(a, 0x98000000 | flags);
      PutLE(a + 4, 0);
    }

    std::vector<uint8_t> ram;
    int dropped = 0;
    uint64_t reads = 0;

  private:
    static bool IsSCSI(uint32_t a) { return (a >> 24) == 0xC1; }
    C53C810& m_scsi;
  };
}

class SCSITest : public ::testing::Test
{
protected:
  SCSITest()
  {
    irq.SetLineHandler([this](int state) { line = state; });
    scsi.Init(&bus, &irq, 0x100);
    scsi.Reset();
  }

  // The CPU starts a program by writing DSP, the most significant byte last.
  void WriteDSP(uint32_t address)
  {
    // Bytes go to 0x2C..0x2F low byte first, so the byte at 0x2F, written last, is the write that
    // starts a run.
    for (uint32_t i = 0; i < 4; i++)
      scsi.WriteRegister(0x2C + i, uint8_t(address >> (8 * i)));
  }
  uint32_t ReadDSP()
  {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; i++)
      value |= uint32_t(scsi.ReadRegister(0x2C + i)) << (8 * i);
    return value;
  }

  CIRQController irq;
  int line = 0;
  C53C810 scsi;
  CTestBoardBus bus{ scsi };
};

TEST_F(SCSITest, MoveThenIntCopiesWordsAndBytesAndInterruptsWhenEnabled)
{
  // Each pass uses fresh source bytes so a stale copy would show. DSP ends on the INT at 0x10C,
  // byte 0x200A stays 0 because only ten bytes move, and the line follows the 0x04 bit written to
  // register 0x39.
  for (int enabled = 0; enabled < 2; enabled++)
  {
    for (uint32_t i = 0; i < 10; i++)
      bus.ram[0x1000 + i] = uint8_t(0xA0 + i + enabled);
    bus.MoveAt(0x100, 10, 0x1000, 0x2000);
    bus.IntAt(0x10C);
    scsi.Reset();
    irq.Reset();
    line = 0;
    scsi.WriteRegister(0x39, enabled ? 0x04 : 0x00);
    WriteDSP(0x100);
    for (uint32_t i = 0; i < 10; i++)
      EXPECT_EQ(0xA0 + i + enabled, bus.ram[0x2000 + i]) << i;
    EXPECT_EQ(0, bus.ram[0x200A]);
    EXPECT_EQ(0x10Cu, ReadDSP());
    EXPECT_EQ(0x01, scsi.ReadRegister(0x14) & 0x01);
    EXPECT_TRUE(scsi.Halted());
    EXPECT_EQ(enabled, line);
    // Reading DSTAT returns the INT bit, then drops the line and clears bit 0 of register 0x14.
    uint8_t dstat = scsi.ReadRegister(0x0C);
    EXPECT_EQ(0x04, dstat & 0x04);
    EXPECT_EQ(0, line);
    EXPECT_EQ(0x00, scsi.ReadRegister(0x14) & 0x01);
  }
}

TEST_F(SCSITest, MoveLeavesSourceAndDestinationAfterTheCopy)
{
  bus.MoveAt(0x100, 6, 0x1000, 0x2000);
  bus.IntAt(0x10C);
  WriteDSP(0x100);
  // DSPS and TEMP hold the addresses after the copy.
  uint32_t dsps = 0, temp = 0;
  for (uint32_t i = 0; i < 4; i++)
  {
    dsps |= uint32_t(scsi.ReadRegister(0x30 + i)) << (8 * i);
    temp |= uint32_t(scsi.ReadRegister(0x1C + i)) << (8 * i);
  }
  EXPECT_EQ(0u, dsps);  // the INT's second word was fetched into DSPS
  EXPECT_EQ(0x2006u, temp);
}

// With 0x01 in 0x38, WriteDSP does not start a run. Writing 0x14 to 0x3B runs one step, which
// stops after the move with DSP at 0x10C and, with 0x08 in 0x39, raises the line.
TEST_F(SCSITest, ReadingDSTATClearsTheSingleStepBitAfterReturningIt)
{
  bus.MoveAt(0x100, 4, 0x1000, 0x2000);
  scsi.WriteRegister(0x38, 0x01);
  scsi.WriteRegister(0x39, 0x08);
  WriteDSP(0x100);
  scsi.WriteRegister(0x3B, 0x14);
  EXPECT_EQ(0x10Cu, ReadDSP());
  EXPECT_EQ(1, line);
  EXPECT_EQ(0x08, scsi.ReadRegister(0x0C) & 0x08);
  EXPECT_EQ(0x00, scsi.ReadRegister(0x0C) & 0x08);
  EXPECT_EQ(0, line);
}

// With 0x01 in register 0x38, writing DSP only latches the address; the copy waits for 0x04
// written to 0x3B.
TEST_F(SCSITest, ManualStartModeWaitsForDCNTL)
{
  bus.ram[0x1000] = 0x77;
  bus.MoveAt(0x100, 1, 0x1000, 0x2000);
  bus.IntAt(0x10C);
  scsi.WriteRegister(0x38, 0x01);
  WriteDSP(0x100);
  EXPECT_EQ(0, bus.ram[0x2000]);
  EXPECT_EQ(0x100u, ReadDSP());
  scsi.WriteRegister(0x3B, 0x04);
  EXPECT_EQ(0x77, bus.ram[0x2000]);
  EXPECT_TRUE(scsi.Halted());
}

// A run executes 100 instructions, so it stops at 0x100 + 12 * 100 = 0x5B0, before the 101st move.
// Writing 0x04 to 0x3B resumes it through that move and the INT.
TEST_F(SCSITest, RunsStopAfterOneHundredInstructions)
{
  for (uint32_t i = 0; i < 101; i++)
    bus.MoveAt(0x100 + 12 * i, 1, 0x4000 + i, 0x5000 + i);
  bus.IntAt(0x100 + 12 * 101);
  for (uint32_t i = 0; i < 101; i++)
    bus.ram[0x4000 + i] = 1;
  WriteDSP(0x100);
  EXPECT_EQ(0x100u + 12 * 100, ReadDSP());
  EXPECT_EQ(1, bus.ram[0x5000 + 99]);
  EXPECT_EQ(0, bus.ram[0x5000 + 100]);
  scsi.WriteRegister(0x3B, 0x04);
  EXPECT_EQ(1, bus.ram[0x5000 + 100]);
  EXPECT_TRUE(scsi.Halted());
}

// An unrecognized opcode and an INT carrying the 0x100000 flag both log and leave DSP on the
// instruction.
TEST_F(SCSITest, UnknownInstructionsAndINTFLYStopWithDSPOnThem)
{
  CLogCapture log;
  bus.PutLE(0x100, 0x40000000);
  WriteDSP(0x100);
  EXPECT_EQ(0x100u, ReadDSP());
  EXPECT_TRUE(log->HasDebug("53C810 encountered an unrecognized instruction (40000000, DSP=00000100)\n!"));
  bus.IntAt(0x200, 0x100000);
  WriteDSP(0x200);
  EXPECT_TRUE(log->HasError("53C810 INTFLY instruction not emulated!"));
  EXPECT_EQ(0x200u, ReadDSP());
}

TEST_F(SCSITest, AMoveOntoItsOwnDSPStartsNoNestedRun)
{
  // The program's move writes a new DSP into the controller itself; that write must not
  // start a second run inside the first (each nested start would nest again).
  bus.PutLE(0x3000, 0x00000100);  // guest bytes of the value written to DSP
  // The bytes at 0x3000 are 00 01 00 00, so the move writes DSP = 0x100 into registers 0x2C..0x2F
  // one byte at a time. The run ignores that write and goes on to the INT.
  bus.MoveAt(0x100, 4, 0x3000, 0xC100002C);
  bus.IntAt(0x10C);
  CLogCapture log;
  WriteDSP(0x100);
  EXPECT_TRUE(scsi.Halted());
  EXPECT_EQ(0x10Cu, ReadDSP());
  EXPECT_TRUE(log->HasDebug("53C810: start request while SCRIPTS are running ignored (DSP=00000100)\n"));
}

TEST_F(SCSITest, MovesStopAtTheTopOfTheAddressSpace)
{
  // Only the 16 bytes from 0xFFFFFFF0 to 0xFFFFFFFF are written, and all are dropped; the other 16
  // do not wrap to address 0.
  bus.MoveAt(0x100, 0x20, 0x1000, 0xFFFFFFF0);
  bus.IntAt(0x10C);
  bus.ram[0x0] = 0x55;
  WriteDSP(0x100);
  EXPECT_EQ(16, bus.dropped);
  EXPECT_EQ(0x55, bus.ram[0x0]);
  EXPECT_TRUE(scsi.Halted());
}

// A long move from RAM a damaged state or a game's bug put there: the starting write moves
// one slice's worth, and the rest follows in later slices up to the INT.
TEST_F(SCSITest, LongMovesContinueInLaterSlices)
{
  constexpr uint32_t kCount = 0xD2F000; // 13.8 MB, from unmapped space
  bus.MoveAt(0x100, kCount, 0x10000000, 0x20000000);
  bus.IntAt(0x10C);
  scsi.WriteRegister(0x39, 0x04);
  WriteDSP(0x100);
  // The fetch, the destination word, then the words of one slice (four byte reads each).
  const uint64_t perSlice = C53C810::kMoveBytesPerSlice;
  // The 12 reads are the two opcode words (8) plus the destination word (4); after that comes one
  // read per byte moved.
  EXPECT_LE(bus.reads, 12 + perSlice);
  EXPECT_TRUE(scsi.Running());
  EXPECT_FALSE(scsi.Halted());
  EXPECT_EQ(0x100u, ReadDSP());
  EXPECT_EQ(0, line);
  uint32_t dbc = 0;
  for (uint32_t i = 0; i < 3; i++)
    dbc |= uint32_t(scsi.ReadRegister(0x24 + i)) << (8 * i);
  EXPECT_EQ(kCount - perSlice, dbc) << "DBC counts down as the move goes";

  int slices = 1;
  while (scsi.Running() && slices < 10000)
  {
    const uint64_t before = bus.reads;
    scsi.RunSlice();
    EXPECT_LE(bus.reads - before, perSlice + 16);
    slices++;
  }
  // The starting write counts as the first slice, so the total is the count rounded up to whole
  // slices.
  EXPECT_EQ(int((kCount + perSlice - 1) / perSlice), slices);
  EXPECT_TRUE(scsi.Halted());
  EXPECT_EQ(0x10Cu, ReadDSP());
  EXPECT_EQ(1, line);
  // Source and destination both lie beyond RAM, so every byte reads as 0xFF and every write is
  // dropped.
  EXPECT_EQ(int(kCount), bus.dropped);
  scsi.RunSlice();
  EXPECT_EQ(1, line);
}

TEST_F(SCSITest, ASingleStepOfALongMoveInterruptsWhenTheMoveEnds)
{
  // The starting single step moves one slice, and three RunSlice calls finish the remaining 2 *
  // kMoveBytesPerSlice + 2 bytes. The step interrupt waits for the move's end, then DSP points
  // past the move at 0x10C.
  bus.MoveAt(0x100, 3 * C53C810::kMoveBytesPerSlice + 2, 0x10000000, 0x20000000);
  scsi.WriteRegister(0x38, 0x01);
  scsi.WriteRegister(0x39, 0x08);
  WriteDSP(0x100);
  scsi.WriteRegister(0x3B, 0x14);
  EXPECT_EQ(0, line);
  for (int slice = 0; slice < 3; slice++)
  {
    EXPECT_TRUE(scsi.Running()) << slice;
    scsi.RunSlice();
  }
  EXPECT_FALSE(scsi.Running());
  EXPECT_EQ(1, line);
  EXPECT_EQ(0x10Cu, ReadDSP());
}

TEST_F(SCSITest, ARunUnderWayIsSavedAndGoesOnAfterLoading)
{
  // The 0x4000-byte move is still running after the start, so the save holds a 7-byte run block. A
  // controller on the same bus that loads it finishes the copy through RunSlice.
  for (uint32_t i = 0; i < 0x4000; i++)
    bus.ram[0x4000 + i] = uint8_t(i * 7);
  bus.MoveAt(0x100, 0x4000, 0x4000, 0x8000);
  bus.IntAt(0x10C);
  WriteDSP(0x100);
  ASSERT_TRUE(scsi.Running());
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { scsi.SaveState(f); });
  EXPECT_EQ(7u, file.DataSize("53C810 Run", "Src\\Vozar3\\53C810"));

  C53C810 other;
  other.Init(&bus, &irq, 0x100);
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_TRUE(other.Running());
  while (other.Running())
    other.RunSlice();
  EXPECT_TRUE(other.Halted());
  for (uint32_t i = 0; i < 0x4000; i++)
    ASSERT_EQ(uint8_t(i * 7), bus.ram[0x8000 + i]) << i;

  // A state saved with no run under way has no such block, and loading it ends any run.
  C53C810 idle;
  CStateFile plain;
  plain.Write([&](CNamedBlockFile* f) { idle.SaveState(f); });
  EXPECT_EQ(0u, plain.DataSize("53C810 Run", "Src\\Vozar3\\53C810"));
  plain.Read([&](CNamedBlockFile* f) { scsi.LoadState(f); });
  EXPECT_FALSE(scsi.Running());
}

// A 16-bit read of register 0 at offset 0 gives the high half of the 32-bit value and offset 2 the
// low half; byte reads return 0. The base becomes 0xC0 after 0x123456C0 is written, and Reset
// keeps it.
TEST_F(SCSITest, PCIIdentityAndBase)
{
  EXPECT_EQ(0x00100100u, scsi.ReadPCIConfig(14, 0, 32, 0));
  EXPECT_EQ(0x0010u, scsi.ReadPCIConfig(14, 0, 16, 0));
  EXPECT_EQ(0x0100u, scsi.ReadPCIConfig(14, 0, 16, 2));
  EXPECT_EQ(0u, scsi.ReadPCIConfig(14, 0, 8, 0));
  EXPECT_EQ(0u, scsi.ReadPCIConfig(14, 4, 32, 0));
  EXPECT_EQ(0, scsi.GetPCIBase());
  scsi.WritePCIConfig(14, 4, 32, 0, 0x123456C0);
  EXPECT_EQ(0xC0, scsi.GetPCIBase());
  scsi.Reset();
  EXPECT_EQ(0xC0, scsi.GetPCIBase());
}

// Register 0x60 lies outside the controller's registers: a read gives 0 and both accesses log an
// error.
TEST_F(SCSITest, InvalidRegistersAndResetValues)
{
  CLogCapture log;
  EXPECT_EQ(0, scsi.ReadRegister(0x60));
  scsi.WriteRegister(0x60, 1);
  EXPECT_TRUE(log->HasError("Read from invalid 53C810 register (60)."));
  EXPECT_TRUE(log->HasError("Write to invalid 53C810 register (60)."));
  EXPECT_EQ(0xC0, scsi.ReadRegister(0x00));
  EXPECT_EQ(0x80, scsi.ReadRegister(0x0C));
  EXPECT_EQ(0x0F, scsi.ReadRegister(0x47));
  EXPECT_EQ("scsi halt=0 DSP=00000000 DSPS=00000000 DBC=000000 DCMD=00 DSTAT=80 DIEN=00 ISTAT=00", scsi.GetDebugStatus());
}

// The main block holds 118 bytes and the PCI block 2. The loaded copy matches the debug status,
// register 0x50, the base, and the halt on the INT at 0x100.
TEST_F(SCSITest, SaveBlocksRoundTrip)
{
  scsi.WritePCIConfig(14, 4, 32, 0, 0xC0);
  scsi.WriteRegister(0x39, 0x0C);
  scsi.WriteRegister(0x50, 0x42);
  bus.IntAt(0x100);
  WriteDSP(0x100);
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { scsi.SaveState(f); });
  EXPECT_EQ(118u, file.DataSize("53C810", "Src\\Vozar3\\53C810"));
  EXPECT_EQ(2u, file.DataSize("53C810 PCI", "Src\\Vozar3\\53C810"));

  C53C810 other;
  other.Reset();
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_EQ(scsi.GetDebugStatus(), other.GetDebugStatus());
  EXPECT_EQ(0x42, other.ReadRegister(0x50));
  EXPECT_EQ(0xC0, other.GetPCIBase());
  EXPECT_TRUE(other.Halted());
}

TEST_F(SCSITest, OlderSavesWithoutThePCIBlockPutTheBaseAt0xC0)
{
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { scsi.SaveState(f); });
  std::string bytes = file.Bytes();
  // The name is searched with its terminating zero. Cutting 12 bytes before it removes that
  // block's header and everything after.
  size_t pciName = bytes.find(std::string("53C810 PCI\0", 11));
  ASSERT_NE(std::string::npos, pciName);
  bytes.resize(pciName - 12);
  file.SetBytes(bytes);
  C53C810 other;
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  // The saved base was 0 after Reset, so the 0xC0 here comes from the loader, not from the file.
  EXPECT_EQ(0xC0, other.GetPCIBase());
}

TEST_F(SCSITest, MissingOrShortMainBlockChangesNothing)
{
  // Both a missing main block and one cut to 50 of its 118 bytes log an error and leave the base
  // and register 0x50 unchanged.
  scsi.WritePCIConfig(14, 4, 32, 0, 0x80);
  scsi.WriteRegister(0x50, 0x42);
  CStateFile file;
  file.WriteEmpty();
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { scsi.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load 53C810 state. Save state file is corrupt."));
  EXPECT_EQ(0x80, scsi.GetPCIBase());
  EXPECT_EQ(0x42, scsi.ReadRegister(0x50));

  C53C810 blank;
  file.Write([&](CNamedBlockFile* f) { blank.SaveState(f); });
  file.Truncate("53C810", "Src\\Vozar3\\53C810", 50);
  log->Clear();
  file.Read([&](CNamedBlockFile* f) { scsi.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load 53C810 state. Save state file is corrupt."));
  EXPECT_EQ(0x42, scsi.ReadRegister(0x50));
}
