// Emulated Z80 instructions per second on a loop of everyday instructions (loads,
// arithmetic, a call and return, stack traffic, a relative jump) against a RAM bus.

#include "CPU/Bus.h"
#include "CPU/Z80/Z80.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
class CRamBus : public IBus
{
public:
  CRamBus() : m_ram(65536, 0) {}
  uint8_t Read8(uint32_t address) override { return m_ram[address & 0xFFFF]; }
  void Write8(uint32_t address, uint8_t value) override { m_ram[address & 0xFFFF] = value; }
  void Load(uint16_t at, const std::vector<uint8_t>& bytes)
  {
    for (uint8_t b : bytes)
      m_ram[at++] = b;
  }

private:
  std::vector<uint8_t> m_ram;
};

// 16 instructions, 115 cycles per pass.
constexpr int kLoopInstructions = 16;
constexpr int kLoopCycles = 115;

void SetUpLoop(CRamBus& bus)
{
  bus.Load(0x0000, {0x21, 0x00, 0x80});       // LD HL,8000h
  bus.Load(0x0003, {
                     0x7E,                   // loop: LD A,(HL)      7
                     0x80,                   // ADD A,B              4
                     0x77,                   // LD (HL),A            7
                     0x23,                   // INC HL               6
                     0x7D,                   // LD A,L               4
                     0xE6, 0x3F,             // AND 3Fh              7
                     0x6F,                   // LD L,A               4
                     0x0D,                   // DEC C                4
                     0xAA,                   // XOR D                4
                     0xCD, 0x20, 0x00,       // CALL 0020h          17
                     0xC5,                   // PUSH BC             11
                     0xD1,                   // POP DE              10
                     0xBB,                   // CP E                 4
                     0x18, 0xEE,             // JR loop             12
                   });
  bus.Load(0x0020, {0x04, 0xC9});             // INC B (4); RET (10)
}

void BM_Z80Instructions(benchmark::State& state)
{
  CRamBus bus;
  SetUpLoop(bus);
  CZ80Cpu cpu;
  cpu.Init(&bus, nullptr);
  cpu.Reset();
  cpu.Run(10 + kLoopCycles); // past the set-up instruction
  int64_t cycles = 0;
  const int slice = int(state.range(0));
  for (auto _ : state)
    cycles += cpu.Run(slice);
  int64_t instructions = cycles / kLoopCycles * kLoopInstructions;
  state.SetItemsProcessed(instructions);
  state.counters["Z80 instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

}

// 139072 cycles is one drive-board frame; 1000 shows the cost of short slices.
BENCHMARK(BM_Z80Instructions)->Arg(139072)->Arg(1000);

BENCHMARK_MAIN();
