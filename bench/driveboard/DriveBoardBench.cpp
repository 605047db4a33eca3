// Wheel-board frames per second: the program polls the command port and echoes it as the
// status while the counter/timer's 488 Hz NMI interrupts it eight or nine times a frame.

#include "Core/Config.h"
#include "Vozar3/DriveBoard/WheelBoard.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
  std::vector<uint8_t> PollingProgram()
  {
    std::vector<uint8_t> rom(0x10000, 0);
    auto put = [&](uint16_t at, std::initializer_list<uint8_t> bytes) {
      for (uint8_t b : bytes)
        rom[at++] = b;
    };
    put(0x0000, {
                  0xF3,              // di
                  0x31, 0x00, 0x00,  // ld sp,0
                  0x3E, 0xA5,        // ld a,0xA5: timer, prescaler 256, time constant follows
                  0xD3, 0x11,        // out (0x11),a
                  0x3E, 0x40,        // ld a,0x40: 488 Hz
                  0xD3, 0x11,        // out (0x11),a
                  0xC3, 0x71, 0x00,  // jp main
                });
    put(0x0066, {
                  0xF5,              // nmi: push af
                  0x3A, 0x02, 0xE0,  // ld a,(0xE002)
                  0x3C,              // inc a
                  0x32, 0x02, 0xE0,  // ld (0xE002),a
                  0xF1,              // pop af
                  0xED, 0x45,        // retn
                });
    put(0x0071, {
                  0xDB, 0x28,        // main: in a,(0x28)
                  0xD3, 0x29,        // out (0x29),a
                  0x18, 0xFA,        // jr main
                });
    return rom;
  }

  void BM_WheelBoardFrame(benchmark::State& state)
  {
    Util::Config::Node config("Global");
    config.StoreAt<bool>("ForceFeedback", true);
    std::vector<uint8_t> rom = PollingProgram();
    CWheelBoard board(config);
    board.Init(rom.data());
    board.Reset();
    uint8_t command = 0;
    for (auto _ : state)
    {
      board.Write(command++);
      board.RunFrame();
      benchmark::DoNotOptimize(board.Read());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
  BENCHMARK(BM_WheelBoardFrame);
}

BENCHMARK_MAIN();
