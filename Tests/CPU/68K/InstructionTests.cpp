// Instruction results, flags, register updates and bus-access order at the edges that
// the single-step vectors and the qemu programs do not reach.

#include "M68kTestMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// Condition-code bit masks as they sit in the low byte of SR.
constexpr uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// Bus accesses other than the fetches from the code area.
std::vector<BusAccess> DataAccesses(const CTestMachine& m)
{
  // Drops accesses inside the 64 bytes from the code base, so the result holds only operand reads
  // and writes. This relies on data addresses in the cases lying outside that window.
  std::vector<BusAccess> out;
  for (const BusAccess& a : m.Ram.Accesses)
    if (a.Address < CTestMachine::CodeBase || a.Address >= CTestMachine::CodeBase + 0x40)
      out.push_back(a);
  return out;
}

// Setup may be null, but Check is called unconditionally, so every case must supply one.
struct InstructionCase
{
  const char* Name;
  std::vector<uint16_t> Code;
  std::function<void(CTestMachine&)> Setup;
  std::function<void(CTestMachine&)> Check;
};

class InstructionTest : public ::testing::TestWithParam<InstructionCase>
{
};

TEST_P(InstructionTest, Behaves)
{
  const InstructionCase& c = GetParam();
  CTestMachine m;
  m.LoadCode(c.Code);
  // The flags are cleared before Setup so a case's expected CCR starts from zero unless Setup sets
  // bits.
  m.SetCCR(0);
  if (c.Setup)
    c.Setup(m);
  // Recording starts after Setup, so its pokes are not logged and only the instruction's own
  // accesses appear.
  m.Ram.Recording = true;
  m.Run(1);
  c.Check(m);
}

using M = CTestMachine;
using Accesses = std::vector<BusAccess>;

const InstructionCase kCases[] = {
  // Addressing
  {"MoveLongToPredecIsTwoWordWrites", {0x2100},
   [](M& m) { m.SetA(0, 0x1000); m.SetD(0, 0x11223344); },
   [](M& m) {
     // A long write to -(A0) becomes two word writes, low word first at the higher address.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 2, 0xFFE, 0x3344}, {'w', 2, 0xFFC, 0x1122}}));
     EXPECT_EQ(m.A(0), 0xFFCu);
   }},
  {"MoveLongToIndirectIsOneWrite", {0x2080},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0x11223344); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 4, 0x2000, 0x11223344}})); }},
  {"MoveA0ToPredecA0StoresOldValue", {0x2108},
   [](M& m) { m.SetA(0, 0x1000); },
   [](M& m) {
     // The value written is A0 before its decrement: 0x1000 goes low word at 0xFFE, then 0 at
     // 0xFFC.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 2, 0xFFE, 0x1000}, {'w', 2, 0xFFC, 0x0000}}));
     EXPECT_EQ(m.A(0), 0xFFCu);
   }},
  {"MoveWordPostincBoth", {0x30D8},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke16(0x2000, 0xBEEF); },
   [](M& m) {
     // The source increment happens before the destination address is formed, so the write lands
     // at 0x2002 and A0 ends at 0x2004.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 2, 0x2000, 0xBEEF}, {'w', 2, 0x2002, 0xBEEF}}));
     EXPECT_EQ(m.A(0), 0x2004u);
   }},
  {"MoveWordPredecBoth", {0x3120},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) {
     Accesses d = DataAccesses(m);
     ASSERT_EQ(d.size(), 2u);
     // The source is decremented and read first at 0x1FFE, then the destination at 0x1FFC.
     EXPECT_EQ(d[0].Address, 0x1FFEu);
     EXPECT_EQ(d[1].Address, 0x1FFCu);
   }},
  {"MoveBytePostincA7StepsTwo", {0x101F},
   [](M& m) { m.SetA(7, 0x3000); m.Ram.Poke8(0x3000, 0x5A); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x3002u); EXPECT_EQ(m.D(0) & 0xFF, 0x5Au); }},
  {"MoveBytePredecA7StepsTwo", {0x1F00},
   [](M& m) { m.SetA(7, 0x3000); m.SetD(0, 0x77); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x2FFEu); EXPECT_EQ(m.Ram.Peek8(0x2FFE), 0x77); }},
  {"MoveBytePostincA6StepsOne", {0x101E},
   [](M& m) { m.SetA(6, 0x1000); },
   [](M& m) { EXPECT_EQ(m.A(6), 0x1001u); }},
  {"MoveBytePostincA7ToPredecA7", {0x1F1F},
   [](M& m) { m.SetA(7, 0x3000); m.Ram.Poke8(0x3000, 0x42); },
   [](M& m) {
     // Post-increment moves A7 to 0x3002 and pre-decrement brings it back, so both accesses use
     // 0x3000.
     EXPECT_EQ(m.A(7), 0x3000u);
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 1, 0x3000, 0x42}, {'w', 1, 0x3000, 0x42}}));
   }},
  {"IndexWordIsSignExtended", {0x1430, 0x1000},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(1, 0x0001FFFF); },
   [](M& m) { EXPECT_EQ(DataAccesses(m)[0].Address, 0x1FFFu); }},
  {"IndexLongIsWhole", {0x1430, 0x1800},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(1, 0x0001FFFF); },
   [](M& m) { EXPECT_EQ(DataAccesses(m)[0].Address, 0x21FFFu); }},
  {"BriefWordIgnoresBits10To8", {0x1430, 0xF7FE},
   [](M& m) { m.SetA(0, 0x2000); m.SetA(7, 0x0100); },
   [](M& m) { EXPECT_EQ(DataAccesses(m)[0].Address, 0x20FEu); }},
  {"AbsWordIsSignExtended", {0x1038, 0x8000}, nullptr,
   [](M& m) { EXPECT_EQ(DataAccesses(m)[0].Address, 0xFF8000u); }},
  {"AbsLongIsMasked", {0x1039, 0x1234, 0x5678}, nullptr,
   [](M& m) { EXPECT_EQ(DataAccesses(m)[0].Address, 0x345678u); }},
  {"IndexUsesIncrementedRegister", {0x3398, 0x8000},
   [](M& m) { m.SetA(0, 0x2000); m.SetA(1, 0x3000); },
   [](M& m) {
     Accesses d = DataAccesses(m);
     ASSERT_EQ(d.size(), 2u);
     // Extension 0x8000 indexes by A0.W, which is already incremented to 0x2002, so the write goes
     // to 0x3000 + 0x2002 = 0x5002.
     EXPECT_EQ(d[1].Address, 0x5002u);
   }},
  {"MoveBytePostincSameRegister", {0x10D8},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) {
     // The source byte increment applies before the destination address is taken, so A0 is used at
     // 0x2000 and 0x2001 and ends at 0x2002.
     Accesses d = DataAccesses(m);
     ASSERT_EQ(d.size(), 2u);
     EXPECT_EQ(d[0].Address, 0x2000u);
     EXPECT_EQ(d[1].Address, 0x2001u);
     EXPECT_EQ(m.A(0), 0x2002u);
   }},
  {"MoveWordAbsLongToAbsLongOrder", {0x33F9, 0x0000, 0x3000, 0x0000, 0x4000},
   [](M& m) { m.Ram.Poke16(0x3000, 0x1234); },
   [](M& m) {
     // The full log including fetches shows the source operand is read before the destination's
     // address words are fetched. PC ends past all five words.
     Accesses all = m.Ram.Accesses;
     ASSERT_EQ(all.size(), 5u);
     EXPECT_EQ(all[1], (BusAccess{'r', 4, 0x1002, 0x3000}));
     EXPECT_EQ(all[2], (BusAccess{'r', 2, 0x3000, 0x1234}));
     EXPECT_EQ(all[3], (BusAccess{'r', 4, 0x1006, 0x4000}));
     EXPECT_EQ(all[4], (BusAccess{'w', 2, 0x4000, 0x1234}));
     EXPECT_EQ(m.Reg(Core68kRegPC), 0x100Au);
   }},
  {"MoveByteImmediateUsesLowByte", {0x103C, 0x12FF},
   [](M& m) { m.SetD(0, 0xAABBCCDD); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xAABBCCFFu); EXPECT_EQ(m.CCR(), X | N); }},
  {"MoveaWordSignExtendsAndKeepsFlags", {0x307C, 0x8000},
   [](M& m) { m.SetCCR(X | Z | C); },
   [](M& m) { EXPECT_EQ(m.A(0), 0xFFFF8000u); EXPECT_EQ(m.CCR(), X | Z | C); }},
  {"MoveaLongPostincSameRegister", {0x2058},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke32(0x2000, 0x12345678); },
   [](M& m) { EXPECT_EQ(m.A(0), 0x12345678u); }},
  {"OddWordReadReachesBus", {0x3010},
   [](M& m) { m.SetA(0, 0x2001); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 2, 0x2001, 0}})); }},

  // Add and subtract
  {"AddWordToPostincReadsAndWritesOnce", {0xD158},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0x0001); m.Ram.Poke16(0x2000, 0x7FFF); },
   [](M& m) {
     // The destination is read and written once each at 0x2000. 0x7FFF + 1 = 0x8000 sets N and V
     // without carry.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 2, 0x2000, 0x7FFF}, {'w', 2, 0x2000, 0x8000}}));
     EXPECT_EQ(m.A(0), 0x2002u);
     EXPECT_EQ(m.CCR(), N | V);
   }},
  {"AddByteCarriesIntoXKeepsUpperBits", {0xD001},
   [](M& m) { m.SetD(0, 0x123456FF); m.SetD(1, 1); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x12345600u); EXPECT_EQ(m.CCR(), X | Z | C); }},
  {"SubLongBorrow", {0x9081},
   [](M& m) { m.SetD(0, 0); m.SetD(1, 1); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFFFFFu); EXPECT_EQ(m.CCR(), X | N | C); }},
  {"AddxLongZeroKeepsZ", {0xD181},
   [](M& m) { m.SetD(0, 0xFFFFFFFF); m.SetD(1, 0); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), X | C); }},
  {"SubxByteSameRegisterMemory", {0x9108},
   [](M& m) { m.SetA(0, 0x1000); },
   [](M& m) {
     // Source and destination both pre-decrement A0, to 0xFFF and then 0xFFE. The result byte is
     // written at the second address.
     Accesses d = DataAccesses(m);
     ASSERT_EQ(d.size(), 3u);
     EXPECT_EQ(d[0].Address, 0xFFFu);
     EXPECT_EQ(d[1].Address, 0xFFEu);
     EXPECT_EQ(d[2], (BusAccess{'w', 1, 0xFFE, 0}));
     EXPECT_EQ(m.A(0), 0xFFEu);
   }},
  {"AddxByteA7StepsTwo", {0xD30F},
   [](M& m) { m.SetA(7, 0x3000); m.SetA(1, 0x2000); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x2FFEu); EXPECT_EQ(m.A(1), 0x1FFFu); }},
  {"AddqWordToAnIsLongNoFlags", {0x5048},
   [](M& m) { m.SetA(0, 0x0000FFFF); m.SetCCR(N | C); },
   [](M& m) { EXPECT_EQ(m.A(0), 0x00010007u); EXPECT_EQ(m.CCR(), N | C); }},
  {"SubqWordFromA7IsLong", {0x534F},
   [](M& m) { m.SetA(7, 0x10000); },
   [](M& m) { EXPECT_EQ(m.A(7), 0xFFFFu); }},
  {"AddaWordSignExtends", {0xD0C0},
   [](M& m) { m.SetA(0, 0x10000); m.SetD(0, 0x00018000); },
   [](M& m) { EXPECT_EQ(m.A(0), 0x8000u); }},
  {"AddaLongPostincSameRegister", {0xD1D8},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke32(0x2000, 0x100); },
   [](M& m) { EXPECT_EQ(m.A(0), 0x2104u); }},
  {"AddiLongAbsLongOrder", {0x06B9, 0x0000, 0x0005, 0x0000, 0x3000},
   [](M& m) { m.Ram.Poke32(0x3000, 10); },
   [](M& m) {
     // The immediate is fetched before the absolute address, then the operand is read as 10 and
     // written back as 15.
     Accesses all = m.Ram.Accesses;
     ASSERT_EQ(all.size(), 5u);
     EXPECT_EQ(all[1], (BusAccess{'r', 4, 0x1002, 5}));
     EXPECT_EQ(all[2], (BusAccess{'r', 4, 0x1006, 0x3000}));
     EXPECT_EQ(all[3], (BusAccess{'r', 4, 0x3000, 10}));
     EXPECT_EQ(all[4], (BusAccess{'w', 4, 0x3000, 15}));
   }},

  // Compare, negate, clear, extend, CHK
  {"CmpByteBorrowLeavesX", {0xB001},
   [](M& m) { m.SetD(0, 0); m.SetD(1, 1); m.SetCCR(0); },
   [](M& m) { EXPECT_EQ(m.CCR(), N | C); }},
  {"CmpaWordSignExtends", {0xB0FC, 0xFFFF},
   [](M& m) { m.SetA(0, 0xFFFFFFFF); },
   [](M& m) { EXPECT_EQ(m.CCR() & Z, Z); }},
  {"CmpmByteA7", {0xBF0F},
   [](M& m) { m.SetA(7, 0x3000); m.Ram.Poke8(0x3000, 5); m.Ram.Poke8(0x3002, 5); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x3004u); EXPECT_EQ(m.CCR(), Z); }},
  {"NegByte80", {0x4400},
   [](M& m) { m.SetD(0, 0x80); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x80u); EXPECT_EQ(m.CCR(), X | N | V | C); }},
  {"NegLongZero", {0x4480},
   [](M& m) { m.SetD(0, 0); m.SetCCR(X | C); },
   [](M& m) { EXPECT_EQ(m.CCR(), Z); }},
  {"NegxWordZeroWithX", {0x4040},
   [](M& m) { m.SetD(0, 0); m.SetCCR(X | Z); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFu); EXPECT_EQ(m.CCR(), X | N | C); }},
  {"NegxWordZeroKeepsSetZ", {0x4040},
   [](M& m) { m.SetD(0, 0); m.SetCCR(Z); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), Z); }},
  {"NegxWordZeroKeepsClearZ", {0x4040},
   [](M& m) { m.SetD(0, 0); m.SetCCR(0); },
   [](M& m) { EXPECT_EQ(m.CCR(), 0u); }},
  {"ClrWordWritesWithoutReading", {0x4250},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke16(0x2000, 0xFFFF); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 2, 0x2000, 0}})); EXPECT_EQ(m.CCR(), Z); }},
  {"ExtWord", {0x4880},
   [](M& m) { m.SetD(0, 0x12345680); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x1234FF80u); EXPECT_EQ(m.CCR(), N); }},
  {"ExtLong", {0x48C0},
   [](M& m) { m.SetD(0, 0x1234FF80); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFFF80u); EXPECT_EQ(m.CCR(), N); }},
  {"ChkInBoundsKeepsN", {0x4181},
   [](M& m) { m.SetD(0, 5); m.SetD(1, 5); m.SetCCR(N | V | C); },
   [](M& m) { EXPECT_EQ(m.CCR(), N); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1002u); }},
  {"ChkAboveBoundTrapsWithNClear", {0x4181},
   [](M& m) { m.SetD(0, 6); m.SetD(1, 5); m.SetCCR(N); },
   [](M& m) {
     // 6 exceeds the bound 5, so vector 6 is taken with N clear and the address of the next
     // instruction stacked.
     EXPECT_EQ(m.CCR(), 0u);
     EXPECT_EQ(m.Reg(Core68kRegPC), 0x100000u + 4 * 6);
     EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), 0x1002u);
   }},
  {"ChkNegativeTrapsWithNSet", {0x4181},
   [](M& m) { m.SetD(0, 0xFFFF); m.SetD(1, 5); },
   [](M& m) { EXPECT_EQ(m.Ram.Peek16(m.A(7)) & 0x1F, N); }},

  // Multiply, divide, decimal
  {"MuluMaximum", {0xC0FC, 0xFFFF},
   [](M& m) { m.SetD(0, 0xFFFF); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFE0001u); EXPECT_EQ(m.CCR(), N); }},
  {"MulsMinusOne", {0xC1FC, 0xFFFF},
   [](M& m) { m.SetD(0, 0x8000); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x00008000u); EXPECT_EQ(m.CCR(), 0u); }},
  {"DivuQuotientAndRemainder", {0x80FC, 0x0003},
   [](M& m) { m.SetD(0, 10); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x00010003u); }},
  {"DivuOverflowKeepsEverythingButV", {0x80FC, 0x0001},
   [](M& m) { m.SetD(0, 0x10000); m.SetCCR(X | N | C); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x10000u); EXPECT_EQ(m.CCR(), X | N | V | C); }},
  {"DivsNegativeDivisor", {0x81FC, 0xFFFD},
   [](M& m) { m.SetD(0, uint32_t(-10)); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFF0003u); }},
  {"DivsNegativeQuotient", {0x81FC, 0xFFFD},
   [](M& m) { m.SetD(0, 10); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x0001FFFDu); EXPECT_EQ(m.CCR(), N); }},
  {"DivsMostNegativeByMinusOne", {0x81FC, 0xFFFF},
   [](M& m) { m.SetD(0, 0x80000000); m.SetCCR(X | N | V | C); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), X | Z); }},
  {"DivuByZeroTrapsAfterReadingDivisor", {0x80D8},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 77); m.SetCCR(N); },
   [](M& m) {
     // The (A0)+ divisor is read and A0 advanced before the zero divisor traps to vector 5 with D0
     // unchanged.
     EXPECT_EQ(m.A(0), 0x2002u);
     EXPECT_EQ(m.D(0), 77u);
     EXPECT_EQ(m.Reg(Core68kRegPC), 0x100000u + 4 * 5);
     EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), 0x1002u);
   }},
  {"AbcdCarry", {0xC101},
   [](M& m) { m.SetD(0, 0x99); m.SetD(1, 0x01); m.SetCCR(Z); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0u); EXPECT_EQ(m.CCR() & (X | Z | C), X | Z | C); }},
  {"AbcdNoCarry", {0xC101},
   [](M& m) { m.SetD(0, 0x45); m.SetD(1, 0x38); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0x83u); EXPECT_EQ(m.CCR() & (X | C), 0u); }},
  {"SbcdBorrow", {0x8101},
   [](M& m) { m.SetD(0, 0x00); m.SetD(1, 0x01); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0x99u); EXPECT_EQ(m.CCR() & (X | C), X | C); }},
  {"NbcdOne", {0x4800},
   [](M& m) { m.SetD(0, 0x01); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0x99u); EXPECT_EQ(m.CCR() & (X | C), X | C); }},
  {"NbcdZeroWritesNothing", {0x4810},
   [](M& m) { m.SetA(0, 0x2000); m.SetCCR(X | C | Z); m.SetCCR(C | Z); },
   [](M& m) {
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 1, 0x2000, 0}}));
     EXPECT_EQ(m.CCR(), N | Z);
   }},
  {"NbcdZeroWithX", {0x4800},
   [](M& m) { m.SetD(0, 0); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0x99u); }},

  // Shifts and rotates
  {"AslByteByEightFromRegister", {0xE320},
   [](M& m) { m.SetD(0, 0x01); m.SetD(1, 8); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0u); EXPECT_EQ(m.CCR(), X | Z | V | C); }},
  {"AslByteImmediateEightAllOnes", {0xE100},
   [](M& m) { m.SetD(0, 0xFF); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0u); EXPECT_EQ(m.CCR(), X | Z | V | C); }},
  {"AslByteImmediateSevenAllOnes", {0xEF00},
   [](M& m) { m.SetD(0, 0xFF); },
   [](M& m) { EXPECT_EQ(m.D(0) & 0xFF, 0x80u); EXPECT_EQ(m.CCR(), X | N | C); }},
  {"AslWordOverflow", {0xE340},
   [](M& m) { m.SetD(0, 0x4000); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x8000u); EXPECT_EQ(m.CCR(), N | V); }},
  {"AsrLongBeyondWidthNegative", {0xE2A0},
   [](M& m) { m.SetD(0, 0x80000000); m.SetD(1, 40); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFFFFFu); EXPECT_EQ(m.CCR(), X | N | C); }},
  {"LsrLongByWidth", {0xE2A8},
   [](M& m) { m.SetD(0, 0x80000000); m.SetD(1, 32); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), X | Z | C); }},
  {"LsrLongBeyondWidth", {0xE2A8},
   [](M& m) { m.SetD(0, 0xFFFFFFFF); m.SetD(1, 33); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), Z); }},
  {"CountSixtyFourActsAsZero", {0xE3B8},
   [](M& m) { m.SetD(0, 0x12345678); m.SetD(1, 64); m.SetCCR(X | C); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x12345678u); EXPECT_EQ(m.CCR(), X); }},
  {"RoxCountZeroCopiesX", {0xE3B0},
   [](M& m) { m.SetD(0, 1); m.SetD(1, 0); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.CCR(), X | C); }},
  {"RolByteByEight", {0xE338},
   [](M& m) { m.SetD(0, 0x81); m.SetD(1, 8); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x81u); EXPECT_EQ(m.CCR(), N | C); }},
  {"RorWordBySixteen", {0xE278},
   [](M& m) { m.SetD(0, 0x8001); m.SetD(1, 16); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x8001u); EXPECT_EQ(m.CCR(), N | C); }},
  {"RolLongByThirtyTwo", {0xE3B8},
   [](M& m) { m.SetD(0, 0x00000001); m.SetD(1, 32); },
   [](M& m) { EXPECT_EQ(m.D(0), 1u); EXPECT_EQ(m.CCR(), C); }},
  {"RoxlWordBySeventeen", {0xE370},
   [](M& m) { m.SetD(0, 0x1234); m.SetD(1, 17); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x1234u); EXPECT_EQ(m.CCR(), X | C); }},
  {"RoxrLongByThirtyThree", {0xE2B0},
   [](M& m) { m.SetD(0, 0x80000000); m.SetD(1, 33); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x80000000u); EXPECT_EQ(m.CCR(), N); }},
  {"RoxrByteOneBringsInX", {0xE210},
   [](M& m) { m.SetD(0, 0xFFFFFF00); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFFF80u); EXPECT_EQ(m.CCR(), N); }},
  {"ShiftMemoryThroughA7StepsTwo", {0xE3DF},
   [](M& m) { m.SetA(7, 0x3000); m.Ram.Poke16(0x3000, 0x4000); },
   [](M& m) {
     // A memory shift is always word-sized, so (A7)+ advances by two.
     EXPECT_EQ(m.A(7), 0x3002u);
     EXPECT_EQ(m.Ram.Peek16(0x3000), 0x8000u);
     EXPECT_EQ(m.CCR(), N);
   }},

  // Bit operations and TAS
  {"BtstRegisterModuloThirtyTwo", {0x0300},
   [](M& m) { m.SetD(0, 0x08); m.SetD(1, 35); },
   [](M& m) { EXPECT_EQ(m.CCR() & Z, 0u); }},
  {"BsetMemoryModuloEight", {0x03D0},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(1, 9); },
   [](M& m) { EXPECT_EQ(m.Ram.Peek8(0x2000), 0x02); EXPECT_EQ(m.CCR() & Z, Z); }},
  {"BchgStaticUsesLowBits", {0x0840, 0x0107},
   [](M& m) { m.SetD(0, 0); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x80u); }},
  {"BsetOfSetBitWritesBack", {0x08D0, 0x0003},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke8(0x2000, 0x08); },
   [](M& m) {
     // BSET writes the byte back even when the bit was already set.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 1, 0x2000, 0x08}, {'w', 1, 0x2000, 0x08}}));
     EXPECT_EQ(m.CCR() & Z, 0u);
   }},
  {"BtstMemoryOnlyReads", {0x0310},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) { EXPECT_EQ(DataAccesses(m).size(), 1u); }},
  {"BclrStaticPostincA7StepsTwo", {0x089F, 0x0001},
   [](M& m) { m.SetA(7, 0x3000); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x3002u); }},
  {"TasRegister", {0x4AC0},
   [](M& m) { m.SetD(0, 0x100); m.SetCCR(X); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x180u); EXPECT_EQ(m.CCR(), X | Z); }},
  {"TasMemoryAlwaysWrites", {0x4AD0},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke8(0x2000, 0x80); },
   [](M& m) {
     // TAS writes back even when bit 7 was already set, and N reflects the value read.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'r', 1, 0x2000, 0x80}, {'w', 1, 0x2000, 0x80}}));
     EXPECT_EQ(m.CCR(), N);
   }},

  // Logical and status register
  {"AndByteKeepsUpperBitsAndX", {0xC001},
   [](M& m) { m.SetD(0, 0xFFFFFF0F); m.SetD(1, 0xF0); m.SetCCR(X | V | C); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFFFF00u); EXPECT_EQ(m.CCR(), X | Z); }},
  {"AndiByteIgnoresHighByte", {0x0200, 0xFF0F},
   [](M& m) { m.SetD(0, 0xFF); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x0Fu); }},
  {"EorLongSelf", {0xB180},
   [](M& m) { m.SetD(0, 0x1234); m.SetCCR(X | N); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.CCR(), X | Z); }},
  {"NotBytePredecA7", {0x4627},
   [](M& m) { m.SetA(7, 0x3000); m.Ram.Poke8(0x2FFE, 0x0F); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x2FFEu); EXPECT_EQ(m.Ram.Peek8(0x2FFE), 0xF0); }},
  {"OriWordDisplacementOrder", {0x0068, 0x00F0, 0x0010},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke16(0x2010, 0x0F00); },
   [](M& m) {
     // Both extension words are fetched before the operand is read and written: 0x0F00 | 0x00F0 =
     // 0x0FF0.
     Accesses all = m.Ram.Accesses;
     ASSERT_EQ(all.size(), 5u);
     EXPECT_EQ(all[1], (BusAccess{'r', 2, 0x1002, 0x00F0}));
     EXPECT_EQ(all[2], (BusAccess{'r', 2, 0x1004, 0x0010}));
     EXPECT_EQ(all[3], (BusAccess{'r', 2, 0x2010, 0x0F00}));
     EXPECT_EQ(all[4], (BusAccess{'w', 2, 0x2010, 0x0FF0}));
   }},
  {"AndiToCcrZeroKeepsSystemByte", {0x023C, 0x0000},
   [](M& m) { m.SetCCR(0x1F); },
   [](M& m) { EXPECT_EQ(m.SR(), 0x2700u); }},
  {"OriToCcrHighByteDoesNothing", {0x003C, 0xFF00},
   [](M& m) { m.SetCCR(N); },
   [](M& m) { EXPECT_EQ(m.SR(), 0x2708u); }},
  {"EoriToCcrTogglesZ", {0x0A3C, 0x0004},
   [](M& m) { m.SetCCR(N); },
   [](M& m) { EXPECT_EQ(m.CCR(), N | Z); }},
  {"OriToSrCannotSetT0OrM", {0x007C, 0x5000}, nullptr,
   [](M& m) { EXPECT_EQ(m.SR() & 0xFF00, 0x2700u); }},
  {"EoriToSrEntersUserState", {0x0A7C, 0x2000},
   [](M& m) { m.SetA(7, 0x7000); m.SetReg(Core68kRegUSP, 0x6000); },
   [](M& m) {
     // Clearing S enters user state. A7 now reads the user stack pointer, and the old supervisor
     // A7 is kept in ISP.
     EXPECT_EQ(m.SR() & 0x2000, 0u);
     EXPECT_EQ(m.A(7), 0x6000u);
     EXPECT_EQ(m.Reg(Core68kRegISP), 0x7000u);
   }},
  {"MoveToCcrIgnoresSystemBits", {0x44FC, 0xFFFF}, nullptr,
   [](M& m) { EXPECT_EQ(m.SR(), 0x271Fu); }},
  {"MoveFromSrWritesWordOnly", {0x40D0},
   [](M& m) { m.SetA(0, 0x2000); m.SetCCR(C); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 2, 0x2000, 0x2701}})); }},
  {"MoveA7ToUsp", {0x4E67},
   [](M& m) { m.SetA(7, 0x7000); },
   [](M& m) { EXPECT_EQ(m.Reg(Core68kRegUSP), 0x7000u); }},
  {"SneMemoryWritesOnce", {0x56D0},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 1, 0x2000, 0xFF}})); }},
  {"StPostincA7StepsTwo", {0x50DF},
   [](M& m) { m.SetA(7, 0x3000); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x3002u); }},
  {"SfPredecA7StepsTwo", {0x51E7},
   [](M& m) { m.SetA(7, 0x3000); },
   [](M& m) { EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 1, 0x2FFE, 0}})); }},

  // Program control
  {"BsrWordPushesNextAddress", {0x6100, 0x0010}, nullptr,
   [](M& m) { EXPECT_EQ(m.Ram.Peek32(m.A(7)), 0x1004u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1012u); }},
  {"BsrBytePushesNextAddress", {0x6110}, nullptr,
   [](M& m) { EXPECT_EQ(m.Ram.Peek32(m.A(7)), 0x1002u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1012u); }},
  {"JsrPcRelative", {0x4EBA, 0x0100}, nullptr,
   [](M& m) { EXPECT_EQ(m.Ram.Peek32(m.A(7)), 0x1004u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1102u); }},
  {"JsrThroughA7UsesValueBeforePush", {0x4E97},
   [](M& m) { m.SetA(7, 0x7000); },
   [](M& m) { EXPECT_EQ(m.Reg(Core68kRegPC), 0x7000u); EXPECT_EQ(m.A(7), 0x6FFCu); }},
  {"DbraCounterZero", {0x51C8, 0xFFFE},
   [](M& m) { m.SetD(0, 0x12340000); },
   [](M& m) { EXPECT_EQ(m.D(0), 0x1234FFFFu); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1004u); }},
  {"DbraCounterOne", {0x51C8, 0xFFFE},
   [](M& m) { m.SetD(0, 1); },
   [](M& m) { EXPECT_EQ(m.D(0), 0u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1000u); }},
  {"RtrLoadsOnlyConditionCodes", {0x4E77},
   [](M& m) { m.SetA(7, 0x7000); m.Ram.Poke16(0x7000, 0xFFE0); m.Ram.Poke32(0x7002, 0x3000); m.SetCCR(0x1F); },
   [](M& m) { EXPECT_EQ(m.SR(), 0x2700u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x3000u); EXPECT_EQ(m.A(7), 0x7006u); }},
  {"Trap15", {0x4E4F},
   [](M& m) { m.Ram.Poke32(188, 0x4444); },
   [](M& m) { EXPECT_EQ(m.Reg(Core68kRegPC), 0x4444u); EXPECT_EQ(m.Ram.Peek32(m.A(7) + 2), 0x1002u); }},
  {"ResetChangesNothing", {0x4E70},
   [](M& m) { m.SetD(0, 7); },
   [](M& m) { EXPECT_EQ(m.D(0), 7u); EXPECT_EQ(m.Reg(Core68kRegPC), 0x1002u); EXPECT_EQ(m.SR() & 0xFF00, 0x2700u); }},

  // Multiple, peripheral and address moves
  {"MovemWordSignExtendsData", {0x4C90, 0x0201},
   [](M& m) { m.SetA(0, 0x2000); m.Ram.Poke16(0x2000, 0x8000); m.Ram.Poke16(0x2002, 0x0001); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFF8000u); EXPECT_EQ(m.A(1), 1u); }},
  {"MovemPostincBaseInListGetsFinalAddress", {0x4CD8, 0x0101},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) { EXPECT_EQ(m.A(0), 0x2008u); }},
  {"MovemPredecOrderAndOldBase", {0x48E0, 0x8080},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0xD0D0D0D0); },
   [](M& m) {
     // In pre-decrement mode the mask runs reversed, so 0x8080 selects D0 and A0. A0 is stored
     // first, with its value before the decrement, low word then high word downwards.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 2, 0x1FFE, 0x2000},
                                          {'w', 2, 0x1FFC, 0x0000},
                                          {'w', 2, 0x1FFA, 0xD0D0},
                                          {'w', 2, 0x1FF8, 0xD0D0}}));
     EXPECT_EQ(m.A(0), 0x1FF8u);
   }},
  {"MovemEmptyMaskTouchesNothing", {0x4CD8, 0x0000},
   [](M& m) { m.SetA(0, 0x2000); },
   [](M& m) { EXPECT_TRUE(DataAccesses(m).empty()); EXPECT_EQ(m.A(0), 0x2000u); }},
  {"MovemToMemoryRisingOrder", {0x48D0, 0x0101},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0x11111111); },
   [](M& m) {
     // To memory without pre-decrement, the registers go out in rising order, data before address,
     // as single long writes.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 4, 0x2000, 0x11111111}, {'w', 4, 0x2004, 0x2000}}));
   }},
  {"MovepLongToMemory", {0x01C8, 0x0000},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0x11223344); },
   [](M& m) {
     // MOVEP spreads the long over alternate bytes, highest byte at the lowest address.
     EXPECT_EQ(DataAccesses(m), (Accesses{{'w', 1, 0x2000, 0x11},
                                          {'w', 1, 0x2002, 0x22},
                                          {'w', 1, 0x2004, 0x33},
                                          {'w', 1, 0x2006, 0x44}}));
   }},
  {"MovepWordToRegisterKeepsUpperWord", {0x0108, 0x0001},
   [](M& m) { m.SetA(0, 0x2000); m.SetD(0, 0xAAAA0000); m.Ram.Poke8(0x2001, 0x12); m.Ram.Poke8(0x2003, 0x34); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xAAAA1234u); }},
  {"MoveqMinusOne", {0x76FF},
   [](M& m) { m.SetCCR(X | V | C); },
   [](M& m) { EXPECT_EQ(m.D(3), 0xFFFFFFFFu); EXPECT_EQ(m.CCR(), X | N); }},
  {"PeaA7PushesOldValue", {0x4857},
   [](M& m) { m.SetA(7, 0x7000); },
   [](M& m) { EXPECT_EQ(m.Ram.Peek32(0x6FFC), 0x7000u); }},
  {"LinkA7", {0x4E57, 0xFFF8},
   [](M& m) { m.SetA(7, 0x7000); },
   [](M& m) { EXPECT_EQ(m.Ram.Peek32(0x6FFC), 0x6FFCu); EXPECT_EQ(m.A(7), 0x7000u - 12); }},
  {"UnlkA6", {0x4E5E},
   [](M& m) { m.SetA(6, 0x6000); m.Ram.Poke32(0x6000, 0x5555); },
   [](M& m) { EXPECT_EQ(m.A(6), 0x5555u); EXPECT_EQ(m.A(7), 0x6004u); }},
  {"UnlkA7", {0x4E5F},
   [](M& m) { m.SetA(7, 0x6000); m.Ram.Poke32(0x6000, 0x5550); },
   [](M& m) { EXPECT_EQ(m.A(7), 0x5550u); }},
  {"SwapSetsFlags", {0x4840},
   [](M& m) { m.SetD(0, 0x0000FFFF); },
   [](M& m) { EXPECT_EQ(m.D(0), 0xFFFF0000u); EXPECT_EQ(m.CCR(), N); }},
  {"ExgDataAddress", {0xC189},
   [](M& m) { m.SetD(0, 1); m.SetA(1, 2); },
   [](M& m) { EXPECT_EQ(m.D(0), 2u); EXPECT_EQ(m.A(1), 1u); }},
  {"LeaPcRelativeIsUnmasked", {0x41FA, 0x0010},
   [](M& m) { m.SetReg(Core68kRegPC, 0xFF001000); },
   [](M& m) { EXPECT_EQ(m.A(0), 0xFF001012u); }},
};

// Each case runs as its own test, named after the case.
INSTANTIATE_TEST_SUITE_P(Edges, InstructionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstructionCase>& p) { return std::string(p.param.Name); });

TEST(Core68kAddressing, PcRelativeWrapsUnderAddressMask)
{
  CTestMachine m;
  // MOVE.W (-512,PC),D0 with its displacement word at 0x100.
  m.Ram.Poke16(0xFE, 0x303A);
  // 0xFE00 is a displacement of -512 from 0x100, which is -0x100. Under the 24-bit address mask
  // this wraps to 0xFFFF00.
  m.Ram.Poke16(0x100, 0xFE00);
  m.SetReg(Core68kRegPC, 0xFE);
  m.Ram.Recording = true;
  m.Run(1);
  // The three accesses are the opcode fetch, the displacement fetch and the operand read.
  ASSERT_EQ(m.Ram.Accesses.size(), 3u);
  EXPECT_EQ(m.Ram.Accesses[2].Address, 0xFFFF00u);
}

} // namespace
