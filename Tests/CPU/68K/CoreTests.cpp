// The run loop, the opcode map, instruction timing, interrupts and exceptions.

#include "M68kTestMachine.h"

#include "CPU/68K/Core68kState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{

// Address the tests expect in PC after vector `vector` is taken, one per vector. The Trap15 and
// zero-vector tests show the table at 4 * vector holds such addresses. For example, vector 4 gives
// 0x100010.
constexpr uint32_t HandlerOf(uint32_t vector) { return 0x100000 + 4 * vector; }

// One instruction that must raise an exception. Name becomes the test name, Code is loaded at the
// code base and Vector is the vector expected to be taken.
struct ExceptionCase
{
  const char* Name;
  std::vector<uint16_t> Code;
  uint32_t Vector;
};

class ExceptionTest : public ::testing::TestWithParam<ExceptionCase>
{
};

// Instruction-error exceptions stack the opcode's own address and cost 34 cycles.
TEST_P(ExceptionTest, StacksOpcodeAddressAndCostsExceptionTime)
{
  const ExceptionCase& c = GetParam();
  CTestMachine m;
  m.LoadCode(c.Code);
  // The stack pointer is read before the run so the six-byte frame can be located relative to it.
  uint32_t sp = m.A(7);
  // A one-cycle budget still executes one whole instruction, and Run reports the cycles actually
  // used rather than the budget.
  int used = m.Run(1);
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(c.Vector));
  // The frame is six bytes: the status word at sp - 6 and the long program counter at sp - 4.
  EXPECT_EQ(m.A(7), sp - 6);
  EXPECT_EQ(m.Ram.Peek32(sp - 4), CTestMachine::CodeBase);
  // Only the system byte of the stacked status is checked. It is the machine's starting supervisor
  // state with mask 7, as the reset test also expects.
  EXPECT_EQ(m.Ram.Peek16(sp - 6) & 0xFF00, 0x2700);
  EXPECT_EQ(used, 34);
}

// Line-A and line-F words go to vectors 10 and 11. Every other case is an encoding that the opcode
// map must route to the illegal-instruction vector 4 rather than decode as an instruction.
INSTANTIATE_TEST_SUITE_P(
  OpcodeMap, ExceptionTest,
  ::testing::Values(ExceptionCase{"LineA", {0xA123}, 10}, ExceptionCase{"LineF", {0xF800}, 11},
                    ExceptionCase{"Illegal", {0x4AFC}, 4}, ExceptionCase{"Movec", {0x4E7A, 0x0801}, 4},
                    ExceptionCase{"Extb", {0x49C0}, 4}, ExceptionCase{"BneFF", {0x66FF}, 4},
                    ExceptionCase{"BraFF", {0x60FF}, 4}, ExceptionCase{"MoveBFromAn", {0x1008}, 4},
                    ExceptionCase{"MoveaB", {0x1040}, 4}, ExceptionCase{"MoveToPcRelative", {0x35C0}, 4},
                    ExceptionCase{"MoveToImmediate", {0x39C0}, 4}, ExceptionCase{"MoveFromMode7Reg5", {0x303D}, 4},
                    ExceptionCase{"AddBFromAn", {0xD008}, 4}, ExceptionCase{"AddqBToAn", {0x5208}, 4},
                    ExceptionCase{"MoveqBit8", {0x7100}, 4}, ExceptionCase{"JmpDn", {0x4EC0}, 4},
                    ExceptionCase{"TstPcRelative", {0x4A7A, 0}, 4}, ExceptionCase{"ChkAn", {0x4188}, 4}),
  [](const ::testing::TestParamInfo<ExceptionCase>& p) { return std::string(p.param.Name); });

// A privileged instruction in user state stacks its own address and consumes nothing.
TEST(Core68k, PrivilegeViolationInUserState)
{
  struct Case
  {
    const char* Name;
    std::vector<uint16_t> Code;
  };
  // Each instruction here needs supervisor state, so each must trap to vector 8 when run in user
  // state.
  for (const Case& c : std::vector<Case>{{"AndiSr", {0x027C, 0xF8FF}},
                                         {"OriSr", {0x007C, 0x0700}},
                                         {"EoriSr", {0x0A7C, 0x2000}},
                                         {"MoveToSrPostInc", {0x46D8}},
                                         {"MoveToSrDisp", {0x46E8, 0x0010}},
                                         {"MoveUspToA0", {0x4E68}},
                                         {"Stop", {0x4E72, 0x2700}},
                                         {"Reset", {0x4E70}},
                                         {"Rte", {0x4E73}}})
  {
    SCOPED_TRACE(c.Name);
    CTestMachine m;
    m.LoadCode(c.Code);
    // A0 is given a known value so a privileged (A0)+ or displacement form can be seen to leave it
    // untouched.
    m.SetA(0, 0x3000);
    // Clearing SR enters user state, so the next A7 write lands in the user stack pointer.
    m.Bracket([] { Core68kSetSR(0x0000); }); // user state, user stack 0
    m.SetA(7, 0x6000);
    int used = m.Run(1);
    EXPECT_EQ(used, 34);
    EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(8));
    EXPECT_EQ(m.A(0), 0x3000u);
    // The exception switches A7 to the supervisor stack, and the user stack pointer must keep the
    // value set before the run.
    EXPECT_EQ(m.Reg(Core68kRegUSP), 0x6000u);
    EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), CTestMachine::CodeBase);
    // Exception entry sets the supervisor bit but keeps the interrupt mask of 0 that the user
    // state had.
    EXPECT_EQ(m.SR() & 0x2700, 0x2000u);
  }
}

// Setup is optional and runs after the code is loaded. Cycles is the exact count one Run(1) must
// return.
struct TimingCase
{
  const char* Name;
  std::vector<uint16_t> Code;
  std::function<void(CTestMachine&)> Setup;
  int Cycles;
};

class TimingTest : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P(TimingTest, ChargesItsCycles)
{
  const TimingCase& c = GetParam();
  CTestMachine m;
  m.LoadCode(c.Code);
  // A0 points into RAM so instructions with (A0)-based operands touch ordinary memory.
  m.SetA(0, 0x2000);
  if (c.Setup)
    c.Setup(m);
  EXPECT_EQ(m.Run(1), c.Cycles);
}

// Small builders for Setup lambdas that set the condition codes or one data register before the
// run.
auto Ccr(uint32_t ccr) { return [ccr](CTestMachine& m) { m.SetCCR(ccr); }; }
auto Dreg(int n, uint32_t v) { return [n, v](CTestMachine& m) { m.SetD(n, v); }; }

// Register shift counts cost two cycles per step on a base of 6 for byte and word and 8 for long.
// For example, LslByteReg5 costs 6 + 2 * 5 = 16 and AsrLongReg40 costs 8 + 2 * 40 = 88. A count of
// 64 costs like a count of zero. MOVEM cases add a per-register cost to their base: three long
// registers in the mask 0x8003 add 24.
INSTANTIATE_TEST_SUITE_P(
  Timing, TimingTest,
  ::testing::Values(
    TimingCase{"BneByteTaken", {0x6602}, Ccr(0), 8}, TimingCase{"BneByteNotTaken", {0x6602}, Ccr(4), 6},
    TimingCase{"BneWordTaken", {0x6600, 0x0010}, Ccr(0), 10}, TimingCase{"BneWordNotTaken", {0x6600, 0x0010}, Ccr(4), 12},
    TimingCase{"LslByteImm1", {0xE308}, nullptr, 8}, TimingCase{"LslByteImm8", {0xE108}, nullptr, 22},
    TimingCase{"LslByteReg0", {0xE328}, Dreg(1, 0), 6}, TimingCase{"LslByteReg5", {0xE328}, Dreg(1, 5), 16},
    TimingCase{"AslByteReg8", {0xE320}, Dreg(1, 8), 22}, TimingCase{"AsrLongReg40", {0xE2A0}, Dreg(1, 40), 88},
    TimingCase{"RoxlWordReg17", {0xE370}, Dreg(1, 17), 40}, TimingCase{"LslRegCount64", {0xE3A8}, Dreg(1, 64), 8},
    TimingCase{"MuluAnyOperands", {0xC0C1}, Dreg(1, 0xFFFF), 54}, TimingCase{"MulsImmediate", {0xC1FC, 0xFFFF}, nullptr, 58},
    TimingCase{"DivuByZero", {0x80FC, 0x0000}, nullptr, 144 + 38}, TimingCase{"DivsImmediate", {0x81FC, 0x0003}, Dreg(0, 10), 162},
    TimingCase{"DbraExpires", {0x51C8, 0xFFFE}, Dreg(0, 0), 16}, TimingCase{"DbraBranches", {0x51C8, 0xFFFE}, Dreg(0, 1), 12},
    TimingCase{"DbneConditionTrue", {0x56C8, 0xFFFE}, Ccr(0), 12}, TimingCase{"DbeqBranches", {0x57C8, 0xFFFE}, [](CTestMachine& m) { m.SetCCR(0); m.SetD(0, 5); }, 10},
    TimingCase{"DbeqExpires", {0x57C8, 0xFFFE}, [](CTestMachine& m) { m.SetCCR(0); m.SetD(0, 0); }, 14},
    TimingCase{"Trap3", {0x4E43}, nullptr, 38}, TimingCase{"TrapvSet", {0x4E76}, Ccr(2), 38}, TimingCase{"TrapvClear", {0x4E76}, Ccr(0), 4},
    TimingCase{"SeqTrue", {0x57C0}, Ccr(4), 6}, TimingCase{"SeqFalse", {0x57C0}, Ccr(0), 4}, TimingCase{"St", {0x50C0}, nullptr, 6},
    TimingCase{"Sf", {0x51C0}, nullptr, 4}, TimingCase{"SneMemory", {0x56D0}, Ccr(0), 12},
    TimingCase{"MovemWordTwoRegisters", {0x4C90, 0x0201}, nullptr, 20}, TimingCase{"MovemLongEmpty", {0x48D0, 0x0000}, nullptr, 8},
    TimingCase{"MovemLongPredecThree", {0x48E0, 0x8003}, nullptr, 8 + 24},
    TimingCase{"AddqWordToAn", {0x5248}, nullptr, 4}, TimingCase{"SubqWordToAn", {0x5348}, nullptr, 8},
    TimingCase{"AddqLongToAn", {0x5288}, nullptr, 8}, TimingCase{"MoveLongAbsToAbs", {0x23F9, 0, 0x3000, 0, 0x3004}, nullptr, 36},
    TimingCase{"MoveByteImmToIndexed", {0x11BC, 0x0012, 0x0000}, nullptr, 18}, TimingCase{"MoveWordPcIndexToIndexed", {0x33BB, 0x0000, 0x0000}, nullptr, 24},
    TimingCase{"MoveLongDnToPredec", {0x2100}, nullptr, 12}, TimingCase{"MoveaLongImm", {0x207C, 0, 0}, nullptr, 12},
    TimingCase{"Reset", {0x4E70}, nullptr, 132}, TimingCase{"ChkTraps", {0x4181}, [](CTestMachine& m) { m.SetD(0, 6); m.SetD(1, 5); }, 50},
    TimingCase{"ChkPasses", {0x4181}, [](CTestMachine& m) { m.SetD(0, 5); m.SetD(1, 5); }, 10},
    TimingCase{"AndiLongDn", {0x0280, 0, 0}, nullptr, 14}, TimingCase{"OriLongDn", {0x0080, 0, 0}, nullptr, 16},
    TimingCase{"AndLongImmDn", {0xC0BC, 0, 0}, nullptr, 16}, TimingCase{"AndLongAbsLDn", {0xC0B9, 0, 0x3000}, nullptr, 22},
    TimingCase{"BclrRegisterHighBit", {0x0380}, Dreg(1, 31), 10}, TimingCase{"BclrRegisterLowBit", {0x0380}, Dreg(1, 1), 10},
    TimingCase{"BtstRegister", {0x0300}, nullptr, 6}, TimingCase{"BtstImmAbsL", {0x0839, 0x0003, 0, 0x3000}, nullptr, 20},
    TimingCase{"TasIndirect", {0x4AD0}, nullptr, 18}, TimingCase{"LeaPcIndex", {0x41FB, 0x0000}, nullptr, 12},
    TimingCase{"PeaAbsL", {0x4879, 0, 0x3000}, nullptr, 20}, TimingCase{"JsrIndirect", {0x4E90}, nullptr, 16},
    TimingCase{"CmpmLong", {0xB388}, nullptr, 20}, TimingCase{"AddxLongMemory", {0xD388}, nullptr, 30},
    TimingCase{"AbcdMemory", {0xC308}, nullptr, 18}, TimingCase{"NbcdRegister", {0x4800}, nullptr, 6},
    TimingCase{"ExgRegisters", {0xC141}, nullptr, 6}, TimingCase{"MovepLong", {0x01C8, 0x0000}, nullptr, 24},
    TimingCase{"MoveToSrImmediate", {0x46FC, 0x2700}, nullptr, 16}, TimingCase{"MoveFromSrRegister", {0x40C0}, nullptr, 6},
    TimingCase{"AslMemoryAbsL", {0xE1F9, 0, 0x3000}, nullptr, 20}, TimingCase{"LinkUnlk", {0x4E56, 0xFFF8}, nullptr, 16},
    TimingCase{"MoveByteDnDn", {0x1200}, nullptr, 4}, TimingCase{"MoveWordIndirectToPredec", {0x3510}, nullptr, 12},
    TimingCase{"MoveaWordAnAn", {0x3049}, nullptr, 4}, TimingCase{"AndByteDnToPostincA7", {0xC11F}, nullptr, 12},
    TimingCase{"NotLongPredec", {0x46A0}, nullptr, 22}, TimingCase{"EoriWordIndexed", {0x0A70, 0x00FF, 0x0000}, nullptr, 22},
    TimingCase{"OriLongAbsL", {0x00B9, 0, 1, 0, 0x3000}, nullptr, 36}, TimingCase{"BtstRegisterImmediate", {0x033C, 0x0001}, nullptr, 8},
    TimingCase{"BclrStaticIndexed", {0x08B0, 0x0001, 0x0000}, nullptr, 22}, TimingCase{"TasAbsL", {0x4AF9, 0, 0x3000}, nullptr, 26},
    TimingCase{"AddaWordPcDisp", {0xD0FA, 0x0000}, nullptr, 16}, TimingCase{"AddLongImmDn", {0xD0BC, 0, 1}, nullptr, 16},
    TimingCase{"AddByteDnToIndexed", {0xD130, 0x0000}, nullptr, 18}, TimingCase{"AddiLongPredec", {0x06A0, 0, 1}, nullptr, 30},
    TimingCase{"CmpiLongDn", {0x0C80, 0, 1}, nullptr, 14}, TimingCase{"CmpiByteAbsW", {0x0C38, 0x0001, 0x3000}, nullptr, 16},
    TimingCase{"CmpLongDn", {0xB081}, nullptr, 6}, TimingCase{"CmpaWordIndirect", {0xB0D0}, nullptr, 10},
    TimingCase{"SccMemoryAbsL", {0x57F9, 0, 0x3000}, Ccr(4), 20}, TimingCase{"MoveToCcrAbsL", {0x44F9, 0, 0x3000}, nullptr, 24},
    TimingCase{"MoveFromSrAbsL", {0x40F9, 0, 0x3000}, nullptr, 20}, TimingCase{"MovemToRegistersPcIndex", {0x4CBB, 0x0003, 0x0000}, nullptr, 18 + 8},
    TimingCase{"PeaIndexed", {0x4870, 0x0000}, nullptr, 20}, TimingCase{"JmpPcIndexed", {0x4EFB, 0x0000}, nullptr, 14},
    TimingCase{"JsrAbsL", {0x4EB9, 0, 0x3000}, nullptr, 20}, TimingCase{"NegLongDn", {0x4480}, nullptr, 6},
    TimingCase{"ClrByteDisp", {0x4228, 0x0010}, nullptr, 16}, TimingCase{"NbcdAbsL", {0x4839, 0, 0x3000}, nullptr, 20},
    TimingCase{"SubxByteMemoryA7", {0x9F0F}, nullptr, 18}, TimingCase{"RorLongImm8", {0xE098}, nullptr, 24},
    TimingCase{"RoxrWordRegister2", {0xE270}, Dreg(1, 2), 10}, TimingCase{"Rts", {0x4E75}, nullptr, 16},
    TimingCase{"Rtr", {0x4E77}, nullptr, 20}, TimingCase{"Rte", {0x4E73}, nullptr, 20}, TimingCase{"Nop", {0x4E71}, nullptr, 4},
    TimingCase{"Swap", {0x4840}, nullptr, 4}, TimingCase{"Moveq", {0x7001}, nullptr, 4}, TimingCase{"Unlk", {0x4E5E}, nullptr, 12}),
  [](const ::testing::TestParamInfo<TimingCase>& p) { return std::string(p.param.Name); });

TEST(Core68k, InitTwiceLeavesTablesUnchanged)
{
  CTestMachine m;
  // Both 65536-entry tables are copied before the second Cpu68kInit so their contents can be
  // compared after it.
  std::vector<uint8_t> cycles(Core68kCycleTable, Core68kCycleTable + 65536);
  std::vector<Core68kHandler> jumps(Core68kJumpTable, Core68kJumpTable + 65536);
  m.Bracket([] { Cpu68kInit(); });
  EXPECT_TRUE(std::memcmp(cycles.data(), Core68kCycleTable, 65536) == 0);
  // Re-running init must rebuild identical timing and handler entries, so a core initialised twice
  // behaves like one initialised once.
  EXPECT_TRUE(std::equal(jumps.begin(), jumps.end(), Core68kJumpTable));
}

TEST(Core68k, A7ByteRowsStepByTwo)
{
  CTestMachine m;
  // A7 and A6 start at the same address so the only difference in the results is the register
  // number.
  m.SetA(7, 0x1000);
  m.SetA(6, 0x1000);
  m.Step({0xB01F}); // CMP.B (A7)+,D0
  // Byte post-increment through A7 moves it by two, keeping the stack word aligned. Other address
  // registers move by one.
  EXPECT_EQ(m.A(7), 0x1002u);
  m.Step({0xB01E}); // CMP.B (A6)+,D0
  EXPECT_EQ(m.A(6), 0x1001u);
}

TEST(Core68k, ResetReadsStackThenProgramCounter)
{
  CTestMachine m;
  // Recording makes the RAM log every access as kind, size, address and value.
  m.Ram.Recording = true;
  m.Bracket([] { Cpu68kReset(); });
  ASSERT_GE(m.Ram.Accesses.size(), 2u);
  // Reset must fetch the initial stack pointer from address 0 before the initial program counter
  // from address 4.
  EXPECT_EQ(m.Ram.Accesses[0], (BusAccess{'r', 4, 0, CTestMachine::StackTop}));
  EXPECT_EQ(m.Ram.Accesses[1], (BusAccess{'r', 4, 4, CTestMachine::CodeBase}));
  // Reset leaves supervisor state with interrupt mask 7.
  EXPECT_EQ(m.SR() & 0xFF00, 0x2700u);
}

TEST(Core68k, PackedStatusRegister)
{
  CTestMachine m;
  // SR is the system byte 0x27 of the starting state packed above the five condition-code bits, so
  // 0x1F yields 0x271F.
  m.SetCCR(0x1F);
  EXPECT_EQ(m.Reg(Core68kRegSR), 0x271Fu);
}

TEST(Core68k, StoppedCoreConsumesWholeBudget)
{
  CTestMachine m;
  m.Load(CTestMachine::CodeBase, {0x4E72, 0x2700});
  // The run ends at STOP and still reports the whole budget, plus 4 more.
  EXPECT_EQ(m.Run(100), 104); // STOP ends the slice: the rest counts as run
  EXPECT_NE(m.Context.Core.Stopped, 0u);
  uint32_t pc = m.Reg(Core68kRegPC);
  // While stopped, a run executes nothing and reports exactly its budget, and PC does not move.
  EXPECT_EQ(m.Run(500), 500);
  EXPECT_EQ(m.Reg(Core68kRegPC), pc);
  m.Bracket([] {
    // No budget is left over inside the core after a stopped run.
    EXPECT_EQ(Core68kRemainingCycles(), 0);
    return 0;
  });
  EXPECT_EQ(m.Context.Core.InterruptCycles, 0u);
}

TEST(Core68k, StopWakesOnInterruptAboveMask)
{
  CTestMachine m;
  // STOP #$2300 sets mask 3, so only an interrupt of level 4 or more can wake the core.
  m.Load(CTestMachine::CodeBase, {0x4E72, 0x2300, 0x4E71});
  m.Run(10);
  ASSERT_NE(m.Context.Core.Stopped, 0u);
  // The interrupt is taken inside Cpu68kSetIRQ itself, without a run. Level 4 goes through
  // autovector 24 + 4 = 28.
  m.Bracket([] { Cpu68kSetIRQ(4); });
  EXPECT_EQ(m.Context.Core.Stopped, 0u);
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(28));
  // The stacked return address is the word after STOP's immediate, so the handler returns past the
  // STOP.
  EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), CTestMachine::CodeBase + 4);
}

TEST(Core68k, StopTakesPendingInterruptAndStillEndsSlice)
{
  CTestMachine m;
  // STOP #$2000 lowers the mask to 0, which unmasks the level-3 request made before the run.
  m.Load(CTestMachine::CodeBase, {0x4E72, 0x2000, 0x4E71, 0x4E71});
  m.Ram.Poke16(HandlerOf(27), 0x4E71);
  m.Bracket([] { Cpu68kSetIRQ(3); }); // masked for now
  int used = m.Run(1000);
  EXPECT_EQ(m.Context.Core.Stopped, 0u);
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(27));
  // The interrupt is taken at once, yet the slice still ends. Its cost is the budget 1000 plus 4
  // for STOP plus the interrupt's 44.
  EXPECT_EQ(used, 1000 + 4 + 44);
}

TEST(Core68k, InterruptBetweenRunsIsChargedToNextRun)
{
  CTestMachine m;
  // Fills 64 bytes, 32 NOPs, of the level-2 handler so the following run has instructions to
  // execute there.
  for (uint32_t a = 0; a < 64; a += 2)
    m.Ram.Poke16(HandlerOf(26) + a, 0x4E71);
  // With mask 0 the request is taken immediately outside any run, and its cost is held for the
  // next run.
  m.Bracket([] { Core68kSetSR(0x2000); Cpu68kSetIRQ(2); });
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(26));
  EXPECT_EQ(m.Context.Core.InterruptCycles, 44u);
  // 100 cycles less the 44 of the interrupt: 14 NOPs (56 cycles) end the run.
  EXPECT_EQ(m.Run(100), 100);
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(26) + 28);
}

// Answers every acknowledge with -1, which the ack tests show selects the autovector. Unlike a
// board with no callback, the request level is not cleared, so it stays pending.
int AckNoDrop(int) { return -1; }

TEST(Core68k, LevelSevenIsEdgeTriggered)
{
  CTestMachine m(AckNoDrop);
  // Level 7 is taken even under mask 7.
  m.Bracket([] { Cpu68kSetIRQ(7); });
  uint32_t sp = m.A(7);
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(31));
  m.Bracket([] { Cpu68kSetIRQ(7); });
  EXPECT_EQ(m.A(7), sp); // not taken again
  // Only a change of level back to 7 counts as a new request, so dropping to 0 first makes the
  // core take it again and push a second six-byte frame.
  m.Bracket([] { Cpu68kSetIRQ(0); Cpu68kSetIRQ(7); });
  EXPECT_EQ(m.A(7), sp - 6);
}

// The acknowledge callback is a plain function taking only the level, so each case's answer
// reaches it through this global.
int g_ackAnswer;
int AckFixed(int) { return g_ackAnswer; }

// Answer is what the acknowledge callback returns. Taken says whether the interrupt must happen,
// and Vector gives the vector it must use.
struct AckCase
{
  const char* Name;
  int Answer;
  bool Taken;
  uint32_t Vector;
};

class AckTest : public ::testing::TestWithParam<AckCase>
{
};

TEST_P(AckTest, AnswerSelectsVector)
{
  const AckCase& c = GetParam();
  g_ackAnswer = c.Answer;
  CTestMachine m(AckFixed);
  // Mask 0 leaves level 5 unmasked, so only the answer decides whether the interrupt is taken.
  m.Bracket([] { Core68kSetSR(0x2000); });
  uint32_t sp = m.A(7);
  m.Bracket([] { Cpu68kSetIRQ(5); });
  if (c.Taken)
  {
    EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(c.Vector));
    EXPECT_EQ(m.A(7), sp - 6);
    // Taking the interrupt raises the mask to its own level, 5.
    EXPECT_EQ(m.SR() & 0x0700, 0x0500u);
  }
  else
  {
    // An unusable answer leaves PC, the stack and the pending interrupt cost as they were.
    EXPECT_EQ(m.Reg(Core68kRegPC), CTestMachine::CodeBase);
    EXPECT_EQ(m.A(7), sp);
    EXPECT_EQ(m.Context.Core.InterruptCycles, 0u);
  }
}

// -1 means autovector, so level 5 uses 24 + 5 = 29. -2 means the spurious vector 24. Answers 64 to
// 255 are used as the vector itself. Anything above 255 or below -2 is refused.
INSTANTIATE_TEST_SUITE_P(Interrupts, AckTest,
                         ::testing::Values(AckCase{"Autovector", -1, true, 29}, AckCase{"Spurious", -2, true, 24},
                                           AckCase{"Vector64", 64, true, 64}, AckCase{"Vector255", 255, true, 255},
                                           AckCase{"Above255", 0x100, false, 0}, AckCase{"MinusThree", -3, false, 0},
                                           AckCase{"VeryNegative", -1000000, false, 0}),
                         [](const ::testing::TestParamInfo<AckCase>& p) { return std::string(p.param.Name); });

TEST(Core68k, ZeroVectorFallsBackToUninitialisedInterrupt)
{
  g_ackAnswer = 64;
  CTestMachine m(AckFixed);
  // A zero entry for vector 64 makes the core use vector 15 instead.
  m.Ram.Poke32(4 * 64, 0);
  m.Bracket([] { Core68kSetSR(0x2000); Cpu68kSetIRQ(5); });
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(15));
  EXPECT_EQ(m.Context.Core.InterruptCycles, 4u); // the cycles of vector 64, not of 15
}

TEST(Core68k, BoardWithoutCallbackGetsAutovectorAndDropsRequest)
{
  CTestMachine m;
  // With no acknowledge callback, level 3 is taken through autovector 27 and the request level is
  // cleared afterwards.
  m.Bracket([] { Core68kSetSR(0x2000); Cpu68kSetIRQ(3); });
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(27));
  EXPECT_EQ(m.Context.Core.IntLevel, 0u);
}

TEST(Core68k, LoweringTheMaskTakesPendingInterrupt)
{
  struct Case
  {
    const char* Name;
    std::vector<uint16_t> Code;
  };
  for (const Case& c : std::vector<Case>{{"MoveToSr", {0x46FC, 0x2000}}, {"AndiToSr", {0x027C, 0xF8FF}}})
  {
    SCOPED_TRACE(c.Name);
    CTestMachine m(AckNoDrop);
    // Under the starting mask 7, the level-3 request stays pending and PC does not move.
    m.Bracket([] { Cpu68kSetIRQ(3); });
    ASSERT_EQ(m.Reg(Core68kRegPC), CTestMachine::CodeBase);
    // The code is written after the request so the pending interrupt is seen first at the
    // instruction that lowers the mask.
    uint32_t a = CTestMachine::CodeBase;
    for (uint16_t w : c.Code)
    {
      m.Ram.Poke16(a, w);
      a += 2;
    }
    m.Run(1);
    EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(27));
    // Both instructions are four bytes, so the stacked return address is the one after the
    // instruction that unmasked the interrupt.
    EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), CTestMachine::CodeBase + 4);
    EXPECT_EQ(m.Context.Core.InterruptCycles, 0u); // charged to the run that took it
  }
}

TEST(Core68k, RteTakesPendingInterruptWithRestoredPc)
{
  CTestMachine m(AckNoDrop);
  m.Bracket([] { Cpu68kSetIRQ(3); });
  m.SetA(7, 0x7000);
  // The frame RTE pops is a status word followed by the return PC.
  m.Ram.Poke16(0x7000, 0x0000);     // popped SR: user state, mask 0
  m.Ram.Poke32(0x7002, 0x00004000); // popped PC
  m.SetReg(Core68kRegUSP, 0x6000);
  m.Step({0x4E73});
  EXPECT_EQ(m.Reg(Core68kRegPC), HandlerOf(27));
  // The interrupt that RTE unmasks stacks the PC RTE just restored, not the address after RTE.
  EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), 0x4000u);
  // Moving to user state and back into supervisor for the interrupt must leave the user stack
  // pointer as set.
  EXPECT_EQ(m.Reg(Core68kRegUSP), 0x6000u);
}

TEST(Core68k, BranchToSelfEndsSlice)
{
  CTestMachine m;
  m.Load(CTestMachine::CodeBase, {0x60FE});
  // A branch to itself stops the slice and reports the budget plus 10. JMP (A0) to its own address
  // does the same with 8.
  EXPECT_EQ(m.Run(1000), 1010);
  EXPECT_EQ(m.Reg(Core68kRegPC), CTestMachine::CodeBase);
  m.SetA(0, CTestMachine::CodeBase);
  m.Load(CTestMachine::CodeBase, {0x4ED0});
  EXPECT_EQ(m.Run(1000), 1008);
}

TEST(Core68k, BsrToSelfDoesNotEndSlice)
{
  CTestMachine m;
  m.Load(CTestMachine::CodeBase, {0x61FE});
  int used = m.Run(180);
  // BSR to itself keeps running to the end of the budget: 40 bytes pushed is ten BSRs, 18 cycles
  // each, in 180 cycles.
  EXPECT_EQ(used, 180);
  EXPECT_EQ(m.A(7), CTestMachine::StackTop - 40);
}

// A bus write that runs the same 68000 further (as the net board's registers do).
class CNestingRam : public CTestRam
{
public:
  // Writing a word to 0x9000 runs the same core for 8 more cycles from inside the bus access.
  // Nested stops a second, recursive run, and NestedUsed keeps what that run reported.
  void Write16(uint32_t a, uint16_t v) override
  {
    CTestRam::Write16(a, v);
    if (a == 0x9000 && !Nested)
    {
      Nested = true;
      NestedUsed = Cpu68kRun(8);
    }
  }
  bool Nested = false;
  int NestedUsed = 0;
};

TEST(Core68k, NestedRunFromBusWrite)
{
  CTestMachine m;
  CNestingRam ram;
  // The nesting RAM uses the test machine's memory contents, so code and vectors set up by the
  // machine stay in place once it is attached.
  ram.Bytes = m.Ram.Bytes;
  m.Bracket([&] { Cpu68kAttachBus(&ram); });
  // MOVE.W D0,$9000 ; NOP ; NOP ; NOP
  ram.Poke16(CTestMachine::CodeBase, 0x33C0);
  ram.Poke32(CTestMachine::CodeBase + 2, 0x9000);
  ram.Poke16(CTestMachine::CodeBase + 6, 0x4E71);
  ram.Poke16(CTestMachine::CodeBase + 8, 0x4E71);
  ram.Poke16(CTestMachine::CodeBase + 10, 0x4E71);
  m.SetReg(Core68kRegPC, CTestMachine::CodeBase);
  int used = m.Run(100);
  EXPECT_TRUE(ram.Nested);
  // The nested run executes the NOPs at +6 and +8, four cycles each.
  EXPECT_EQ(ram.NestedUsed, 8);
  // The outer run resumes after the nested one without executing the third NOP.
  EXPECT_EQ(m.Reg(Core68kRegPC), CTestMachine::CodeBase + 10);
  // The outer loop charges the nested run's last opcode and counts from its budget.
  EXPECT_EQ(used, 8 + 4);
}

TEST(Core68k, MoveFlagsFollowANestedRun)
{
  CTestMachine m;
  CNestingRam ram;
  ram.Bytes = m.Ram.Bytes;
  m.Bracket([&] { Cpu68kAttachBus(&ram); });
  // MOVE.W D0,$9000 ; MOVEQ #0,D1 (run nested, sets Z) ; NOP
  ram.Poke16(CTestMachine::CodeBase, 0x33C0);
  ram.Poke32(CTestMachine::CodeBase + 2, 0x9000);
  ram.Poke16(CTestMachine::CodeBase + 6, 0x7200);
  ram.Poke16(CTestMachine::CodeBase + 8, 0x4E71);
  m.SetReg(Core68kRegPC, CTestMachine::CodeBase);
  // D0 = 0x8000 makes the MOVE.W set N. D1 starts nonzero so MOVEQ #0 visibly clears it.
  m.SetD(0, 0x8000);
  m.SetD(1, 0x55);
  m.Run(4);
  EXPECT_EQ(m.D(1), 0u);                  // the nested run's work stays
  // The outer MOVE stores its flags after the nested run returns, overwriting the Z the MOVEQ set.
  EXPECT_EQ(m.SR() & 0x0F, 0x08u);         // N from the MOVE, not Z from the MOVEQ
}

} // namespace
