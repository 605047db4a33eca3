// Emulated 68000 instructions per second on a flat RAM bus.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

class CBenchRam final : public IBus
{
public:
  CBenchRam() : m_bytes(1u << 20, 0) {}
  uint8_t Read8(uint32_t a) override { return m_bytes[a & Mask]; }
  uint16_t Read16(uint32_t a) override { return uint16_t((m_bytes[a & Mask] << 8) | m_bytes[(a + 1) & Mask]); }
  uint32_t Read32(uint32_t a) override { return (uint32_t(Read16(a)) << 16) | Read16(a + 2); }
  void Write8(uint32_t a, uint8_t v) override { m_bytes[a & Mask] = v; }
  void Write16(uint32_t a, uint16_t v) override
  {
    m_bytes[a & Mask] = uint8_t(v >> 8);
    m_bytes[(a + 1) & Mask] = uint8_t(v);
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    Write16(a, uint16_t(v >> 16));
    Write16(a + 2, uint16_t(v));
  }
  void Load(uint32_t a, std::initializer_list<uint16_t> words)
  {
    for (uint16_t w : words)
    {
      Write16(a, w);
      a += 2;
    }
  }

private:
  static constexpr uint32_t Mask = (1u << 20) - 1;
  std::vector<uint8_t> m_bytes;
};

// A sound-driver-like loop of seven instructions and 64 cycles:
//   loop: move.l (a0),d1 / add.l d1,d0 / eor.w d0,d2 / lsl.l #2,d3 / addq.l #1,d6 /
//         move.w d0,(a1) / dbra d4,loop   (and bra loop when the counter runs out)
void BM_InstructionMix(benchmark::State& state)
{
  CBenchRam ram;
  ram.Write32(0, 0x8000);
  ram.Write32(4, 0x1000);
  ram.Load(0x1000, {0x41F9, 0x0000, 0x4000, 0x43F9, 0x0000, 0x5000, // lea $4000,a0 / lea $5000,a1
                    0x2210, 0xD081, 0xB142, 0xE58B, 0x5286, 0x3280, 0x51CC, 0xFFF2, 0x60EE});
  Cpu68kContext context;
  Cpu68kSetContext(context);
  Cpu68kInit();
  Cpu68kAttachBus(&ram);
  Cpu68kReset();
  constexpr int Slice = 100000;
  int64_t cycles = 0;
  for (auto _ : state)
    cycles += Cpu68kRun(Slice);
  Cpu68kGetContext(context);
  state.counters["instructions/s"] = benchmark::Counter(double(cycles) / 64.0 * 7.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstructionMix);

// The same loop with each slice bracketed, as a board runs its 68000.
void BM_BracketedSlices(benchmark::State& state)
{
  CBenchRam ram;
  ram.Write32(0, 0x8000);
  ram.Write32(4, 0x1000);
  ram.Load(0x1000, {0x41F9, 0x0000, 0x4000, 0x43F9, 0x0000, 0x5000, 0x2210, 0xD081, 0xB142, 0xE58B, 0x5286, 0x3280,
                    0x51CC, 0xFFF2, 0x60EE});
  Cpu68kContext context;
  Cpu68kSetContext(context);
  Cpu68kInit();
  Cpu68kAttachBus(&ram);
  Cpu68kReset();
  Cpu68kGetContext(context);
  int64_t cycles = 0;
  for (auto _ : state)
  {
    Cpu68kSetContext(context);
    cycles += Cpu68kRun(256); // one output sample's worth on the sound board
    Cpu68kGetContext(context);
  }
  state.counters["instructions/s"] = benchmark::Counter(double(cycles) / 64.0 * 7.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BracketedSlices);

} // namespace

BENCHMARK_MAIN();
