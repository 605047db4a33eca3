// Speed of the byte-order passes the board runs over its memories at every game load,
// and of the byte-layout permutation applied to each loaded region image.

#include "Games/ROMSet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
  // Every pass uses the same 16 MiB size, so their bytes-per-second figures can be compared.
  constexpr size_t kBoardMemoryBytes = 16 * 1024 * 1024;

  void BM_ByteSwap16(benchmark::State& state)
  {
    // Every byte has the same value, so each swap leaves the buffer unchanged, and every iteration
    // swaps identical data.
    std::vector<uint8_t> memory(kBoardMemoryBytes, 0x5A);
    for (auto _ : state)
    {
      ByteSwap16(memory.data(), memory.size());
      benchmark::DoNotOptimize(memory.data());
    }
    // Bytes processed are iterations times 16 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(memory.size()));
  }
  BENCHMARK(BM_ByteSwap16);

  void BM_ByteSwap32(benchmark::State& state)
  {
    std::vector<uint8_t> memory(kBoardMemoryBytes, 0xA5);
    for (auto _ : state)
    {
      ByteSwap32(memory.data(), memory.size());
      benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(memory.size()));
  }
  BENCHMARK(BM_ByteSwap32);

  void BM_ApplyByteLayout(benchmark::State& state)
  {
    ROM rom;
    rom.size = kBoardMemoryBytes;
    rom.data.reset(new uint8_t[rom.size]);
    std::memset(rom.data.get(), 0x3C, rom.size);
    for (auto _ : state)
    {
      // The layout is applied in place to the same buffer each iteration. Since every byte is
      // 0x3C, no byte permutation changes the contents, so each pass sees the same input.
      rom.ApplyByteLayout("10325476", 8, "bench");
      benchmark::DoNotOptimize(rom.data.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rom.size));
  }
  BENCHMARK(BM_ApplyByteLayout);
}
