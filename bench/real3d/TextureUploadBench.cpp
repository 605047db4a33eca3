// Texture uploads through the FIFO: a 256 x 256 16-bit texture with its mipmaps per flush.

#include <benchmark/benchmark.h>

#include <vector>

#include "Vozar3/Real3D/Real3D.h"

namespace
{
  void BM_FIFOTextureUpload(benchmark::State& state)
  {
    CReal3D real3D(CReal3D::Settings{});
    std::vector<uint32_t> vrom(16, 0);
    if (real3D.Init(vrom.data(), vrom.size(), nullptr, nullptr, 0x100) != 0)
    {
      state.SkipWithError("no Real3D memory");
      return;
    }
    real3D.Reset();
    // 256 x 256 at x 0, y 0 with mipmaps: 87380 elements.
    const uint32_t header = 3u << 14 | 3u << 17 | 1u << 23;
    const uint32_t words = (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4) / 2;
    const uint32_t size = (words + 2) * 8 - 4;
    for (auto _ : state)
    {
      real3D.WriteTextureFIFO(size);
      real3D.WriteTextureFIFO(header);
      for (uint32_t i = 0; i < words; i++)
        real3D.WriteTextureFIFO(i * 0x00010001u);
      real3D.Flush();
      benchmark::DoNotOptimize(real3D.TextureRAM()[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * words * 4);
  }
}

BENCHMARK(BM_FIFOTextureUpload);
