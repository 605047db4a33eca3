// The instruction set where this core chooses among behaviours: fixed timings, block
// repeats in one step, R, the BIT flags, DD CB register forms and uncombined prefixes.

#include "CPU/Z80/Z80.h"
#include "CPU/Z80/Z80TestBus.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Bit masks of F. Tests write bits 5 and 3 directly as 0x28.
constexpr uint8_t kFlagS = 0x80, kFlagZ = 0x40, kFlagH = 0x10, kFlagPV = 0x04, kFlagN = 0x02, kFlagC = 0x01;

class Z80Instr : public ::testing::Test
{
protected:
  void SetUp() override
  {
    cpu.Init(&bus, nullptr);
    cpu.Reset();
  }
  // Loads the bytes at the given address, 0x100 by default, and points PC at the first one.
  void Program(std::initializer_list<uint8_t> bytes, uint16_t at = 0x100)
  {
    bus.Load(at, bytes);
    SZ80Registers r = cpu.GetRegisters();
    r.pc = at;
    cpu.SetRegisters(r);
  }
  // Read-modify-write of the register set, so fields the lambda does not touch keep their values.
  template <typename F> void Set(F change)
  {
    SZ80Registers r = cpu.GetRegisters();
    change(r);
    cpu.SetRegisters(r);
  }
  SZ80Registers R() const { return cpu.GetRegisters(); }
  uint8_t A() const { return uint8_t(R().af >> 8); }
  uint8_t F() const { return uint8_t(R().af); }

  CZ80TestBus bus;
  CZ80Cpu cpu;
};

struct STimingCase
{
  const char* name;
  std::vector<uint8_t> code;
  uint8_t flags; // F before the instruction
  int cycles;
};

class Z80Timing : public ::testing::TestWithParam<STimingCase>
{
};
}

// Step returns the cycles charged. Here a conditional branch costs the same taken or not, e.g. JR
// NZ is 7 both ways. Block repeats and OUT (C),0 cost 0.
TEST_P(Z80Timing, FixedCountWhateverTheOutcome)
{
  const STimingCase& tc = GetParam();
  CZ80TestBus bus;
  CZ80Cpu cpu;
  cpu.Init(&bus, nullptr);
  cpu.Reset();
  for (size_t i = 0; i < tc.code.size(); i++)
    bus.mem[0x100 + i] = tc.code[i];
  SZ80Registers r;
  r.pc = 0x100;
  r.sp = 0x8000;
  r.af = tc.flags;
  // B=2 makes DJNZ take its branch. HL and IX point at 0x4000 for the memory forms.
  r.bc = 0x0203;
  r.hl = 0x4000;
  r.ix = 0x4000;
  cpu.SetRegisters(r);
  EXPECT_EQ(cpu.Step(), tc.cycles) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(
  Table, Z80Timing,
  ::testing::Values(
    STimingCase{"JR NZ taken", {0x20, 0x10}, 0, 7}, STimingCase{"JR NZ not taken", {0x20, 0x10}, kFlagZ, 7},
    STimingCase{"JR", {0x18, 0x10}, 0, 12}, STimingCase{"DJNZ taken", {0x10, 0x10}, 0, 8},
    STimingCase{"CALL Z taken", {0xCC, 0x00, 0x20}, kFlagZ, 10},
    STimingCase{"CALL Z not taken", {0xCC, 0x00, 0x20}, 0, 10}, STimingCase{"CALL", {0xCD, 0x00, 0x20}, 0, 17},
    STimingCase{"RET C taken", {0xD8}, kFlagC, 5}, STimingCase{"RET", {0xC9}, 0, 10},
    STimingCase{"RST 38", {0xFF}, 0, 11}, STimingCase{"HALT", {0x76}, 0, 4},
    STimingCase{"INC IXH", {0xDD, 0x24}, 0, 9}, STimingCase{"LD IXL,n", {0xDD, 0x2E, 0x12}, 0, 9},
    STimingCase{"ADD A,IYL", {0xFD, 0x85}, 0, 9}, STimingCase{"LD B,(IX+1)", {0xDD, 0x46, 0x01}, 0, 19},
    STimingCase{"BIT 0,(IX+1)", {0xDD, 0xCB, 0x01, 0x46}, 0, 20},
    STimingCase{"RLC (IX+1)", {0xDD, 0xCB, 0x01, 0x06}, 0, 23},
    STimingCase{"RLC B via DD CB", {0xDD, 0xCB, 0x01, 0x00}, 0, 23},
    STimingCase{"BIT 0,(HL)", {0xCB, 0x46}, 0, 12}, STimingCase{"SET 0,(HL)", {0xCB, 0xC6}, 0, 15},
    STimingCase{"RL C", {0xCB, 0x11}, 0, 8}, STimingCase{"LDI", {0xED, 0xA0}, 0, 16},
    STimingCase{"LDIR", {0xED, 0xB0}, 0, 0}, STimingCase{"OTIR", {0xED, 0xB3}, 0, 0},
    STimingCase{"OUT (C),0", {0xED, 0x71}, 0, 0}, STimingCase{"RETI", {0xED, 0x4D}, 0, 14},
    STimingCase{"SBC HL,DE", {0xED, 0x52}, 0, 15}, STimingCase{"RLD", {0xED, 0x6F}, 0, 18},
    // Not free: a lone prefix and an unused ED pair are charged so that a run always ends.
    STimingCase{"DD before LD B,B", {0xDD, 0x40}, 0, 4}, STimingCase{"ED 77", {0xED, 0x77}, 0, 4},
    STimingCase{"ED 00", {0xED, 0x00}, 0, 8}),
  [](const ::testing::TestParamInfo<STimingCase>& param) {
    // gtest parameter names allow only letters, digits and underscores, so "JR NZ taken" becomes
    // JR_NZ_taken.
    std::string name = param.param.name;
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch)))
        ch = '_';
    return name;
  });

// All three bytes are copied in one step that costs 0 cycles, and PC moves past the two-byte LDIR.
// From F=0xFF, PV, H and N end cleared while S, Z and C are kept.
TEST_F(Z80Instr, LdirCopiesInOneFreeStep)
{
  bus.Load(0x4000, {1, 2, 3});
  Program({0xED, 0xB0, 0x00});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.de = 0x5000; r.bc = 3; r.af = 0xFF; });
  EXPECT_EQ(cpu.Step(), 0);
  EXPECT_EQ(bus.mem[0x5000], 1);
  EXPECT_EQ(bus.mem[0x5002], 3);
  EXPECT_EQ(R().bc, 0);
  EXPECT_EQ(R().pc, 0x102);
  EXPECT_EQ(F() & (kFlagPV | kFlagH | kFlagN), 0);
  EXPECT_EQ(F() & (kFlagS | kFlagZ | kFlagC), kFlagS | kFlagZ | kFlagC);
}

// BC=0 means 65536 iterations, counted as the number of writes logged during the single Step.
TEST_F(Z80Instr, LdirWithZeroCountCopies64K)
{
  bus.logWrites = false;
  Program({0xED, 0xB0});
  Set([](SZ80Registers& r) { r.hl = 0x0000; r.de = 0x0000; r.bc = 0; });
  size_t before = bus.writes.size();
  bus.logWrites = true;
  cpu.Step();
  EXPECT_EQ(bus.writes.size() - before, 65536u);
  EXPECT_EQ(R().bc, 0);
  EXPECT_EQ(R().hl, 0);
}

// With A=7 over 5,6,7, the search stops after the third byte: HL 0x4003 and BC 10-3=7. Z marks the
// match, and PV stays set because BC is nonzero.
TEST_F(Z80Instr, CpirStopsAtTheFirstMatch)
{
  bus.Load(0x4000, {5, 6, 7, 7});
  Program({0xED, 0xB1});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.bc = 10; r.af = 0x0700; });
  cpu.Step();
  EXPECT_EQ(R().bc, 7);
  EXPECT_EQ(R().hl, 0x4003);
  EXPECT_TRUE(F() & kFlagZ);
  EXPECT_TRUE(F() & kFlagPV);
}

// B=0 wraps, so 256 reads happen from port 0x40 and B ends back at 0.
TEST_F(Z80Instr, InirWithZeroCountReads256Times)
{
  Program({0xED, 0xB2});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.bc = 0x0040; });
  cpu.Step();
  EXPECT_EQ(bus.portReads.size(), 256u);
  EXPECT_EQ(R().bc, 0x0040);
  EXPECT_EQ(F() & (kFlagZ | kFlagN), kFlagZ | kFlagN);
}

// B=1 drops to 0, so Z and N are set. C and S are kept from the old F, and H and PV end clear
// because F is compared whole.
TEST_F(Z80Instr, IniLeavesCAndSetsZN)
{
  Program({0xED, 0xA2});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.bc = 0x0140; r.af = kFlagC | kFlagS; });
  cpu.Step();
  EXPECT_EQ(R().bc, 0x0040);
  EXPECT_EQ(R().hl, 0x4001);
  EXPECT_EQ(bus.mem[0x4000], Z80TestPortValue(0x40));
  EXPECT_EQ(F(), kFlagZ | kFlagN | kFlagC | kFlagS);
}

// Three bytes go to port 0x22 in order, and B counts from 3 down to 0.
TEST_F(Z80Instr, OtirWritesEveryByteToPortC)
{
  bus.Load(0x4000, {9, 8, 7});
  Program({0xED, 0xB3});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.bc = 0x0322; });
  cpu.Step();
  ASSERT_EQ(bus.portWrites.size(), 3u);
  EXPECT_EQ(bus.portWrites[2], std::make_pair(uint8_t(0x22), uint8_t(7)));
  EXPECT_EQ(R().bc, 0x0022);
}

// With register field B, only B is rotated (0x80 becomes 0x01). The byte at IX+5 is neither
// changed nor written.
TEST_F(Z80Instr, IndexCBRegisterFieldWorksOnTheRegisterOnly)
{
  bus.mem[0x4005] = 0x81;
  Program({0xDD, 0xCB, 0x05, 0x00}); // RLC (IX+5) with register field B
  Set([](SZ80Registers& r) { r.ix = 0x4000; r.bc = 0x8000; });
  cpu.Step();
  EXPECT_EQ(R().bc >> 8, 0x01);
  EXPECT_EQ(bus.mem[0x4005], 0x81);
  EXPECT_TRUE(bus.writes.empty());
}

// The displacement 0xFE is -2, so IY 0x4000 addresses 0x3FFE. 0x81 rotated left gives 0x03 with
// carry set.
TEST_F(Z80Instr, IndexCBMemoryFormWritesBack)
{
  bus.mem[0x3FFE] = 0x81;
  Program({0xFD, 0xCB, 0xFE, 0x06}); // RLC (IY-2)
  Set([](SZ80Registers& r) { r.iy = 0x4000; });
  cpu.Step();
  EXPECT_EQ(bus.mem[0x3FFE], 0x03);
  EXPECT_TRUE(F() & kFlagC);
}

// The DD costs 4 cycles and moves PC by one. The 0x40 then runs unprefixed.
TEST_F(Z80Instr, UncombinedPrefixIsDroppedAndTheByteRunsNext)
{
  Program({0xDD, 0x40, 0x00});
  EXPECT_EQ(cpu.Step(), 4);
  EXPECT_EQ(R().pc, 0x101);
  EXPECT_EQ(cpu.Step(), 4); // LD B,B
  EXPECT_EQ(R().pc, 0x102);
}

// In memory forms, H and L stay the real registers. H receives 0x77, giving HL 0x7734, and L's
// 0x34 is stored at IX+4.
TEST_F(Z80Instr, IndexPrefixKeepsRealHAndLForMemoryForms)
{
  bus.mem[0x4003] = 0x77;
  Program({0xDD, 0x66, 0x03, 0xDD, 0x75, 0x04}); // LD H,(IX+3); LD (IX+4),L
  Set([](SZ80Registers& r) { r.ix = 0x4000; r.hl = 0x1234; });
  cpu.Step();
  cpu.Step();
  EXPECT_EQ(R().hl, 0x7734);
  EXPECT_EQ(R().ix, 0x4000);
  EXPECT_EQ(bus.mem[0x4004], 0x34);
}

// ED 77 is dropped alone, so the 0x77 runs next as LD (HL),A. ED 00 is skipped as a pair for 8
// cycles.
TEST_F(Z80Instr, UnusedEDPairs)
{
  Program({0xED, 0x77, 0xED, 0x00, 0x00});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.af = 0x5500; });
  cpu.Step(); // ED dropped
  EXPECT_EQ(R().pc, 0x101);
  cpu.Step(); // LD (HL),A
  EXPECT_EQ(bus.mem[0x4000], 0x55);
  EXPECT_EQ(cpu.Step(), 8); // ED 00 skipped whole
  EXPECT_EQ(R().pc, 0x104);
}

// LD A,0x55; LD R,A; three NOPs; XOR A; LD A,R, in seven steps. R is still 0x55 afterwards, so
// fetches do not advance it.
TEST_F(Z80Instr, RIsNotARefreshCounter)
{
  Program({0x3E, 0x55, 0xED, 0x4F, 0x00, 0x00, 0x00, 0xAF, 0xED, 0x5F});
  for (int i = 0; i < 7; i++)
    cpu.Step();
  EXPECT_EQ(A(), 0x55);
  EXPECT_EQ(R().r, 0x55);
}

TEST_F(Z80Instr, LdAIFlags)
{
  Program({0xFB, 0xED, 0x57});
  Set([](SZ80Registers& r) { r.i = 0x80; r.af = kFlagC | 0x28 | kFlagH | kFlagN; });
  cpu.Step();
  cpu.Step();
  EXPECT_EQ(A(), 0x80);
  EXPECT_EQ(F(), kFlagS | kFlagPV | kFlagC | 0x28);
}

// Each BIT keeps C and sets H. Z and PV are set only when the bit is clear. Bits 5 and 3 come from
// the tested register and are cleared for (HL).
TEST_F(Z80Instr, BitFlags)
{
  bus.mem[0x4000] = 0x80;
  Program({0xCB, 0x7E, 0xCB, 0x68, 0xCB, 0x7F});
  Set([](SZ80Registers& r) { r.hl = 0x4000; r.bc = 0x2800; r.af = 0x7F00 | kFlagC; });
  cpu.Step(); // BIT 7,(HL) on 0x80
  EXPECT_EQ(F(), kFlagS | kFlagH | kFlagC);
  cpu.Step(); // BIT 5,B on 0x28: set, bits 5 and 3 copied
  EXPECT_EQ(F(), kFlagH | kFlagC | 0x28);
  cpu.Step(); // BIT 7,A on 0x7F: clear
  EXPECT_EQ(F(), kFlagZ | kFlagPV | kFlagH | kFlagC | 0x28);
}

// B 0x81 shifts to 0x02, then takes a 1 in bit 0 to give 0x03. The old bit 7 goes to carry.
TEST_F(Z80Instr, SllShiftsInAOne)
{
  Program({0xCB, 0x30});
  Set([](SZ80Registers& r) { r.bc = 0x8100; });
  cpu.Step();
  EXPECT_EQ(R().bc >> 8, 0x03);
  EXPECT_TRUE(F() & kFlagC);
}

TEST_F(Z80Instr, ZeroCostInstructionsCannotStallARun)
{
  // Memory full of OUT (C),0: free instructions only.
  for (int i = 0; i < 65536; i += 2)
    bus.Load(uint16_t(i), {0xED, 0x71});
  // Every instruction here costs 0 cycles, yet Run must still return once its budget is met.
  EXPECT_GE(cpu.Run(100), 100);
}

TEST_F(Z80Instr, UncombinedPrefixesCannotStallARun)
{
  // Each lone DD costs 4, so 1000 cycles is exactly 250 prefixes. Each ED FF pair below costs 8,
  // so 1000 cycles is 125 pairs.
  for (auto& b : bus.mem)
    b = 0xDD;
  EXPECT_EQ(cpu.Run(1000), 1000);
  for (int i = 0; i < 65536; i += 2)
    bus.Load(uint16_t(i), {0xED, 0xFF});
  EXPECT_EQ(cpu.Run(1000), 1000);
}

struct SDaaCase
{
  uint8_t a, f, resultA, resultF;
};

class Z80Daa : public ::testing::TestWithParam<SDaaCase>
{
};

TEST_P(Z80Daa, AdjustsAsPublished)
{
  const SDaaCase& tc = GetParam();
  CZ80TestBus bus;
  CZ80Cpu cpu;
  cpu.Init(&bus, nullptr);
  cpu.Reset();
  // DAA is placed at address 0, and a single Step runs it.
  bus.mem[0] = 0x27;
  SZ80Registers r;
  r.af = uint16_t((tc.a << 8) | tc.f);
  cpu.SetRegisters(r);
  cpu.Step();
  SZ80Registers out = cpu.GetRegisters();
  EXPECT_EQ(out.af >> 8, tc.resultA);
  EXPECT_EQ(out.af & 0xFF, tc.resultF);
}

INSTANTIATE_TEST_SUITE_P(
  Table, Z80Daa,
  ::testing::Values(SDaaCase{0x9A, 0x00, 0x00, kFlagZ | kFlagH | kFlagPV | kFlagC},   // 0x9A + 0x66
                    SDaaCase{0x15, 0x00, 0x15, 0x00},                                  // already decimal, odd parity
                    SDaaCase{0x0F, kFlagN, 0x09, kFlagN | kFlagPV | 0x08},             // after a subtraction
                    SDaaCase{0x91, kFlagC, 0xF1, kFlagS | kFlagC | 0x20},              // carry in
                    SDaaCase{0x0B, kFlagN | kFlagH, 0x05, kFlagN | kFlagPV}));         // H kept only for low nibble <= 5
