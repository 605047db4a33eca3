// One frame of tile layers: 384 lines with all four layers on, masks split between the
// layers of each pair, every tile and palette entry in use.

#include <benchmark/benchmark.h>

#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/TileGen/TileGen.h"

namespace
{
  void FillTileGenerator(CTileGenerator& tileGen, uint32_t layerControl)
  {
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245 + 12345;
      return seed;
    };
    for (uint32_t offset = 0; offset < 0xF6000; offset += 4)
      tileGen.WriteRAM32(offset, next());
    for (uint32_t line = 0; line < 384; line++)
      tileGen.WriteRAM32(0xF7000 + 4 * line, 0xF0F00F0F);
    for (uint32_t offset = 0xF8000; offset < CTileGenerator::MemorySize; offset += 4)
      tileGen.WriteRAM32(offset, next() & 0x7FFF7FFF);
    tileGen.WriteRegister(0x20, layerControl);
    tileGen.WriteRegister(0x40, 0x00040404);
    for (uint32_t layer = 0; layer < 4; layer++)
      tileGen.WriteRegister(0x60 + 4 * layer, 0x80000000 | (layer * 37) << 16 | layer * 5);
  }

  void BM_TileGenFrame(benchmark::State& state)
  {
    CIRQController irq;
    CTileGenerator tileGen;
    if (tileGen.Init(&irq) != 0)
    {
      state.SkipWithError("no tile memory");
      return;
    }
    tileGen.Reset();
    FillTileGenerator(tileGen, uint32_t(state.range(0)));
    for (auto _ : state)
    {
      tileGen.ClearLayers();
      for (uint32_t line = 0; line < 384; line++)
        tileGen.RenderLine(line);
      tileGen.SwapBuffers();
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 384);
  }
}

// 0x0000F300: all 4-bit tiles; 0x00000300: all 8-bit tiles.
BENCHMARK(BM_TileGenFrame)->Arg(0x0000F300)->Arg(0x00000300);
