// The texture cache's CPU work per frame and per draw: a region hash that hits its cache,
// a region's upload state, a stale-check sixteenth of both pages, and one tile row of
// dirty tiles staged into a ring.

#include "Render/TextureCache.h"
#include "Render/Scene/TextureTiles.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
  // A bump allocator over a host byte vector: each allocation starts past the last one and nothing
  // is ever freed, so a benchmark that reuses it must rewind head itself.
  class CHostRing final : public Vulkan3D::IStagingRing
  {
  public:
    explicit CHostRing(uint64_t size) : bytes(size) {}
    bool Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer) override
    {
      // Rounds head up to the alignment, e.g. head 10 with alignment 8 gives (10 + 7) / 8 * 8 =
      // 16; alignment must be nonzero.
      const uint64_t aligned = (head + alignment - 1) / alignment * alignment;
      // A request that does not fit fails without moving head.
      if (aligned + size > bytes.size())
        return false;
      offset = aligned;
      pointer = bytes.data() + aligned;
      head = aligned + size;
      return true;
    }
    uint64_t FreeBytes() const override { return bytes.size() - head; }
    std::vector<uint8_t> bytes;
    uint64_t head = 0;
  };

  std::vector<uint16_t> Ram()
  {
    std::vector<uint16_t> ram(2048 * 2048);
    for (size_t i = 0; i < ram.size(); ++i)
      ram[i] = static_cast<uint16_t>(i * 40503u);
    return ram;
  }
}

static void BM_HashRegionUnchanged(benchmark::State& state)
{
  std::vector<uint16_t> ram = Ram();
  Vulkan3D::CTextureCache cache("bench");
  cache.AttachTextureRam(ram.data());
  // The untimed first call hashes the region, so the timed calls only repeat it.
  cache.HashRegion(0, 256, 128, 128, 128, 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(cache.HashRegion(0, 256, 128, 128, 128, 3));
}
BENCHMARK(BM_HashRegionUnchanged);

static void BM_GetRegionState(benchmark::State& state)
{
  Vulkan3D::CTextureTiles tiles;
  tiles.MarkRegionDirty(0, 0, 512, 512);
  for (auto _ : state)
    benchmark::DoNotOptimize(tiles.GetRegionState(0, 100, 100, 256, 256));
}
BENCHMARK(BM_GetRegionState);

static void BM_StaleCheckOneFrame(benchmark::State& state)
{
  std::vector<uint16_t> ram = Ram();
  Vulkan3D::CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  tiles.MarkRegionDirty(0, 0, 2048, 2048);
  Vulkan3D::TileBitmap taken[2];
  tiles.TakeDirty(taken);
  CHostRing ring(16 << 20);
  std::vector<Vulkan3D::TileCopyRegion> regions;
  // Both pages are staged once before timing, and the empty bitmaps passed below report no new
  // dirty tiles, so each check sees uploaded tiles only.
  tiles.StagePage(0, taken[0], ring, regions);
  tiles.StagePage(1, taken[1], ring, regions);
  Vulkan3D::TileBitmap none[2] {};
  uint64_t frame = 0;
  // The frame number grows by one per call.
  for (auto _ : state)
    tiles.CheckStale(frame++, none);
}
BENCHMARK(BM_StaleCheckOneFrame);

static void BM_StageOneTileRow(benchmark::State& state)
{
  std::vector<uint16_t> ram = Ram();
  Vulkan3D::CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  CHostRing ring(4 << 20);
  std::vector<Vulkan3D::TileCopyRegion> regions;
  regions.reserve(2048);
  for (auto _ : state)
  {
    tiles.MarkRegionDirty(0, 64, 2048, 32);
    Vulkan3D::TileBitmap taken[2];
    tiles.TakeDirty(taken);
    // Rewinding the ring and clearing the list each pass keeps the 4 MB ring from filling across
    // iterations.
    ring.head = 0;
    regions.clear();
    tiles.StagePage(0, taken[0], ring, regions);
  }
  // One tile row is 2048 x 32 texels of 2 bytes, 131,072 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048 * 32 * 2);
}
BENCHMARK(BM_StageOneTileRow);
