// The texture cache's region hashes without a GPU: their revisions, wrapped rectangles and
// pages, and a reload. The tiles' bookkeeping is in Tests/Render/Scene/TextureTilesTest.cpp.

#include "Render/Image/HDTextureRules.h"
#include "Render/TextureCache.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vulkan3D;

TEST(TextureCacheHashes, RegionHashesFollowTileRevisions)
{
  CLogCapture log;
  std::vector<uint16_t> ram(2048 * 2048, 0);
  CTextureCache cache("test");
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2, 1, 3), 0u);  // no memory yet
  cache.AttachTextureRam(ram.data());
  ram[0] = 0x1234;
  ram[1] = 0xABCD;
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2, 1, 3), 0xddbd17b8b3f451f9ull);
  EXPECT_EQ(cache.HashCounters().newRects, 1u);
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2, 1, 3), 0xddbd17b8b3f451f9ull);
  EXPECT_EQ(cache.HashCounters().hits, 1u);
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 0, 1, 3), 0u);
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2049, 1, 3), 0u);

  // A changed texel without a report keeps the cached hash; with one it is recomputed.
  ram[1] = 0xABCE;
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2, 1, 3), 0xddbd17b8b3f451f9ull);
  cache.MarkRegionDirty(1, 0, 1, 1);
  const uint64_t changed = cache.HashRegion(0, 0, 0, 2, 1, 3);
  EXPECT_NE(changed, 0xddbd17b8b3f451f9ull);
  EXPECT_EQ(cache.HashCounters().invalidations, 1u);
  EXPECT_EQ(cache.HashCounters().contentChanges, 1u);
  EXPECT_EQ(log->CountLogged("overwritten in texture RAM: hash ddbd17b8b3f451f9 -> "), 1);
  // A report that changes nothing is an invalidation but no content change.
  cache.MarkRegionDirty(0, 0, 1, 1);
  EXPECT_EQ(cache.HashRegion(0, 0, 0, 2, 1, 3), changed);
  EXPECT_EQ(cache.HashCounters().invalidations, 2u);
  EXPECT_EQ(cache.HashCounters().contentChanges, 1u);
}

TEST(TextureCacheHashes, RectanglesWrapAroundThePageAndPageOneIsItsOwn)
{
  std::vector<uint16_t> ram(2048 * 2048, 0);
  for (size_t i = 0; i < ram.size(); ++i)
    ram[i] = static_cast<uint16_t>(i * 31 + (i >> 11));
  CTextureCache cache("test");
  cache.AttachTextureRam(ram.data());
  // x = 2040, width 16: columns 2040..2047 then 0..7, the same as a copied rectangle.
  std::vector<uint16_t> copy(2048 * 1024, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 16; ++j)
      copy[i * 2048 + j] = ram[(1020 + i) % 1024 * 2048 + (2040 + j) % 2048];
  EXPECT_EQ(cache.HashRegion(0, 2040, 1020, 16, 4, 1), ContentHash(copy.data(), 0, 0, 16, 4, 1));
  // Offsets outside the page are reduced and counted.
  EXPECT_EQ(cache.HashRegion(0, 2040 + 2048, 1020 - 1024, 16, 4, 1), ContentHash(copy.data(), 0, 0, 16, 4, 1));
  EXPECT_EQ(cache.HashCounters().offsetWrapped, 1u);
  // A write to a wrapped-onto tile invalidates the rectangle.
  EXPECT_EQ(cache.HashCounters().hits, 1u);
  cache.MarkRegionDirty(0, 1020, 1, 1);
  cache.HashRegion(0, 2040, 1020, 16, 4, 1);
  EXPECT_EQ(cache.HashCounters().invalidations, 1u);
  // Page 1 hashes its own texels; page 3 is page 1.
  EXPECT_EQ(cache.HashRegion(1, 0, 0, 8, 8, 0), ContentHash(ram.data() + 2048 * 1024, 0, 0, 8, 8, 0));
  EXPECT_EQ(cache.HashRegion(3, 0, 0, 8, 8, 0), cache.HashRegion(1, 0, 0, 8, 8, 0));
}

TEST(TextureCacheHashes, AReloadEmptiesTheRegionHashes)
{
  std::vector<uint16_t> ram(2048 * 2048, 7);
  CTextureCache cache("test");
  cache.AttachTextureRam(ram.data());
  cache.HashRegion(0, 0, 0, 8, 8, 0);
  EXPECT_EQ(cache.LiveRegionHashes(), 1u);
  cache.SetHDSwitches(false, false);
  EXPECT_EQ(cache.LiveRegionHashes(), 1u);
  RequestHDTextureReload();
  cache.SetHDSwitches(false, false);
  EXPECT_EQ(cache.LiveRegionHashes(), 0u);
}
