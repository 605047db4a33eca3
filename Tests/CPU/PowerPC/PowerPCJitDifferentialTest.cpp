// The two engines against each other on random short programs from a fixed seed, in RAM
// and in CROM: integer work, loads and stores, loops that count, wait on a flag, poll the
// time base or branch to themselves, decrementer and external interrupts, and stores that
// rewrite the code of a called function or of another block, with and without icbi. Each program runs for a few slices of varied
// sizes on the interpreter and, from the same start, translated; the state, the time, the
// cycles and memory must come out the same.

#include "PowerPCJitTestSupport.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t X(uint32_t op, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0)
  {
    return op << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
  }
  constexpr uint32_t Rlwinm(uint32_t ra, uint32_t rs, uint32_t sh, uint32_t mb, uint32_t me) { return 21u << 26 | rs << 21 | ra << 16 | sh << 11 | mb << 6 | me << 1; }
  constexpr uint32_t Spr(uint32_t n) { return ((n & 0x1F) << 16) | ((n >> 5) << 11); }
  constexpr uint32_t Mtspr(uint32_t n, uint32_t rs) { return 31u << 26 | rs << 21 | Spr(n) | 467 << 1; }
  constexpr uint32_t Mfspr(uint32_t rd, uint32_t n) { return 31u << 26 | rd << 21 | Spr(n) | 339 << 1; }
  constexpr uint32_t Mftb(uint32_t rd) { return 31u << 26 | rd << 21 | Spr(268) | 371 << 1; }
  constexpr uint32_t Bc(uint32_t bo, uint32_t bi, int32_t offset) { return 16u << 26 | bo << 21 | bi << 16 | (static_cast<uint32_t>(offset) & 0xFFFC); }
  constexpr uint32_t B(int32_t offset, uint32_t lk = 0) { return 18u << 26 | (static_cast<uint32_t>(offset) & 0x03FFFFFC) | lk; }
  constexpr uint32_t kRfi = 0x4C000064;
  constexpr uint32_t kBlr = 0x4E800020;
  constexpr uint32_t kIsync = 0x4C00012C;

  constexpr uint32_t kProgram = 0x1000;
  constexpr uint32_t kCromProgram = 0xFF801000; // where every fourth program runs instead
  constexpr uint32_t kFlag = 0x100;       // counted by the decrementer's handler
  constexpr uint32_t kData = 0x8000;      // r20 points here
  constexpr uint32_t kFunction = 0x3000;  // a function that the program calls and rewrites
  constexpr int kFunctionWords = 8;
  constexpr uint32_t kDeviceRaise = CJitBus::kDevice;         // a read raises the external interrupt
  constexpr uint32_t kDeviceLower = CJitBus::kDevice + 0x200; // a write lowers it

  class CProgramMaker
  {
  public:
    explicit CProgramMaker(uint32_t seed) : m_random(seed) {}

    uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

    // An instruction that changes only r3-r10, CR0, CA and XER: safe anywhere.
    uint32_t Alu()
    {
      m_lastAlu = true;
      uint32_t d = 3 + Pick(8), a = 3 + Pick(8), b = 3 + Pick(8);
      switch (Pick(12))
      {
      case 0: return D(14, d, a, Pick(0x10000));
      case 1: return X(31, d, a, b, 266, Pick(2));
      case 2: return X(31, d, a, b, 40, Pick(2));
      case 3: return X(31, a, d, b, 28, Pick(2));
      case 4: return X(31, a, d, b, 444);
      case 5: return X(31, a, d, b, 316, Pick(2));
      case 6: return Rlwinm(d, a, Pick(32), Pick(32), Pick(32));
      case 7: return X(31, 0, a, b, 0); // cmpw
      case 8: return D(11, 0, a, Pick(0x10000));
      case 9: return X(31, d, a, b, 235);
      case 10: return X(31, a, d, Pick(32), 824, 1); // srawi.
      default: return X(31, d, a, 0, 104);
      }
    }

    // Emits w; marks whether it came straight from Alu(), so that a store may replace it.
    void Emit(uint32_t w)
    {
      if (m_lastAlu)
        m_aluWords.push_back(Here());
      m_lastAlu = false;
      m_code.push_back(w);
    }
    int Here() const { return static_cast<int>(m_code.size()); }
    int32_t Back(int to) const { return 4 * (to - Here()); }

    void LoadConstant(uint32_t r, uint32_t value)
    {
      m_lastAlu = false;
      Emit(D(15, r, 0, value >> 16));
      Emit(D(24, r, r, value & 0xFFFF));
    }

    void Piece()
    {
      switch (Pick(16))
      {
      case 0:
      case 1:
      case 2:
        Emit(Alu());
        break;
      case 3: // a load or a store in the data area
      {
        uint32_t offset = 4 * Pick(64), r = 3 + Pick(8);
        static constexpr uint32_t kOps[] = { 32, 36, 34, 38, 40, 44 }; // lwz stw lbz stb lhz sth
        Emit(D(kOps[Pick(6)], r, 20, offset));
        break;
      }
      case 4: // a forward branch over a few instructions
      {
        int over = 1 + static_cast<int>(Pick(3));
        Emit(Bc(Pick(2) ? 12 : 4, Pick(3), 4 * (over + 1)));
        for (int i = 0; i < over; i++)
          Emit(Alu());
        break;
      }
      case 5: // a loop that counts in a register
      {
        Emit(D(14, 11, 0, 1 + Pick(6)));
        int top = Here();
        for (uint32_t i = Pick(3); i > 0; i--)
          Emit(Alu());
        Emit(D(14, 11, 11, 0xFFFF));
        Emit(D(11, 7 << 2, 11, 0));
        Emit(Bc(4, 30, Back(top))); // bne cr7
        break;
      }
      case 6: // a loop that counts CTR down
      {
        Emit(D(14, 11, 0, 1 + Pick(6)));
        Emit(Mtspr(9, 11));
        int top = Here();
        Emit(Alu());
        Emit(Bc(16, 0, Back(top))); // bdnz
        break;
      }
      case 7: // a wait on the flag that the decrementer's handler raises
      {
        int top = Here();
        Emit(D(32, 12, 0, kFlag));
        Emit(D(11, 6 << 2, 12, 1 + Pick(4)));
        if (Pick(2))
          Emit(Alu());
        Emit(Bc(12, 24, Back(top))); // blt cr6
        break;
      }
      case 8: // a delay on the time base
      {
        Emit(Mftb(13));
        int top = Here();
        Emit(Mftb(14));
        Emit(X(31, 15, 13, 14, 40));
        Emit(D(10, 6 << 2, 15, 1 + Pick(40)));
        Emit(Bc(12, 24, Back(top)));
        break;
      }
      case 9: // the decrementer: read, or written with a short count
        if (Pick(2))
        {
          Emit(Mfspr(16, 22));
        }
        else
        {
          Emit(D(14, 16, 0, Pick(60)));
          Emit(Mtspr(22, 16));
        }
        break;
      case 10: // a branch to itself, left only by an interrupt's end of slice
        if (Pick(4) == 0)
          Emit(B(0));
        break;
      case 11: // a device read, which may raise the external interrupt
        Emit(D(32, 17, 24, 0));
        break;
      case 12: // a call of the function (bla, which reaches it from CROM as well)
        Emit(B(static_cast<int32_t>(kFunction), 1) | 2);
        break;
      case 13:
      case 14: // a store that rewrites an instruction of the function or of another block
      {
        // of the program (never a later one of its own block: after the store comes an
        // instruction that ends the block), made known by icbi or isync or not at all.
        int site = Here();
        LoadConstant(22, kFunction + 4 * Pick(kFunctionWords));
        LoadConstant(23, Alu());
        Emit(D(36, 23, 22, 0));
        switch (Pick(4))
        {
        case 0: Emit(B(4)); break;
        case 1: Emit(X(31, 0, 0, 22, 982)); break; // icbi 0,r22
        case 2: Emit(kIsync); break;
        default: Emit(X(31, 0, 0, 22, 982)); Emit(kIsync); break;
        }
        if (Pick(2))
          m_programStores.push_back({ site, Here() });
        break;
      }
      default: // interrupts on or off
      {
        Emit(X(31, 18, 0, 0, 83)); // mfmsr r18
        Emit(Pick(2) ? D(24, 18, 18, 0x8000) : Rlwinm(18, 18, 0, 17, 15));
        Emit(X(31, 18, 0, 0, 146)); // mtmsr r18
        break;
      }
      }
    }

    std::vector<uint32_t> Program()
    {
      m_code.clear();
      m_lastAlu = false;
      m_aluWords.clear();
      m_programStores.clear();
      int pieces = 3 + static_cast<int>(Pick(10));
      for (int i = 0; i < pieces; i++)
        Piece();
      Emit(B(Back(0))); // round again
      // Stores aimed at the program itself: an instruction of integer work before the
      // store or after the end of its block.
      for (const ProgramStore& store : m_programStores)
      {
        std::vector<int> targets;
        for (int w : m_aluWords)
        {
          if (w < store.site || w >= store.blockEnd)
            targets.push_back(w);
        }
        if (targets.empty())
          continue;
        uint32_t at = kProgram + 4 * static_cast<uint32_t>(targets[Pick(static_cast<uint32_t>(targets.size()))]);
        m_code[static_cast<size_t>(store.site)] = D(15, 22, 0, at >> 16);
        m_code[static_cast<size_t>(store.site) + 1] = D(24, 22, 22, at & 0xFFFF);
      }
      return m_code;
    }

    std::vector<uint32_t> Function()
    {
      std::vector<uint32_t> words;
      for (int i = 0; i < kFunctionWords; i++)
        words.push_back(Alu());
      words.push_back(kBlr);
      return words;
    }

  private:
    struct ProgramStore
    {
      int site;     // the lis of the address
      int blockEnd; // the first instruction after the one that ends the store's block
    };

    std::mt19937 m_random;
    std::vector<uint32_t> m_code;
    std::vector<int> m_aluWords;
    std::vector<ProgramStore> m_programStores;
    bool m_lastAlu = false;
  };

  class PowerPCJitDifferentialTest : public PowerPCJitTest
  {
  protected:
    void SetUp() override
    {
      PowerPCJitTest::SetUp();
      if (IsSkipped())
        return;
      bus->onDeviceWrite = [this] {
        if (!bus->deviceWrites.empty() && bus->deviceWrites.back().first == kDeviceLower)
          PowerPCSetIRQLine(0);
      };
    }

    // A program in CROM rewrites only the function: its stores aimed at itself reach RAM
    // where no code runs.
    void Load(CProgramMaker& maker, const std::vector<uint32_t>& program, uint32_t seed)
    {
      std::fill(bus->ram.begin(), bus->ram.begin() + kUsedWords, 0u);
      const uint32_t start = seed % 4 == 3 ? kCromProgram : kProgram;
      for (size_t i = 0; i < program.size(); i++)
        bus->Word(start + 4 * static_cast<uint32_t>(i)) = program[i];
      std::vector<uint32_t> function = maker.Function();
      for (size_t i = 0; i < function.size(); i++)
        bus->Word(kFunction + 4 * static_cast<uint32_t>(i)) = function[i];
      // The decrementer counts in the flag; the external interrupt's handler lowers the line.
      Place(0x900, { D(32, 21, 0, kFlag), D(14, 21, 21, 1), D(36, 21, 0, kFlag), kRfi });
      Place(0x500, { D(15, 21, 0, kDeviceLower >> 16), D(36, 21, 21, kDeviceLower & 0xFFFF), kRfi });
      for (uint32_t a = kData; a < kData + 0x100; a += 4)
        bus->Word(a) = maker.Alu() ^ seed;
      for (int r = 0; r < 32; r++)
        g_ppc.GPR[r] = maker.Alu();
      for (int f = 0; f < 8; f++)
        g_ppc.CR[f] = static_cast<uint8_t>(maker.Pick(16));
      g_ppc.GPR[20] = kData;
      g_ppc.GPR[24] = kDeviceRaise;
      g_ppc.XER = maker.Pick(8) << 29;
      g_ppc.LR = g_ppc.CTR = 0;
      g_ppc.MSR = 0x2000 | (maker.Pick(2) ? kMsrEE : 0);
      g_ppc.DEC = maker.Pick(2) ? maker.Pick(400) : 0xFFFFFFFF;
      g_ppc.TB = maker.Pick(1000);
      g_ppc.cycleRemainder = 0;
      g_ppc.pendingInterrupts = 0;
      g_ppc.reservation = 0;
      g_ppc.halted = false;
      bus->raiseOnDeviceAccess = true;
      JumpTo(start);
    }

    // The programs use RAM below kData + 0x100 only; its copies stay small.
    static constexpr size_t kUsedWords = (kData + 0x100) / 4;

    void Capture(JitRunResult& r, int cycles)
    {
      std::memcpy(&r.state, &g_ppc, sizeof(PowerPCState));
      r.ram.assign(bus->ram.begin(), bus->ram.begin() + kUsedWords);
      r.deviceWrites = bus->deviceWrites;
      r.cycles = cycles;
    }

    // The slices of one program, on one engine.
    int RunSlices(const std::vector<int>& slices)
    {
      int run = 0;
      for (int cycles : slices)
      {
        run += PowerPCRun(cycles);
        if (g_ppc.halted)
          break;
      }
      return run;
    }
  };
}

TEST_F(PowerPCJitDifferentialTest, RandomProgramsLeaveTheSameStateOnBothEngines)
{
  static constexpr int kSlices[] = { 7, 61, 500, 1500, 4000 };
  int skippedWaits = 0;
  std::vector<uint32_t> ram(kUsedWords);
  JitRunResult interpreted, translated;
  for (uint32_t seed = 1; seed <= 2000; seed++)
  {
    CProgramMaker maker(seed);
    std::vector<uint32_t> program = maker.Program();
    std::vector<int> slices;
    for (int i = 1 + static_cast<int>(maker.Pick(3)); i > 0; i--)
      slices.push_back(kSlices[maker.Pick(5)]);
    Load(maker, program, seed);

    PowerPCState start;
    std::memcpy(&start, &g_ppc, sizeof(PowerPCState));
    std::copy(bus->ram.begin(), bus->ram.begin() + kUsedWords, ram.begin());
    bus->deviceWrites.clear();
    PowerPCSetJitMode(false);
    int run = RunSlices(slices);
    Capture(interpreted, run);

    std::memcpy(&g_ppc, &start, sizeof(PowerPCState));
    std::copy(ram.begin(), ram.end(), bus->ram.begin());
    bus->deviceWrites.clear();
    PowerPCJitFlush();
    PowerPCSetJitMode(true);
    uint64_t skips = g_jitStats.idleSkips;
    run = RunSlices(slices);
    Capture(translated, run);
    skippedWaits += g_jitStats.idleSkips != skips;

    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSame(interpreted, translated);
    if (HasFailure())
    {
      for (size_t i = 0; i < program.size(); i++)
        std::printf("  +%03X: %08X\n", 4 * static_cast<uint32_t>(i), program[i]);
      return;
    }
  }
  // The programs exercise the skip, not only the loops that are never idle.
  EXPECT_GT(skippedWaits, 50);
}
