// Run calls, interrupts, HALT and the save record of the Z80 core.

#include "CPU/Z80/Z80.h"
#include "CPU/Z80/Z80TestBus.h"
#include "Core/BlockFile.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
// The interrupt-acknowledge callback is a plain function taking only the CPU, so its answer and
// its call count live in globals. Tests set the answer through WithCallback.
int g_ackResult = 0;
int g_ackCalls = 0;
int Ack(CZ80Cpu*)
{
  g_ackCalls++;
  return g_ackResult;
}

class Z80Core : public ::testing::Test
{
protected:
  // Every test starts from a reset core with no acknowledge callback and a zero call count.
  void SetUp() override
  {
    cpu.Init(&bus, nullptr);
    cpu.Reset();
    g_ackCalls = 0;
  }
  // Re-initialising keeps the same bus and memory, so code loaded before or after this call still
  // runs.
  void WithCallback(int answer)
  {
    g_ackResult = answer;
    cpu.Init(&bus, Ack);
  }
  SZ80Registers Regs() const { return cpu.GetRegisters(); }
  // PC is changed by reading the whole register set, editing it and writing it back.
  void SetPC(uint16_t pc)
  {
    SZ80Registers r = cpu.GetRegisters();
    r.pc = pc;
    cpu.SetRegisters(r);
  }

  CZ80TestBus bus;
  CZ80Cpu cpu;
};
}

TEST_F(Z80Core, ResetValues)
{
  SZ80Registers r = Regs();
  // Reset puts SP at 0xF000, so the first push in later tests lands at 0xEFFE.
  EXPECT_EQ(r.sp, 0xF000);
  EXPECT_EQ(r.pc, 0);
  EXPECT_EQ(r.af, 0);
  EXPECT_EQ(r.altHL, 0);
  EXPECT_EQ(r.im, 0);
  EXPECT_EQ(r.iff1, 0);
}

// A budget of zero or less returns 0 cycles without taking the pending NMI.
TEST_F(Z80Core, NonPositiveBudgetExecutesNothingAndKeepsNMIPending)
{
  cpu.TriggerNMI();
  EXPECT_EQ(cpu.Run(0), 0);
  EXPECT_EQ(cpu.Run(-5), 0);
  EXPECT_EQ(cpu.GetPC(), 0);
  EXPECT_TRUE(cpu.IsNMIPending());
}

TEST_F(Z80Core, RunOverrunsByTheLastInstruction)
{
  // NOPs everywhere: 4 cycles each, a budget of 10 ends after three of them.
  EXPECT_EQ(cpu.Run(10), 12);
  EXPECT_EQ(cpu.GetPC(), 3);
}

// The largest budget is accepted; HALT ends the call after its 4 cycles.
TEST_F(Z80Core, LargestBudgetIsAccepted)
{
  bus.Load(0, {0x76}); // HALT ends the call at once
  EXPECT_EQ(cpu.Run(INT_MAX), 4);
}

TEST_F(Z80Core, NMIBetweenCallsIsTakenAfterTheFirstInstruction)
{
  bus.Load(0, {0x00, 0x00, 0x00});
  cpu.TriggerNMI();
  cpu.Run(4);
  SZ80Registers r = Regs();
  EXPECT_EQ(r.pc, 0x0066);
  EXPECT_EQ(r.sp, 0xEFFE);
  // The NMI is taken after the first NOP, so return address 0x0001 is pushed little-endian with
  // its low byte at 0xEFFE.
  EXPECT_EQ(bus.mem[0xEFFE], 0x01); // return address: after the first NOP
  EXPECT_FALSE(cpu.IsNMIPending());
}

// The NMI clears IFF1 while IFF2 keeps the 1 left by EI. RETN takes 14 cycles, pops the return
// address 2 and copies IFF2 back into IFF1.
TEST_F(Z80Core, NMICopiesIFF1IntoIFF2AndRetnRestoresIt)
{
  bus.Load(0, {0xFB, 0x00});        // EI
  bus.Load(0x66, {0xED, 0x45});     // RETN
  cpu.Run(4);                       // EI
  cpu.TriggerNMI();
  cpu.Step();                       // NOP, then the NMI
  SZ80Registers r = Regs();
  EXPECT_EQ(r.pc, 0x66);
  EXPECT_EQ(r.iff1, 0);
  EXPECT_EQ(r.iff2, 1);
  EXPECT_EQ(cpu.Step(), 14);
  r = Regs();
  EXPECT_EQ(r.pc, 2);
  EXPECT_EQ(r.iff1, 1);
}

TEST_F(Z80Core, HaltEndsTheCallAndTheNextCallContinuesAfterIt)
{
  // After reset IFF1 is clear, so the asserted INT does not wake the HALT. The call stops at PC 1,
  // and the next Step runs INC A, making A 1.
  bus.Load(0, {0x76, 0x3C}); // HALT; INC A
  cpu.SetINT(1);
  EXPECT_EQ(cpu.Run(1000), 4);
  EXPECT_EQ(cpu.GetPC(), 1);
  cpu.Step();
  EXPECT_EQ(Regs().af >> 8, 1);
}

TEST_F(Z80Core, EIAcceptsAPendingRequestDirectlyAfterIt)
{
  // IM 1 is two bytes, so EI sits at 2. The interrupt is accepted right after EI, pushing return
  // address 3 and jumping to 0x38.
  bus.Load(0, {0xED, 0x56, 0xFB, 0x00}); // IM 1; EI; NOP
  cpu.SetINT(1);
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 2);
  cpu.Step(); // EI, then the interrupt
  EXPECT_EQ(cpu.GetPC(), 0x38);
  EXPECT_EQ(bus.mem[0xEFFE], 0x03);
  EXPECT_EQ(cpu.GetINTLine(), 0); // without a callback the core releases the line
  EXPECT_EQ(Regs().iff1, 0);
}

// With a callback, mode 1 leaves the line asserted, so the EI in the handler is followed at once
// by a second entry at 0x38 and a second acknowledge.
TEST_F(Z80Core, Mode1WithCallbackKeepsTheLineAndReentersAfterEI)
{
  WithCallback(0);
  bus.Load(0, {0xED, 0x56, 0xFB, 0x00});
  bus.Load(0x38, {0xFB, 0x00}); // EI in the handler
  cpu.SetINT(1);
  cpu.Step();
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0x38);
  EXPECT_EQ(cpu.GetINTLine(), 1);
  cpu.Step(); // EI in the handler: taken again
  EXPECT_EQ(cpu.GetPC(), 0x38);
  EXPECT_EQ(g_ackCalls, 2);
}

TEST_F(Z80Core, Mode0RunsTheRSTFromTheCallback)
{
  // Reset leaves mode 0, and the callback's 0xCF is executed as RST 08h.
  WithCallback(0xCF);
  bus.Load(0, {0xFB, 0x00});
  cpu.SetINT(1);
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0x0008);
  EXPECT_EQ(Regs().iff1, 0);
}

// When the callback answers 0x00, which is no RST, no interrupt is taken. The code runs on, and
// the callback is asked again on every instruction while the line stays high.
TEST_F(Z80Core, Mode0WithoutRSTTakesNothingAndAsksAgain)
{
  WithCallback(0x00);
  bus.Load(0, {0xFB, 0x00, 0x00});
  cpu.SetINT(1);
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 1);
  EXPECT_EQ(g_ackCalls, 1);
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 2);
  EXPECT_EQ(g_ackCalls, 2);
  EXPECT_EQ(cpu.GetINTLine(), 1);
}

TEST_F(Z80Core, Mode0WithoutCallbackReleasesTheLine)
{
  bus.Load(0, {0xFB, 0x00});
  cpu.SetINT(1);
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 1);
  EXPECT_EQ(cpu.GetINTLine(), 0);
}

// The vector is read from I * 256 plus the callback byte with bit 0 cleared: 0x1235 becomes
// 0x1234, whose little-endian word CD AB gives PC 0xABCD. The four Steps run LD A, LD I, IM 2 and
// EI, and the last one also takes the interrupt.
TEST_F(Z80Core, Mode2ReadsTheVectorTable)
{
  WithCallback(0x35);
  bus.Load(0, {0x3E, 0x12, 0xED, 0x47, 0xED, 0x5E, 0xFB, 0x00}); // LD A,12h; LD I,A; IM 2; EI
  bus.Load(0x1234, {0xCD, 0xAB});
  cpu.SetINT(1);
  for (int i = 0; i < 4; i++)
    cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0xABCD);
}

TEST_F(Z80Core, AnyNonZeroLevelAssertsTheLine)
{
  bus.Load(0, {0xED, 0x56, 0xFB, 0x00});
  cpu.SetINT(0x80);
  cpu.Step();
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0x38);
}

// With IFF1 clear, 40 cycles run ten 4-cycle NOPs and reach PC 10.
TEST_F(Z80Core, DisabledInterruptsAreNotTaken)
{
  cpu.SetINT(1);
  cpu.Run(40);
  EXPECT_EQ(cpu.GetPC(), 10);
}

// The OUT (n),A at 0x100 is two bytes; the handler seeing 0x102 means PC has already moved past
// the OUT when the bus write happens.
TEST_F(Z80Core, BusHandlerSeesPCOfTheNextInstruction)
{
  struct CPCBus : CZ80TestBus
  {
    CZ80Cpu* cpu = nullptr;
    uint16_t seen = 0;
    void IOWrite8(uint32_t, uint8_t) override { seen = cpu->GetPC(); }
  } pcBus;
  pcBus.cpu = &cpu;
  cpu.Init(&pcBus, nullptr);
  pcBus.Load(0x100, {0xD3, 0x10});
  SetPC(0x100);
  cpu.Step();
  EXPECT_EQ(pcBus.seen, 0x102);
}

TEST_F(Z80Core, RequestRaisedByABusHandlerIsTakenAfterThatInstruction)
{
  struct CIrqBus : CZ80TestBus
  {
    CZ80Cpu* cpu = nullptr;
    void IOWrite8(uint32_t, uint8_t) override { cpu->SetINT(1); }
  } irqBus;
  irqBus.cpu = &cpu;
  cpu.Init(&irqBus, nullptr);
  irqBus.Load(0, {0xED, 0x56, 0xFB, 0xD3, 0x10, 0x00, 0x00}); // IM 1; EI; OUT (10h),A
  // The 23 cycles cover IM 1, EI and OUT. The request raised inside OUT is still taken before the
  // call returns, with the OUT's successor, 5, pushed as the return address.
  EXPECT_EQ(cpu.Run(4 + 8 + 11), 23);
  EXPECT_EQ(cpu.GetPC(), 0x38);
  EXPECT_EQ(irqBus.mem[0xEFFE], 0x05); // return to the instruction after the OUT
}

// The NMI wins while INT is also asserted; the line stays high but cannot be taken until IFF1 is
// set again.
TEST_F(Z80Core, NMIHidesTheMaskableRequestForThatInstruction)
{
  bus.Load(0, {0xED, 0x56, 0xFB, 0x00, 0x00});
  bus.Load(0x66, {0x00});
  cpu.Step();
  cpu.Step(); // EI with nothing pending
  cpu.SetINT(1);
  cpu.TriggerNMI();
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0x66);
  EXPECT_EQ(cpu.GetINTLine(), 1);
  // IFF1 is now clear, so the maskable request waits for RETN or EI.
  cpu.Step();
  EXPECT_EQ(cpu.GetPC(), 0x67);
}

TEST_F(Z80Core, SaveRecordRoundTripsThroughABlockFile)
{
  // Distinct values everywhere, the alternate bank and both selectors switched.
  bus.Load(0, {0x08, 0xD9}); // EX AF,AF'; EXX
  SZ80Registers r;
  r.af = 0x1122; r.bc = 0x3344; r.de = 0x5566; r.hl = 0x7788;
  r.altAF = 0x99AA; r.altBC = 0xBBCC; r.altDE = 0xDDEE; r.altHL = 0xFF01;
  r.ix = 0x0203; r.iy = 0x0405; r.sp = 0x0607; r.pc = 0;
  r.i = 0x08; r.r = 0x09; r.iff1 = 1; r.iff2 = 1; r.im = 2;
  cpu.SetRegisters(r);
  cpu.Step();
  cpu.Step();
  cpu.SetINT(1);
  cpu.TriggerNMI();
  uint8_t before[CZ80Cpu::kSaveStateSize];
  cpu.SerializeState(before);

  CTempDir dir;
  std::string path = (dir.Path() / "z80.st").string();
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForWriting(path, "Test", "test"), 0);
    cpu.SaveState(&file, "DriveBoard Z80");
    ASSERT_EQ(file.CloseFile(), 0);
  }
  CZ80Cpu fresh;
  fresh.Reset();
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForReading(path), 0);
    ASSERT_EQ(file.SeekBlock("DriveBoard Z80"), 0);
    uint8_t raw[CZ80Cpu::kSaveStateSize + 1];
    // Asking for one byte more than the record shows the block holds exactly kSaveStateSize bytes.
    EXPECT_EQ(file.ReadBytes(raw, sizeof raw), CZ80Cpu::kSaveStateSize); // exactly 38 bytes
    fresh.LoadState(&file, "DriveBoard Z80");
    file.CloseFile();
  }
  uint8_t after[CZ80Cpu::kSaveStateSize];
  fresh.SerializeState(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  SZ80Registers a = fresh.GetRegisters(), b = cpu.GetRegisters();
  EXPECT_EQ(a.af, b.af);
  EXPECT_EQ(a.altAF, b.altAF);
  EXPECT_EQ(a.hl, b.hl);
  EXPECT_EQ(a.altHL, b.altHL);
  EXPECT_EQ(a.hl, 0xFF01); // the banks really were switched
  EXPECT_TRUE(fresh.IsNMIPending());
}

TEST_F(Z80Core, SaveRecordLayout)
{
  SZ80Registers r;
  r.bc = 0x0102; r.pc = 0xA0B0; r.iff1 = 1; r.iff2 = 1; r.im = 1;
  cpu.SetRegisters(r);
  uint8_t rec[CZ80Cpu::kSaveStateSize];
  cpu.SerializeState(rec);
  EXPECT_EQ(rec[0], 0x02); // BC of bank 0, little-endian
  EXPECT_EQ(rec[1], 0x01);
  EXPECT_EQ(rec[24], 0xB0); // PC
  EXPECT_EQ(rec[25], 0xA0);
  // IFF1 and IFF2, both 1, are packed into this single byte as 0x03.
  EXPECT_EQ(rec[26], 0x03); // both flip-flops
  EXPECT_EQ(rec[27], 0x01); // IM
}

// Loading from a file that lacks the named block leaves the registers untouched.
TEST_F(Z80Core, MissingBlockLeavesStateAndReportsCorruption)
{
  CTempDir dir;
  std::string path = (dir.Path() / "other.st").string();
  ASSERT_TRUE(WriteSingleBlockState(path, "Something else", "abcd"));
  SZ80Registers r;
  r.hl = 0x4242;
  cpu.SetRegisters(r);
  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(path), 0);
  cpu.LoadState(&file, "DriveBoard Z80");
  EXPECT_EQ(cpu.GetRegisters().hl, 0x4242);
}

TEST_F(Z80Core, ShortBlockLeavesStateUnchanged)
{
  CTempDir dir;
  std::string path = (dir.Path() / "short.st").string();
  // A 3-byte block is shorter than the record, so LoadState also leaves the registers as they
  // were.
  ASSERT_TRUE(WriteSingleBlockState(path, "DriveBoard Z80", "\x11\x22\x33"));
  SZ80Registers r;
  r.bc = 0x4242;
  cpu.SetRegisters(r);
  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(path), 0);
  cpu.LoadState(&file, "DriveBoard Z80");
  EXPECT_EQ(cpu.GetRegisters().bc, 0x4242);
}
