// The translator against the interpreter: every natively translated instruction form,
// every load and store form on every kind of address, accesses that raise the external
// interrupt, halts, the decrementer and system calls give the same state either way.

#include "PowerPCJitTestSupport.h"

#include <string>
#include <vector>

namespace
{
  // D, X and M build D-, X- and M-form words. X and M put Rc in bit 0.
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t X(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0)
  {
    return op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
  }
  constexpr uint32_t M(uint32_t op, uint32_t rs, uint32_t ra, uint32_t sh, uint32_t mb, uint32_t me, uint32_t rc)
  {
    return op << 26 | rs << 21 | ra << 16 | sh << 11 | mb << 6 | me << 1 | rc;
  }
  // An SPR number is split into two 5-bit halves, with the low half in bits 16-20 and the high
  // half in bits 11-15. For example, 272 gives 16 << 16 | 8 << 11.
  constexpr uint32_t Spr(uint32_t n) { return ((n & 0x1F) << 16) | ((n >> 5) << 11); }
  constexpr uint32_t Mtspr(uint32_t n, uint32_t rs) { return 31u << 26 | rs << 21 | Spr(n) | 467 << 1; }
  constexpr uint32_t Mfspr(uint32_t rd, uint32_t n) { return 31u << 26 | rd << 21 | Spr(n) | 339 << 1; }
  // B-form conditional branch. offset keeps only its low 16 bits with the low two cleared, and lk
  // sets bit 0.
  constexpr uint32_t Bc(uint32_t bo, uint32_t bi, int32_t offset, uint32_t lk = 0) { return 16u << 26 | bo << 21 | bi << 16 | (static_cast<uint32_t>(offset) & 0xFFFC) | lk; }
  constexpr uint32_t kSelf = 0x48000000; // b .
  // The all-zero word, which the interpreter does not run as an instruction and on which it halts.
  constexpr uint32_t kInvalid = 0x00000000;

  struct Inputs
  {
    // Values for r3 to r10, with signed edges, 0, -1 and shift amounts 31, 32 and 63. xer gives
    // the SO, OV and CA starting bits.
    uint32_t r[8]; // r3-r10
    uint32_t xer;
  };
  constexpr Inputs kInputs[] = {
    { { 0x80000001, 5, 0xFFFFFFFF, 0, 0x7FFFFFFF, 32, 0x1234, 31 }, 0 },
    { { 5, 0x80000001, 1, 0x7FFFFFFF, 0, 63, 0, 1 }, 0xA0000000 },
    { { 0xFFFF8000, 0xFFFF8000, 0x8000, 0xFFFFFFFF, 3, 31, 0xFFFFFFFF, 0 }, 0x20000000 },
  };

  struct ProgramCase
  {
    const char* name;
    std::vector<uint32_t> words;
  };

  std::vector<ProgramCase> AluCases()
  {
    // Every program is followed by b . and runs once per input set. 512 added to an extended
    // opcode sets OE. Bc(16, 0, -4) loops on CTR. In "bclrl" and "bcctr" the target skips li
    // r11,7. In "bcctr", CTR = 0x1013 only works because the low two bits are cleared.
    return {
      { "mulli", { D(7, 9, 3, 0xFFF9) } },
      { "subfic", { D(8, 9, 3, 100), D(8, 11, 6, 0) } },
      { "cmpli", { D(10, 1 << 2, 3, 0x8000), D(10, 7 << 2, 6, 0) } },
      { "cmpi", { D(11, 1 << 2, 3, 0xFFFF), D(11, 0, 4, 5) } },
      { "addic", { D(12, 9, 3, 0xFFFF), D(13, 10, 5, 1) } },
      { "addi", { D(14, 9, 0, 0xFFFF), D(14, 11, 4, 0), D(14, 12, 3, 0x7FFF) } },
      { "addis", { D(15, 9, 3, 0x8000), D(15, 10, 0, 0x1234) } },
      { "rlwimi", { M(20, 3, 9, 8, 0, 15, 1), M(20, 4, 9, 0, 31, 0, 0), M(20, 5, 10, 31, 0, 31, 1) } },
      { "rlwinm", { M(21, 3, 9, 3, 0, 31, 0), M(21, 3, 11, 0, 16, 31, 1), M(21, 4, 12, 31, 31, 0, 1) } },
      { "rlwnm", { M(23, 3, 9, 4, 0, 31, 1), M(23, 4, 11, 8, 8, 23, 0) } },
      { "ori", { D(24, 3, 9, 0), D(24, 0, 0, 0), D(25, 3, 11, 0x1234) } },
      { "xori", { D(26, 3, 9, 0xFFFF), D(27, 4, 11, 0x8000) } },
      { "andi", { D(28, 3, 9, 0xFF00), D(29, 3, 11, 0x8000), D(28, 6, 12, 0xFFFF) } },
      { "mcrf", { D(11, 2 << 2, 3, 7), 19u << 26 | 5u << 23 | 2u << 18, 19u << 26 | 3u << 23 | 3u << 18 } },
      { "cmp", { X(31, 1 << 2, 3, 4, 0), X(31, 6 << 2, 4, 3, 32), X(31, 0, 5, 5, 0, 1) } },
      { "subfc", { X(31, 9, 3, 4, 8, 1), X(31, 11, 6, 5, 8) } },
      { "addc", { X(31, 9, 3, 4, 10, 1), X(31, 11, 5, 5, 10) } },
      { "subf", { X(31, 9, 3, 4, 40, 1), X(31, 11, 4, 3, 40) } },
      { "add", { X(31, 9, 3, 4, 266, 1), X(31, 11, 7, 7, 266) } },
      { "neg", { X(31, 9, 3, 0, 104, 1), X(31, 11, 6, 0, 104) } },
      { "mullw", { X(31, 9, 3, 4, 235, 1), X(31, 11, 5, 7, 235) } },
      { "addze", { X(31, 9, 3, 0, 202, 1), X(31, 11, 5, 0, 202) } },
      { "subfze", { X(31, 9, 6, 0, 200, 1), X(31, 11, 5, 0, 200) } },
      { "overflow forms", { X(31, 9, 3, 4, 266 | 512, 1), X(31, 11, 7, 7, 10 | 512, 1), X(31, 12, 3, 4, 8 | 512) } },
      { "helpers", { X(31, 9, 3, 4, 138, 1), X(31, 11, 3, 4, 491), X(31, 12, 3, 8, 792, 1), X(31, 13, 4, 3, 75) } },
      { "logic", { X(31, 3, 9, 4, 28, 1), X(31, 3, 11, 4, 444), X(31, 3, 12, 4, 316, 1), X(31, 3, 13, 4, 476, 1),
                   X(31, 3, 14, 4, 124), X(31, 3, 15, 4, 284, 1), X(31, 3, 16, 4, 60, 1), X(31, 3, 17, 4, 412) } },
      { "shifts", { X(31, 3, 9, 8, 24, 1), X(31, 3, 11, 10, 24), X(31, 4, 12, 8, 536, 1), X(31, 4, 13, 10, 536),
                    X(31, 3, 14, 5, 24) } },
      { "srawi", { X(31, 3, 9, 0, 824, 1), X(31, 3, 11, 4, 824), X(31, 4, 12, 31, 824, 1), X(31, 6, 13, 1, 824) } },
      { "cntlzw", { X(31, 3, 9, 0, 26, 1), X(31, 6, 11, 0, 26), X(31, 7, 12, 0, 26, 1) } },
      { "extend", { X(31, 3, 9, 0, 922, 1), X(31, 5, 11, 0, 954, 1), X(31, 4, 12, 0, 954) } },
      { "mfcr", { D(11, 3 << 2, 3, 0), X(31, 9, 0, 0, 19) } },
      { "mtcrf", { 31u << 26 | 3u << 21 | 0x81u << 12 | 144u << 1, 31u << 26 | 4u << 21 | 0u << 12 | 144u << 1,
                   31u << 26 | 5u << 21 | 0xFFu << 12 | 144u << 1 } },
      { "spr", { Mtspr(272, 3), Mtspr(273, 4), Mtspr(274, 5), Mtspr(275, 6), Mfspr(9, 272), Mfspr(11, 275),
                 Mtspr(9, 7), Mfspr(12, 9), Mtspr(8, 8), Mfspr(13, 8), Mtspr(1, 3), Mfspr(14, 1) } },
      { "fmove", { X(63, 3, 0, 1, 40), X(63, 4, 0, 1, 72), X(63, 5, 0, 1, 136), X(63, 6, 0, 1, 264), X(63, 7, 0, 2, 264, 1),
                   X(63, 8, 0, 2, 40, 1) } },
      { "beq", { X(31, 0, 3, 4, 0), Bc(12, 2, 8), D(14, 9, 0, 1), D(14, 11, 0, 2) } },
      { "bne", { X(31, 0, 3, 3, 0), Bc(4, 2, 8), D(14, 9, 0, 1), D(14, 11, 0, 2) } },
      { "bdnz", { D(14, 9, 0, 3), Mtspr(9, 9), D(14, 11, 11, 1), Bc(16, 0, -4) } },
      { "bdz and cr", { D(14, 9, 0, 2), Mtspr(9, 9), D(11, 0, 11, 4), D(14, 11, 11, 1), Bc(2, 0, -8) } },
      { "bclrl", { D(14, 9, 0, 0x1010), Mtspr(8, 9), 0x4E800021, D(14, 11, 0, 7), D(14, 12, 0, 8) } },
      { "bcctr", { D(14, 9, 0, 0x1013), Mtspr(9, 9), 0x4E800420, D(14, 11, 0, 7), D(14, 12, 0, 8) } },
      { "bl", { 0x48000009, D(14, 11, 0, 7), D(14, 12, 0, 8) } },
      { "condition logic", { X(19, 1, 2, 3, 449), X(19, 4, 5, 6, 193), X(31, 0 << 2, 0, 0, 512) } },
    };
  }

  class PowerPCJitAluTest : public PowerPCJitTest, public ::testing::WithParamInterface<ProgramCase> {};

  TEST_P(PowerPCJitAluTest, MatchesTheInterpreter)
  {
    const ProgramCase& c = GetParam();
    uint32_t address = kCode;
    for (uint32_t w : c.words)
    {
      bus->Word(address) = w;
      address += 4;
    }
    bus->Word(address) = kSelf;
    for (const Inputs& in : kInputs)
    {
      SCOPED_TRACE(::testing::Message() << "inputs r3=" << std::hex << in.r[0]);
      for (int i = 0; i < 8; i++)
        g_ppc.GPR[3 + i] = in.r[i];
      // r11-r31 get distinct values, so a write to the wrong register shows in the comparison.
      for (int i = 11; i < 32; i++)
        g_ppc.GPR[i] = 0x11111111u * static_cast<uint32_t>(i);
      g_ppc.XER = in.xer;
      for (int f = 0; f < 8; f++)
        g_ppc.CR[f] = static_cast<uint8_t>((f * 5) & 15);
      g_ppc.FPR[1] = 0xBFF8000000000000ull;
      g_ppc.FPR[2] = 0x7FF8000000000001ull;
      g_ppc.LR = 0x2000;
      g_ppc.CTR = 2;
      JumpTo(kCode);
      JitRunResult interpreted, translated;
      // The program's length plus eight cycles covers every word once, the loops in the branch
      // cases and a few passes of b . .
      RunBoth(static_cast<int>(c.words.size()) + 8, interpreted, translated);
      ExpectSame(interpreted, translated);
    }
  }

  // Any character that is not a letter or digit becomes an underscore, so names such as "bdz and
  // cr" are valid test names.
  INSTANTIATE_TEST_SUITE_P(Forms, PowerPCJitAluTest, ::testing::ValuesIn(AluCases()), [](const ::testing::TestParamInfo<ProgramCase>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
    {
      if (!std::isalnum(static_cast<unsigned char>(ch)))
        ch = '_';
    }
    return name;
  });

  // Every load and store form, each on every kind of address the base registers hold.
  struct MemoryForm
  {
    const char* name;
    uint32_t primary;
    // The extended opcode for X-forms. 0 means the form is D-form.
    uint32_t xo; // 0: D-form
    // Whether the form writes the effective address back to rA.
    bool update;
  };
  constexpr MemoryForm kMemoryForms[] = {
    { "lwz", 32, 0, false }, { "lwzu", 33, 0, true }, { "lbz", 34, 0, false }, { "lbzu", 35, 0, true },
    { "stw", 36, 0, false }, { "stwu", 37, 0, true }, { "stb", 38, 0, false }, { "stbu", 39, 0, true },
    { "lhz", 40, 0, false }, { "lhzu", 41, 0, true }, { "lha", 42, 0, false }, { "lhau", 43, 0, true },
    { "sth", 44, 0, false }, { "sthu", 45, 0, true }, { "lfs", 48, 0, false }, { "lfsu", 49, 0, true },
    { "lfd", 50, 0, false }, { "lfdu", 51, 0, true }, { "stfs", 52, 0, false }, { "stfsu", 53, 0, true },
    { "stfd", 54, 0, false }, { "stfdu", 55, 0, true },
    { "lwzx", 31, 23, false }, { "lwzux", 31, 55, true }, { "lbzx", 31, 87, false }, { "lbzux", 31, 119, true },
    { "lhzx", 31, 279, false }, { "lhzux", 31, 311, true }, { "lhax", 31, 343, false }, { "lhaux", 31, 375, true },
    { "stwx", 31, 151, false }, { "stwux", 31, 183, true }, { "stbx", 31, 215, false }, { "stbux", 31, 247, true },
    { "sthx", 31, 407, false }, { "sthux", 31, 439, true }, { "lwbrx", 31, 534, false }, { "lhbrx", 31, 790, false },
    { "stwbrx", 31, 662, false }, { "sthbrx", 31, 918, false }, { "stfiwx", 31, 983, false },
    { "lfsx", 31, 535, false }, { "lfsux", 31, 567, true }, { "lfdx", 31, 599, false }, { "lfdux", 31, 631, true },
    { "stfsx", 31, 663, false }, { "stfsux", 31, 695, true }, { "stfdx", 31, 727, false }, { "stfdux", 31, 759, true },
    { "lmw", 46, 0, false }, { "stmw", 47, 0, false }, { "lwarx", 31, 20, false }, { "stwcx", 31, 150, false },
  };

  struct Base
  {
    const char* name;
    uint32_t address;
  };
  // Addresses covering aligned and misaligned RAM, the last word and byte of RAM, just past RAM,
  // CROM and its end, the bank region and its end, the device, the byte below CROM, and 0.
  constexpr Base kBases[] = {
    { "ram", 0x2000 }, { "ram misaligned 1", 0x2001 }, { "ram misaligned 2", 0x2002 }, { "ram misaligned 3", 0x2007 },
    { "ram end", 0x7FFFFC }, { "ram last byte", 0x7FFFFF }, { "past ram", 0x800000 }, { "crom", 0xFF800010 },
    { "crom end", 0xFFFFFFF8 }, { "bank", 0xFF000002 }, { "bank end", 0xFF7FFFFC }, { "device", CJitBus::kDevice },
    { "below crom", 0xFEFFFFFF }, { "zero", 0 },
  };

  // Each region gets its own 64-word pattern, so a load from the wrong region or offset gives a
  // different value.
  void FillPattern(CJitBus& bus)
  {
    for (uint32_t i = 0; i < 64; i++)
    {
      uint32_t value = 0x80402010u + i * 0x01030507u;
      bus.Word(0x2000 + 4 * i) = value;
      bus.Word(0xFF800000 + 4 * i) = ~value;
      bus.Word(0xFF000000 + 4 * i) = value ^ 0x5A5A5A5A;
      bus.Word(0x7FFF00 + 4 * i) = value * 3;
      bus.Word(0xFFFFFF00 + 4 * i) = value * 5;
      bus.Word(0xFF7FFF00 + 4 * i) = value * 7;
    }
  }
}

TEST_F(PowerPCJitTest, EveryLoadAndStoreFormMatchesTheInterpreterOnEveryKindOfAddress)
{
  FillPattern(*bus);
  for (const MemoryForm& form : kMemoryForms)
  {
    for (const Base& base : kBases)
    {
      for (int indexZero = 0; indexZero < (form.xo ? 2 : 1); indexZero++)
      {
        SCOPED_TRACE(::testing::Message() << form.name << " on " << base.name << (indexZero ? " with rA = 0" : ""));
        // lmw and stmw start at r29, so they move only r29-r31. The other forms use r5.
        uint32_t rt = form.primary == 46 || form.primary == 47 ? 29 : 5;
        uint32_t ra = indexZero ? 0 : 20;
        // stwcx (xo 150) is encoded with Rc = 1. The D-forms use displacement 0 from r20.
        uint32_t word = form.xo ? X(form.primary, rt, ra, 21, form.xo, form.xo == 150 ? 1 : 0) : D(form.primary, rt, ra, 0);
        // The li r9 before the access and the li r10 after it show whether the instructions around
        // it ran.
        Place(kCode, { D(14, 9, 0, 1), word, D(14, 10, 0, 2), kSelf });
        for (int i = 0; i < 32; i++)
          g_ppc.GPR[i] = 0x01010101u * static_cast<uint32_t>(i) + 0x80u;
        g_ppc.GPR[20] = base.address;
        g_ppc.GPR[21] = 0;
        if (indexZero)
        {
          // With rA = 0 the address is r21 alone, which is 4. A translation that added r0 (base -
          // 4) would reach the base instead and differ.
          g_ppc.GPR[0] = base.address - 4;
          g_ppc.GPR[21] = base.address - g_ppc.GPR[0];
        }
        g_ppc.FPR[5] = 0x400921FB54442D18ull;
        // A reservation is present, so stwcx. takes its storing path.
        g_ppc.reservation = 1;
        JumpTo(kCode);
        JitRunResult interpreted, translated;
        RunBoth(10, interpreted, translated);
        ExpectSame(interpreted, translated);
        // Stops at the first differing form, so one fault does not repeat across every remaining
        // combination.
        if (HasFailure())
          return;
      }
    }
  }
}

TEST_F(PowerPCJitTest, DeviceAccessesThatRaiseTheInterruptCompleteTheirInstructionFirst)
{
  FillPattern(*bus);
  Place(0x500, { kSelf });
  // Loads, stores, update and indexed forms, floating-point forms, lwbrx, lmw, and an lbz that
  // loads into its own base.
  const uint32_t forms[] = { D(32, 5, 20, 0), D(33, 5, 20, 4), X(31, 5, 20, 21, 55), D(36, 5, 20, 0), D(37, 5, 20, 8),
                             D(50, 5, 20, 0), D(51, 5, 20, 0), D(54, 5, 20, 0), D(48, 5, 20, 0), X(31, 5, 20, 21, 534),
                             D(46, 29, 20, 0), D(34, 20, 20, 1) };
  for (uint32_t form : forms)
  {
    SCOPED_TRACE(::testing::Message() << std::hex << form);
    // Each device access raises the external interrupt. With EE set in MSR, the interrupt goes to
    // the b . at 0x500.
    bus->raiseOnDeviceAccess = true;
    Place(kCode, { D(14, 9, 0, 1), form, D(14, 10, 0, 2), D(14, 11, 0, 3), kSelf });
    g_ppc.GPR[20] = CJitBus::kDevice;
    g_ppc.GPR[21] = 4;
    g_ppc.GPR[9] = g_ppc.GPR[10] = g_ppc.GPR[11] = 0;
    g_ppc.MSR = 0x2000 | kMsrEE;
    g_ppc.pendingInterrupts = 0;
    JumpTo(kCode);
    JitRunResult interpreted, translated;
    RunBoth(20, interpreted, translated);
    ExpectSame(interpreted, translated);
    // SRR0 = kCode + 8 means the access itself completed and the interrupt was taken before the
    // next instruction. r10 staying 0 confirms li r10 never ran.
    EXPECT_EQ(translated.state.SRR0, kCode + 8);
    EXPECT_EQ(translated.state.GPR[10], 0u);
    if (HasFailure())
      return;
  }
}

TEST_F(PowerPCJitTest, AHaltInTheMiddleOfABlockStopsBeforeTheRest)
{
  // li r3,7 runs, then the invalid word halts. The stw to 0x3000 and li r4,9 after it must not
  // run.
  Place(kCode, { D(14, 3, 0, 7), kInvalid, D(36, 3, 0, 0x3000), D(14, 4, 0, 9), kSelf });
  JitRunResult interpreted, translated;
  RunBoth(50, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_TRUE(translated.state.halted);
  EXPECT_EQ(translated.state.PC, kCode + 4);
  EXPECT_EQ(bus->Word(0x3000), 0u);
  EXPECT_EQ(translated.state.GPR[4], 0u);
}

namespace
{
  class PowerPCJitDecrementerTest : public PowerPCJitTest
  {
  protected:
    // Runs the code at kCode for each cycle count from DEC = dec, with a handler at 0x900
    // that counts interrupts in r20, and expects the interpreter's state and, from
    // interruptFrom cycles on, at least one interrupt.
    void ExpectSameInterrupts(uint32_t dec, std::initializer_list<int> counts, int interruptFrom)
    {
      // The handler at 0x900 counts each interrupt in r20 and returns with rfi.
      Place(0x900, { D(14, 20, 20, 1), 0x4C000064 }); // addi r20,r20,1; rfi
      for (int cycles : counts)
      {
        SCOPED_TRACE(cycles);
        g_ppc.MSR = 0x2000 | kMsrEE;
        g_ppc.DEC = dec;
        g_ppc.GPR[3] = g_ppc.GPR[20] = 0;
        JumpTo(kCode);
        JitRunResult interpreted, translated;
        RunBoth(cycles, interpreted, translated);
        ExpectSame(interpreted, translated);
        if (cycles >= interruptFrom)
        {
          EXPECT_GT(translated.state.GPR[20], 0u);
        }
      }
    }
  };
}

TEST_F(PowerPCJitDecrementerTest, TheInterruptIsTakenAtTheSameInstruction)
{
  // Forty addi words and a branch back to kCode (-160) make a long loop. With DEC = 3 the
  // interrupt is due early, and counts from 100 cycles must have taken it.
  for (int i = 0; i < 40; i++)
    Place(kCode + 4 * i, { D(14, 3, 3, 1) });
  Place(kCode + 160, { 0x4BFFFF60 }); // b kCode
  ExpectSameInterrupts(3, { 37, 100, 333 }, 100);
}

TEST_F(PowerPCJitDecrementerTest, ADecrementerWrittenInTheMiddleOfARunMovesTheThresholdOfTheBlocksAfterIt)
{
  // No threshold lies in the slice until mtdec (a call out of translated code) sets one;
  // the long block after it, already translated on later passes, must then stop in time
  // for the interrupt.
  Place(kCode, { D(14, 5, 0, 1), Mtspr(22, 5) });
  for (int i = 0; i < 40; i++)
    Place(kCode + 8 + 4 * i, { D(14, 3, 3, 1) });
  // 0x4BFFFF58 branches back 168 bytes, from kCode + 168 to kCode.
  Place(kCode + 168, { 0x4BFFFF58 }); // b kCode
  ExpectSameInterrupts(0x7FFFFFFF, { 45, 120, 500, 2000 }, 120);
}

TEST_F(PowerPCJitDecrementerTest, ABlockThatLoopsToItsOwnStartStillStopsForTheBudgetAndTheInterrupt)
{
  // addi r3,r3,1; addi r4,r4,2; bdnz back to the first: the block jumps to its own start
  // while the next pass fits, and must still meet the threshold and the end of the slice.
  Place(kCode, { D(14, 3, 3, 1), D(14, 4, 4, 2), Bc(16, 0, -8) });
  Place(kCode + 12, { kSelf });
  for (uint32_t dec : { 5u, 37u, 0x7FFFFFFFu })
  {
    SCOPED_TRACE(dec);
    // bdnz keeps looping for up to 100000 passes, so the slice, not CTR, ends the run.
    g_ppc.CTR = 100000;
    uint64_t executed = PowerPCJitExecutedBlocks();
    // Only DEC values below 100 must have fired by 1001 cycles. For 0x7FFFFFFF the threshold 1 <<
    // 30 is never reached.
    ExpectSameInterrupts(dec, { 7, 100, 1001, 5000 }, dec < 100 ? 1001 : 1 << 30);
    EXPECT_GT(PowerPCJitExecutedBlocks() - executed, 1000u);
  }
}

namespace
{
  struct DecWriteCase
  {
    const char* name;
    // r5 holds this value, and the loop writes it to DEC.
    uint32_t value;      // written to DEC by the loop (in r5)
    // 0xFFFFFFFF means the handler leaves DEC alone.
    uint32_t handlerDec; // written again by the handler when not 0xFFFFFFFF
  };
  const DecWriteCase kDecWrites[] = {
    { "0", 0, 0xFFFFFFFF },       { "1", 1, 0xFFFFFFFF },      { "2", 2, 0xFFFFFFFF },
    { "a small value", 7, 0xFFFFFFFF }, { "a large value", 0x40, 0xFFFFFFFF }, { "0 in the handler too", 0, 0 },
    { "1 in the handler", 3, 1 },
  };
}

TEST_F(PowerPCJitDecrementerTest, EveryWriteOfTheDecrementerRaisesTheInterruptAsTheInterpreterDoes)
{
  // A loop writes DEC, then runs 0 to 12 fillers before the next pass, so that the writes
  // fall on every phase of the 10-cycle tick; the handler counts in r20 (and may write DEC
  // itself). Each slice length cuts the run at a different point.
  for (const DecWriteCase& write : kDecWrites)
  {
    for (uint32_t fillers = 0; fillers <= 12; fillers++)
    {
      SCOPED_TRACE(::testing::Message() << "DEC = " << write.name << ", " << fillers << " filler(s)");
      std::vector<uint32_t> handler = { D(14, 20, 20, 1) };
      // Only cases with a handler value add li r6 and mtdec before the rfi.
      if (write.handlerDec != 0xFFFFFFFF)
      {
        handler.push_back(D(14, 6, 0, write.handlerDec));
        handler.push_back(Mtspr(22, 6));
      }
      handler.push_back(0x4C000064);
      for (size_t i = 0; i < handler.size(); i++)
        bus->Word(0x900 + 4 * static_cast<uint32_t>(i)) = handler[i];
      Place(kCode, { Mtspr(22, 5) });
      for (uint32_t i = 0; i < fillers; i++)
        Place(kCode + 4 + 4 * i, { D(14, 3, 3, 1) });
      // An unconditional branch back over the fillers and the mtdec. With no fillers its offset is
      // -4, encoded as 0x03FFFFFC.
      Place(kCode + 4 + 4 * fillers, { 18u << 26 | ((0u - 4 - 4 * fillers) & 0x03FFFFFC) });
      for (int cycles : { 997, 3001 })
      {
        g_ppc.MSR = 0x2000 | kMsrEE;
        g_ppc.DEC = 0x7FFFFFFF;
        g_ppc.GPR[3] = g_ppc.GPR[20] = 0;
        g_ppc.GPR[5] = write.value;
        JumpTo(kCode);
        JitRunResult interpreted, translated;
        RunBoth(cycles, interpreted, translated);
        ExpectSame(interpreted, translated);
        // DEC written as 0 on every pass of a loop that has at least ten fillers must interrupt
        // more than ten times in either slice.
        if (write.value == 0 && fillers >= 10)
        {
          EXPECT_GT(translated.state.GPR[20], 10u);
        }
      }
      if (HasFailure())
        return;
    }
  }
}

TEST_F(PowerPCJitTest, SystemCallsAndTrapsLeaveTheirBlock)
{
  Place(0xC00, { D(14, 21, 21, 1), 0x4C000064 });
  Place(0x700, { D(14, 22, 22, 1), kSelf });
  // sc (0x44000002) goes to 0xC00, whose handler counts in r21 and returns. li r4,2 runs next. twi
  // with TO 4 (equal) on r3 == 1 (0x0C830001) traps to 0x700, which counts in r22 and stays there.
  Place(kCode, { D(14, 3, 0, 1), 0x44000002, D(14, 4, 0, 2), 0x0C830001, D(14, 5, 0, 3), 0x7C042008, kSelf });
  JitRunResult interpreted, translated;
  RunBoth(40, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(translated.state.GPR[21], 1u);
  EXPECT_EQ(translated.state.GPR[22], 1u);
}
