// Per-board contexts, the bus binding, save states and brackets across threads.

#include "M68kTestMachine.h"

#include "Core/BlockFile.h"
#include "Support/LogCapture.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{

// Callbacks handed to the two test machines; each returns a different number, so the PC after an
// interrupt shows which board's callback ran.
int AckBoardA(int) { return 70; }
int AckBoardB(int) { return 80; }

TEST(Cpu68kContext, BoardsKeepSeparateRegistersBusAndCallback)
{
  CTestMachine a(AckBoardA);
  CTestMachine b(AckBoardB);
  a.SetD(0, 0x11111111);
  b.SetD(0, 0x22222222);
  // MOVE.L D0,$3000 on each board
  a.Load(CTestMachine::CodeBase, {0x23C0, 0x0000, 0x3000});
  b.Load(CTestMachine::CodeBase, {0x23C0, 0x0000, 0x3000});
  a.Run(1);
  b.Run(1);
  // Each board stored its own D0 through its own bus, which shows that neither the register file
  // nor the RAM is shared.
  EXPECT_EQ(a.Ram.Peek32(0x3000), 0x11111111u);
  EXPECT_EQ(b.Ram.Peek32(0x3000), 0x22222222u);
  EXPECT_EQ(a.Context.Bus, &a.Ram);
  EXPECT_EQ(b.Context.Bus, &b.Ram);
  // SR 0x2000 sets supervisor mode with interrupt mask 0, so the pending level-1 request is taken
  // at once; the PC is then 0x100000 plus four times the callback's number, 0x100118 for A and
  // 0x100140 for B.
  a.Bracket([] { Core68kSetSR(0x2000); Cpu68kSetIRQ(1); });
  b.Bracket([] { Core68kSetSR(0x2000); Cpu68kSetIRQ(1); });
  EXPECT_EQ(a.Reg(Core68kRegPC), 0x100000u + 4 * 70);
  EXPECT_EQ(b.Reg(Core68kRegPC), 0x100000u + 4 * 80);
}

TEST(Cpu68kContext, SaveRecordLayout)
{
  CTestMachine m;
  // Register i holds 0x01010101 × (i + 1): D0 gets 0x01010101, and A7 at i = 15 gets 0x10101010.
  for (int i = 0; i < 16; ++i)
    m.SetReg(i, 0x01010101u * uint32_t(i + 1));
  m.SetReg(Core68kRegPC, 0x00123456);
  m.Context.Core.IntLevel = 0x300;
  m.Context.Core.Stopped = 1;
  uint8_t record[Cpu68kSaveRecordSize];
  m.Bracket([&] { Cpu68kBuildSaveRecord(record); });
  // Reads a little-endian 32-bit word from the record.
  auto word = [&](int offset) {
    return uint32_t(record[offset]) | (uint32_t(record[offset + 1]) << 8) | (uint32_t(record[offset + 2]) << 16) |
           (uint32_t(record[offset + 3]) << 24);
  };
  // The checked layout: request level at 0, stopped flag at 8, D0 to A7 from 12, PC at 76, SR at
  // 80 and IR in the word at 132.
  EXPECT_EQ(word(0), 0x300u);
  EXPECT_EQ(word(8), 1u);
  EXPECT_EQ(word(12), 0x01010101u);      // D0
  EXPECT_EQ(word(12 + 4 * 15), 0x10101010u); // A7
  EXPECT_EQ(word(12 + 4 * 16), 0x00123456u); // PC
  EXPECT_EQ(word(12 + 4 * 17), m.SR());      // SR
  EXPECT_EQ(word(12 + 4 * 31 - 4), m.Context.Core.IR); // IR is the last word
}

struct SaveCase
{
  const char* Name;
  bool Supervisor;
};

class SaveLoadTest : public ::testing::TestWithParam<SaveCase>
{
};

TEST_P(SaveLoadTest, RoundTripRestoresEverything)
{
  CTempDir dir;
  std::string path = dir.File("state.st");
  CTestMachine m;
  m.Bracket([&] {
    // SR 0x0015 clears the supervisor bit, so the user case is saved in user mode.
    if (!GetParam().Supervisor)
      Core68kSetSR(0x0015);
  });
  for (int i = 0; i < 15; ++i)
    m.SetReg(i, 0xA0000000u + uint32_t(i));
  m.SetReg(Core68kRegSP, 0x5550);
  m.SetReg(Core68kRegUSP, 0x4440);
  m.SetReg(Core68kRegISP, 0x3330);
  m.SetReg(Core68kRegPC, 0x2222);
  m.Context.Core.IntLevel = 0x200;
  m.Context.Core.Stopped = 1;
  m.Context.Core.InterruptCycles = 44;
  // A full copy of the context to compare against after the load.
  Cpu68kContext saved = m.Context;

  CNamedBlockFile out;
  ASSERT_EQ(out.OpenForWriting(path, "Lumenforge Save State", "test"), 0);
  m.Bracket([&] { Cpu68kSaveState(&out, "Sound Board 68K"); });
  ASSERT_EQ(out.CloseFile(), 0);

  // Scramble, then load.
  m.Bracket([] {
    Core68kSetSR(0x2700);
    for (int i = 0; i < 21; ++i)
      Core68kSetRegister(i == 17 ? 0 : i, 0xDEADBEEF);
  });
  m.Context.Core.IntLevel = 0;
  m.Context.Core.Stopped = 0;
  CNamedBlockFile in;
  ASSERT_EQ(in.OpenForReading(path), 0);
  m.Bracket([&] { Cpu68kLoadState(&in, "Sound Board 68K"); });
  in.CloseFile();

  // Registers 0 to 27 are compared through the core's own getter on the saved copy, so the check
  // holds whatever index maps to each stack pointer.
  for (int i = 0; i <= 27; ++i)
    EXPECT_EQ(m.Reg(i), Core68kGetRegister(&saved.Core, i)) << "register " << i;
  EXPECT_EQ(m.Context.Core.IntLevel, 0x200u);
  EXPECT_EQ(m.Context.Core.Stopped, 1u);
  EXPECT_EQ(m.Context.Core.InterruptCycles, 44u);
  // The bank slot of the other mode holds that mode's stack pointer; the current
  // mode's slot is a stale copy while A7 is live.
  int otherSlot = GetParam().Supervisor ? 0 : 4;
  EXPECT_EQ(m.Context.Core.SPBank[otherSlot], saved.Core.SPBank[otherSlot]);
  EXPECT_EQ(m.Context.Core.FlagS, saved.Core.FlagS);
}

INSTANTIATE_TEST_SUITE_P(Cpu68kContext, SaveLoadTest,
                         ::testing::Values(SaveCase{"Supervisor", true}, SaveCase{"User", false}),
                         [](const ::testing::TestParamInfo<SaveCase>& p) { return std::string(p.param.Name); });

TEST(Cpu68kContext, MissingOrShortBlockLeavesContextAlone)
{
  CTempDir dir;
  std::string path = dir.File("state.st");
  // The file holds only a 60-byte 'DSB2 68K' block, which the load rejects, while 'Sound Board
  // 68K' is missing altogether; both cases must log one error.
  ASSERT_TRUE(WriteSingleBlockState(path, "DSB2 68K", std::string(60, '\0')));
  for (const char* name : {"Sound Board 68K", "DSB2 68K"})
  {
    SCOPED_TRACE(name);
    CTestMachine m;
    m.SetD(3, 0x12345678);
    Cpu68kContext before = m.Context;
    CLogCapture log;
    CNamedBlockFile in;
    ASSERT_EQ(in.OpenForReading(path), 0);
    m.Bracket([&] { Cpu68kLoadState(&in, name); });
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0], "Unable to load 68K state. Save state file is corrupt.");
    // Byte-for-byte equality shows that the failed load wrote nothing into the core.
    EXPECT_EQ(0, std::memcmp(&before.Core, &m.Context.Core, sizeof before.Core));
  }
}

TEST(Cpu68kContext, LoadedRequestLevelStaysWithinSevenLevels)
{
  CTestMachine m;
  uint8_t record[Cpu68kSaveRecordSize];
  m.Bracket([&] { Cpu68kBuildSaveRecord(record); });
  record[0] = record[1] = record[2] = record[3] = 0xFF; // a corrupt request level
  m.Bracket([&] { Cpu68kApplySaveRecord(record); });
  // All ones is clamped to 0x700, the highest of the seven levels.
  EXPECT_EQ(m.Context.Core.IntLevel, 0x700u);
  m.Bracket([] { Core68kSetSR(0x2000); });
  // With the mask lowered, the level-7 request is taken through vector 31, so the PC becomes
  // 0x100000 + 124.
  EXPECT_EQ(m.Reg(Core68kRegPC), 0x100000u + 4 * 31);
}

// MOVEQ #0,D0 ; loop: ADDQ.L #1,D0 ; BRA loop
void LoadCounter(CTestMachine& m)
{
  // 0x60FC branches back 4 bytes to the ADDQ, so D0 counts the loop rounds.
  m.LoadCode({0x7000, 0x5280, 0x60FC});
}

TEST(Cpu68kContext, BracketsOnTwoThreadsNeverOverlap)
{
  // The reference runs alone on this thread; each threaded board must reach the same D0 after the
  // same 3000 slices of 100 cycles, which fails if the two threads' runs mix their contexts.
  constexpr int Slices = 3000;
  CTestMachine reference;
  LoadCounter(reference);
  for (int i = 0; i < Slices; ++i)
    reference.Run(100);
  const uint32_t expected = reference.D(0);

  CTestMachine a, b;
  LoadCounter(a);
  LoadCounter(b);
  auto work = [](CTestMachine* m) {
    for (int i = 0; i < Slices; ++i)
      m->Run(100);
  };
  std::thread ta(work, &a), tb(work, &b);
  ta.join();
  tb.join();
  EXPECT_EQ(a.D(0), expected);
  EXPECT_EQ(b.D(0), expected);
  EXPECT_EQ(a.Context.Bus, &a.Ram);
  EXPECT_EQ(b.Context.Bus, &b.Ram);
}

// A board whose bus write drives a second board's 68000 inside its own bracket.
class CBridgeRam : public CTestRam
{
public:
  void Write16(uint32_t a, uint16_t v) override
  {
    CTestRam::Write16(a, v);
    // A 16-bit write to 0x9000 runs the other board for as many cycles as the value written, from
    // inside this board's own run.
    if (a == 0x9000 && Other)
      OtherUsed = Other->Run(v);
  }
  CTestMachine* Other = nullptr;
  int OtherUsed = 0;
};

TEST(Cpu68kContext, NestedBracketOfAnotherBoardKeepsOuterState)
{
  CTestMachine outer;
  CTestMachine inner;
  CBridgeRam bridge;
  bridge.Bytes = outer.Ram.Bytes;
  bridge.Other = &inner;
  outer.Bracket([&] { Cpu68kAttachBus(&bridge); });
  LoadCounter(inner);
  // MOVE.W #40,$9000 ; MOVEQ #7,D1 ; NOP
  bridge.Poke16(CTestMachine::CodeBase, 0x33FC);
  bridge.Poke16(CTestMachine::CodeBase + 2, 40);
  bridge.Poke32(CTestMachine::CodeBase + 4, 0x9000);
  bridge.Poke16(CTestMachine::CodeBase + 8, 0x7207);
  bridge.Poke16(CTestMachine::CodeBase + 10, 0x4E71);
  outer.SetReg(Core68kRegPC, CTestMachine::CodeBase);
  outer.SetD(0, 0xCAFE);
  // The 24 cycles cover MOVE.W #imm,abs.L (20) and MOVEQ (4), so the NOP at CodeBase + 10 does not
  // run and the PC stops there.
  int used = outer.Run(24);
  EXPECT_EQ(used, 24);
  // The written 40 becomes the inner run's budget, and all of it is used: MOVEQ takes 4, then two
  // rounds of ADDQ.L (8) and BRA (10), for 4 + 18 + 18 = 40.
  EXPECT_EQ(bridge.OtherUsed, 40);
  // D0 still holding 0xCAFE shows that the inner run left the outer board's registers alone.
  EXPECT_EQ(outer.D(0), 0xCAFEu);
  EXPECT_EQ(outer.D(1), 7u);
  EXPECT_EQ(outer.Reg(Core68kRegPC), CTestMachine::CodeBase + 10);
  EXPECT_EQ(outer.Context.Bus, &bridge);
  EXPECT_EQ(inner.D(0), 2u); // MOVEQ, then two ADDQ/BRA rounds in 40 cycles
  EXPECT_EQ(inner.Context.Bus, &inner.Ram);
}

} // namespace
