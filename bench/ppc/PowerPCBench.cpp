// Emulated instructions per second of the interpreter and of the translator on integer
// and floating-point loops running from RAM, and the time of a game frame in which the
// guest only waits for its vertical-blank interrupt.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
  class CBenchBus : public IBus
  {
  public:
    static constexpr uint32_t kRamSize = 0x800000;
    std::vector<uint32_t> ram = std::vector<uint32_t>(kRamSize / 4, 0);
    std::vector<uint32_t> resetPage = std::vector<uint32_t>(0x40, 0);
    PowerPCFetchRegion regions[3] = {
      { 0, kRamSize - 1, ram.data() },
      { 0xFFF00100, 0xFFF001FF, resetPage.data() },
      { 0, 0, nullptr },
    };
    PowerPCFastMemory fast = { Bytes(), Bytes(), Bytes(), Bytes() };
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(ram.data()); }
    uint32_t Read32(uint32_t a) override { return a < kRamSize ? ram[a >> 2] : 0; }
    uint64_t Read64(uint32_t a) override { return (uint64_t(Read32(a)) << 32) | Read32(a + 4); }
    void Write32(uint32_t a, uint32_t v) override
    {
      if (a < kRamSize)
        ram[a >> 2] = v;
    }
    void Write64(uint32_t a, uint64_t v) override
    {
      Write32(a, static_cast<uint32_t>(v >> 32));
      Write32(a + 4, static_cast<uint32_t>(v));
    }
  };

  // The core on the bench's bus, reset; false (with the benchmark marked skipped) when the
  // translator was asked for and is not available.
  bool StartCore(benchmark::State& state, CBenchBus& bus, bool translated)
  {
    PowerPCSetJitMode(true);
    PowerPCInit(PowerPCConfig { 0x71202, 0x25, 7 });
    PowerPCSetJitMode(translated);
    if (translated && !PowerPCJitHasCodeCache())
    {
      state.SkipWithError("the translator is not available");
      return false;
    }
    PowerPCAttachBus(&bus);
    PowerPCSetFetchRegions(bus.regions);
    PowerPCSetFastMemory(&bus.fast);
    PowerPCReset();
    return true;
  }

  // translated: the translator runs the loop (the first run of a benchmark translates it).
  void RunLoop(benchmark::State& state, const std::vector<uint32_t>& code, bool translated)
  {
    CBenchBus bus;
    for (size_t i = 0; i < code.size(); i++)
      bus.ram[0x1000 / 4 + i] = code[i];
    if (!StartCore(state, bus, translated))
      return;
    g_ppc.MSR = 0x2000;
    g_ppc.CTR = 0xFFFFFFFF;
    g_ppc.GPR[1] = 0x8000;
    g_ppc.FPR[1] = 0x3FF0000000000000ull; // 1.0
    g_ppc.FPR[2] = 0x3FF0000010000000ull;
    g_ppc.NPC = 0x1000;
    PowerPCChangePC(0x1000);
    constexpr int kSlice = 1000000;
    int64_t instructions = 0;
    for (auto _ : state)
      instructions += PowerPCRun(kSlice);
    if (g_ppc.halted)
      state.SkipWithError("the processor halted");
    state.SetItemsProcessed(instructions);
    PowerPCSetFastMemory(nullptr);
  }

  const std::vector<uint32_t> kIntegerLoop = {
      0x38630001, // addi r3,r3,1
      0x7C841A78, // xor r4,r4,r3
      0x5485183E, // rlwinm r5,r4,3,0,31
      0x7CC62A14, // add r6,r6,r5
      0x7CE33050, // subf r7,r3,r6
      0x7CE82038, // and r8,r7,r4
      0x7D092B78, // or r9,r8,r5
      0x9121FFF0, // stw r9,-16(r1)
      0x8141FFF0, // lwz r10,-16(r1)
      0x7C0A1800, // cmpw r10,r3
      0x4200FFD8, // bdnz loop
  };

  const std::vector<uint32_t> kFloatLoop = {
      0xFC63102A, // fadd f3,f3,f2
      0xFC8300F2, // fmul f4,f3,f3
      0xFCA4187A, // fmadd f5,f4,f1,f3
      0xFCC52028, // fsub f6,f5,f4
      0xECE6282A, // fadds f7,f6,f5
      0xFD013824, // fdiv f8,f1,f7
      0xFD20301C, // fctiw f9,f6
      0xD901FFF0, // stfd f8,-16(r1)
      0xC941FFF0, // lfd f10,-16(r1)
      0x4200FFDC, // bdnz loop
  };

  // The board's frame as the main board runs it: 40 blanking lines in short slices with
  // the vertical-blank interrupt raised at their start, then 384 lines of one slice each,
  // at the 165 MHz core clock and a time-base divisor of 10.
  constexpr int kCyclesPerLine = 6765;
  constexpr int kShortSlice = 1000;

  // The interrupt's handler acknowledges it with a write here, which lowers the line.
  class CFrameBus : public CBenchBus
  {
  public:
    static constexpr uint32_t kAcknowledge = 0xF0000000;
    void Write32(uint32_t a, uint32_t v) override
    {
      if (a == kAcknowledge)
        PowerPCSetIRQLine(0);
      else
        CBenchBus::Write32(a, v);
    }
  };

  // The guest waits on a flag that the vertical-blank handler sets, counts the frame and
  // waits again: a frame of nothing but waiting.
  void WaitOnlyFrame(benchmark::State& state)
  {
    const bool translated = state.range(0) != 0;
    CFrameBus bus;
    const std::vector<uint32_t> main = {
        0x80600100, // wait: lwz r3,0x100(0)
        0x2C030000, // cmpwi r3,0
        0x4182FFF8, // beq wait
        0x38600000, // li r3,0
        0x90600100, // stw r3,0x100(0)
        0x80800104, // lwz r4,0x104(0)
        0x38840001, // addi r4,r4,1
        0x90800104, // stw r4,0x104(0)
        0x4BFFFFE0, // b wait
    };
    const std::vector<uint32_t> handler = {
        0x7C7143A6, // mtsprg1 r3
        0x38600001, // li r3,1
        0x90600100, // stw r3,0x100(0)
        0x3C60F000, // lis r3,0xF000
        0x90630000, // stw r3,0(r3)
        0x7C7142A6, // mfsprg1 r3
        0x4C000064, // rfi
    };
    for (size_t i = 0; i < main.size(); i++)
      bus.ram[0x1000 / 4 + i] = main[i];
    for (size_t i = 0; i < handler.size(); i++)
      bus.ram[0x500 / 4 + i] = handler[i];
    // DEC passes 0 every 2^32 ticks, some 15000 frames: that interrupt only returns.
    bus.ram[0x900 / 4] = 0x4C000064; // rfi
    if (!StartCore(state, bus, translated))
      return;
    PowerPCSetTimebaseDivisor(10);
    g_ppc.MSR = 0x2000 | 0x8000; // FP available, external interrupts on, vectors low
    g_ppc.NPC = 0x1000;
    PowerPCChangePC(0x1000);
    int64_t frames = 0;
    for (auto _ : state)
    {
      PowerPCSetIRQLine(1);
      for (int budget = 40 * kCyclesPerLine; budget > 0; budget -= kShortSlice)
        PowerPCRun(budget < kShortSlice ? budget : kShortSlice);
      for (int line = 0; line < 384; line++)
        PowerPCRun(kCyclesPerLine);
      frames++;
    }
    if (g_ppc.halted || bus.ram[0x104 / 4] != static_cast<uint32_t>(frames))
      state.SkipWithError("the guest did not count every frame");
    state.SetItemsProcessed(frames);
    PowerPCSetFastMemory(nullptr);
  }

  void IntegerLoop(benchmark::State& state)
  {
    RunLoop(state, kIntegerLoop, state.range(0) != 0);
  }

  void FloatLoop(benchmark::State& state)
  {
    RunLoop(state, kFloatLoop, state.range(0) != 0);
  }
}

// Argument 0: the interpreter; 1: the translator.
BENCHMARK(IntegerLoop)->ArgName("translated")->Arg(0)->Arg(1);
BENCHMARK(FloatLoop)->ArgName("translated")->Arg(0)->Arg(1);
BENCHMARK(WaitOnlyFrame)->ArgName("translated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
