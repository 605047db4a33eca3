// The texture tiles' bookkeeping without a GPU: which tiles a write marks, region
// states, the packing of runs into a small ring and what is deferred, held-back passes
// and the stale self-check. The cache's region hashes are in Tests/Render/TextureCacheHashesTest.cpp.

#include "Render/Scene/TextureTiles.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vulkan3D;

namespace
{
  // A ring of a fixed size inside host memory.
  class CTestRing final : public IStagingRing
  {
  public:
    // A flat byte vector stands in for the ring. head only moves forward, so each Allocate hands
    // out space after the previous one and nothing is ever freed.
    explicit CTestRing(uint64_t size) : bytes(size) {}
    bool Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer) override
    {
      // An alignment of 0 is taken as 1. The head is rounded up to a multiple of it: head 5 with
      // alignment 4 gives 8.
      const uint64_t a = alignment ? alignment : 1;
      const uint64_t aligned = (head + a - 1) / a * a;
      // Fails, leaving head unchanged, when the aligned start is past the end or fewer than size
      // bytes remain after it. Comparing the remainder instead of aligned + size keeps a huge size
      // from wrapping around.
      if (aligned > bytes.size() || bytes.size() - aligned < size)
        return false;
      offset = aligned;
      pointer = bytes.data() + aligned;
      head = aligned + size;
      return true;
    }
    // Counts only what lies past the head, including any padding a later alignment would skip.
    uint64_t FreeBytes() const override { return bytes.size() - head; }
    std::vector<uint8_t> bytes;
    uint64_t head = 0;
  };

  // One 32 x 32 tile of 16-bit texels is 2048 bytes, the space each staged tile takes in the ring.
  constexpr uint64_t kTileBytes = 32 * 32 * 2;

  // 2048 x 2048 texels: page 0 is rows 0-1023 and page 1 is rows 1024-2047, as the y offsets in
  // these tests use. The multiply-and-shift gives neighbouring texels different values, so a copy
  // from the wrong place shows up.
  std::vector<uint16_t> MakeRam()
  {
    std::vector<uint16_t> ram(2048 * 2048);
    for (size_t i = 0; i < ram.size(); ++i)
      ram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    return ram;
  }

  // A bitmap holds one 64-bit word per tile row, with bit c for column c.
  bool Bit(const TileBitmap& bitmap, int row, int column) { return (bitmap[row] >> column) & 1; }

  // Lists the set tiles row by row and left to right within a row, the order the expected vectors
  // in MarkCase are written in.
  std::vector<std::pair<int, int>> SetTiles(const TileBitmap& bitmap)
  {
    std::vector<std::pair<int, int>> out;
    for (int r = 0; r < kTileRows; ++r)
      for (int c = 0; c < kTileColumns; ++c)
        if (Bit(bitmap, r, c))
          out.emplace_back(r, c);
    return out;
  }
}

struct MarkCase
{
  const char* name;
  int x, y, w, h;
  std::vector<std::pair<int, int>> page0;  // (row, column)
  // Rows here count from the top of page 1, so texture y 1024 is row 0.
  std::vector<std::pair<int, int>> page1;
};

TEST(TextureTiles, MarkRegionDirtyMarksTheTilesUnderTheRectangle)
{
  const std::vector<MarkCase> cases = {
    {"one texel", 5, 7, 1, 1, {{0, 0}}, {}},
    {"tile edge", 32, 32, 32, 32, {{1, 1}}, {}},
    {"straddles columns", 31, 0, 2, 1, {{0, 0}, {0, 1}}, {}},
    {"page 1", 64, 1024 + 40, 10, 10, {}, {{1, 2}}},
    {"right edge clipped", 2040, 0, 100, 1, {{0, 63}}, {}},
    {"x beyond the page", 2048, 0, 32, 32, {}, {}},
    // Runs from page 0 into page 1: the rows the board writes there are marked too.
    {"across pages", 0, 1000, 64, 100, {{31, 0}, {31, 1}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
    {"past the bottom of page 1", 0, 2040, 32, 100, {}, {{31, 0}}},
    {"huge width", 2000, 0, 0x7FFFFFFF, 1, {{0, 62}, {0, 63}}, {}},
  };
  // Each case uses a new CTextureTiles, so the counters and bitmaps start empty.
  for (const MarkCase& c : cases)
  {
    CTextureTiles tiles;
    // For "across pages", y 1000-1099 covers page 0 row 31 (992-1023) and y 1024-1099, which is
    // page 1 rows 0-2. For "huge width", x 2000 lands in column 62 and the width is cut off at
    // column 63.
    tiles.MarkRegionDirty(c.x, c.y, c.w, c.h);
    EXPECT_EQ(SetTiles(tiles.Dirty(0)), c.page0) << c.name;
    EXPECT_EQ(SetTiles(tiles.Dirty(1)), c.page1) << c.name;
    EXPECT_EQ(SetTiles(tiles.Written(0)), c.page0) << c.name;
    EXPECT_EQ(SetTiles(tiles.Written(1)), c.page1) << c.name;
    // Tiles are numbered row * 64 + column. One write leaves each touched tile at generation 1.
    for (auto [r, col] : c.page1)
      EXPECT_EQ(tiles.TileGeneration(1, r * 64 + col), 1u) << c.name;
    // Each call counts as one request even when clipping leaves no tile, as in "x beyond the
    // page". Only writes below both pages are counted as dropped.
    EXPECT_EQ(tiles.Counters().uploadRequests, 1u);
    EXPECT_EQ(tiles.Counters().dropped, 0u);
  }
}

TEST(TextureTiles, AWholeMemoryWriteMarksEveryTileOnce)
{
  CTextureTiles tiles;
  // 64 columns x 32 rows gives 2048 tiles per page, and one call covers both pages.
  tiles.MarkRegionDirty(0, 0, 2048, 2048);
  for (int page = 0; page < 2; ++page)
  {
    EXPECT_EQ(CountBits(tiles.Dirty(page)), 2048);
    EXPECT_EQ(CountBits(tiles.Written(page)), 2048);
    EXPECT_EQ(tiles.TileGeneration(page, 0), 1u);
    // Tile 2047 is the last one: row 31, column 63.
    EXPECT_EQ(tiles.TileGeneration(page, 2047), 1u);
  }
  // The call covers two pages but is counted once.
  EXPECT_EQ(tiles.Counters().wholePageUploads, 1u);
}

TEST(TextureTiles, WritesOutsideBothPagesAreDroppedAndLoggedOnce)
{
  CLogCapture log;
  CTextureTiles tiles;
  // y 2048 and y 4096 both lie below page 1.
  tiles.MarkRegionDirty(0, 2048, 16, 16);
  tiles.MarkRegionDirty(3, 4096, 16, 16);
  EXPECT_EQ(tiles.Counters().uploadRequests, 2u);
  EXPECT_EQ(tiles.Counters().dropped, 2u);
  EXPECT_EQ(CountBits(tiles.Dirty(0)) + CountBits(tiles.Dirty(1)), 0);
  // Only the first drop is logged; the second only raises the counter.
  ASSERT_EQ(log->errors.size(), 1u);
  EXPECT_TRUE(log->HasError("Vulkan: texture upload at (0,2048) size 16x16 lies outside the texture pages and was dropped (further drops are "
                            "counted, not logged)."));
}

TEST(TextureTiles, RegionStatesFollowUploadsAndPendingTiles)
{
  std::vector<uint16_t> ram = MakeRam();
  CTextureTiles tiles;
  // TakeDirty hands tiles over only once RAM is attached;
  // WritesBeforeTheMemoryIsAttachedAreHeldBack covers the other case.
  tiles.AttachTextureRam(ram.data());
  // Nothing written: None. Invalid pages and sizes: Complete.
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 64, 64), RegionUploadState::None);
  EXPECT_EQ(tiles.GetRegionState(2, 0, 0, 64, 64), RegionUploadState::Complete);
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 0, 64), RegionUploadState::Complete);
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 64, 0), RegionUploadState::Complete);
  // Dirty but not uploaded: Partial.
  tiles.MarkRegionDirty(0, 0, 64, 64);
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 64, 64), RegionUploadState::Partial);
  TileBitmap taken[2];
  // TakeDirty moves the dirty bits of both pages into taken, one bitmap per page.
  ASSERT_TRUE(tiles.TakeDirty(taken));
  CTestRing ring(1 << 20);
  std::vector<TileCopyRegion> regions;
  // StagePage returns how many taken tiles it had to defer; 0 means all of them were copied into
  // the ring.
  EXPECT_EQ(tiles.StagePage(0, taken[0], ring, regions), 0);
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 64, 64), RegionUploadState::Complete);
  // Half of a bigger region: Partial.
  EXPECT_EQ(tiles.GetRegionState(0, 0, 0, 128, 64), RegionUploadState::Partial);
  // 128 x 64 texels span 4 columns x 2 rows = 8 tiles, and the earlier 64 x 64 write covered 4 of
  // them.
  EXPECT_EQ(tiles.CountTiles(0, 0, 0, 128, 64), 8);
  EXPECT_EQ(tiles.CountWrittenTiles(0, 0, 0, 128, 64), 4);
  // Page 3 is outside the two pages and counts no tiles.
  EXPECT_EQ(tiles.CountTiles(3, 0, 0, 128, 64), 0);

  // Each state feeds its own counter: Complete to full, Partial to intervalPartial, None to
  // intervalNever. Every call also adds to draws.
  tiles.CountDraw(RegionUploadState::Complete);
  tiles.CountDraw(RegionUploadState::Partial);
  tiles.CountDraw(RegionUploadState::None);
  TextureTileCounters counters = tiles.Counters();
  EXPECT_EQ(counters.draws, 3u);
  EXPECT_EQ(counters.full, 1u);
  EXPECT_EQ(counters.intervalPartial, 1u);
  EXPECT_EQ(counters.intervalNever, 1u);
  tiles.ResetDrawCounters();
  EXPECT_EQ(tiles.Counters().draws, 0u);
}

TEST(TextureTiles, RunsOfTilesBecomeOneRegionEachWithTheirTexels)
{
  std::vector<uint16_t> ram = MakeRam();
  CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  tiles.MarkRegionDirty(0, 1024 + 64, 8 * 32, 32);       // page 1, row 2, columns 0-7
  tiles.MarkRegionDirty(10 * 32, 1024 + 64, 32, 32);     // column 10: a separate run
  TileBitmap taken[2];
  // Taking empties the page's Dirty bitmap at once, before anything is staged.
  ASSERT_TRUE(tiles.TakeDirty(taken));
  EXPECT_EQ(CountBits(tiles.Dirty(1)), 0);
  CTestRing ring(1 << 20);
  std::vector<TileCopyRegion> regions;
  // Adjacent dirty tiles in a row become one region. Columns 0-7 give x 0 and width 256; column 10
  // starts a second region at x 320.
  EXPECT_EQ(tiles.StagePage(1, taken[1], ring, regions), 0);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].x, 0u);
  EXPECT_EQ(regions[0].y, 64u);
  EXPECT_EQ(regions[0].width, 256u);
  EXPECT_EQ(regions[0].height, 32u);
  EXPECT_EQ(regions[1].x, 320u);
  EXPECT_EQ(regions[1].width, 32u);
  // Regions are packed back to back. The first run of 8 tiles fills 8 x 2048 = 16384 bytes, so the
  // second region starts there.
  EXPECT_EQ(regions[1].bufferOffset, 8 * kTileBytes);
  // Staged tiles are cleared from taken, so an empty bitmap means nothing was left over.
  EXPECT_EQ(CountBits(taken[1]), 0);
  EXPECT_EQ(tiles.Counters().tilesCopied, 9u);
  // The staged rows are texture rows 64.. of page 1, tightly packed.
  const uint16_t* staged = reinterpret_cast<const uint16_t*>(ring.bytes.data());
  for (int line : {0, 17, 31})
    for (int x : {0, 100, 255})
      EXPECT_EQ(staged[line * 256 + x], ram[(1024 + 64 + line) * 2048 + x]) << line << "," << x;
  // The second region is 32 texels wide, so its row stride is 32.
  const uint16_t* second = reinterpret_cast<const uint16_t*>(ring.bytes.data() + regions[1].bufferOffset);
  EXPECT_EQ(second[5 * 32 + 3], ram[(1024 + 64 + 5) * 2048 + 320 + 3]);
}

TEST(TextureTiles, ARingWithoutRoomDefersTheRestToTheNextPass)
{
  CLogCapture log;
  std::vector<uint16_t> ram = MakeRam();
  CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  // Rows 0 to 3, all 64 columns: four runs of 64 tiles; the ring holds one and a half.
  tiles.MarkRegionDirty(0, 0, 2048, 128);
  TileBitmap taken[2];
  ASSERT_TRUE(tiles.TakeDirty(taken));
  // 64 tiles x 2048 bytes x 1.5 = 196608 bytes. The first 131072-byte run fits; the second does
  // not.
  CTestRing ring(64 * kTileBytes * 3 / 2);
  std::vector<TileCopyRegion> regions;
  // 192 is the three remaining rows of 64 tiles each.
  EXPECT_EQ(tiles.StagePage(0, taken[0], ring, regions), 192);
  EXPECT_EQ(regions.size(), 1u);
  EXPECT_TRUE(log->HasInfo("Vulkan: texture upload ran out of ring space on page 0 (192 tile(s) deferred)."));
  // Deferred tiles go back into Dirty, so the next TakeDirty picks them up.
  const TileBitmap dirty = tiles.Dirty(0);
  EXPECT_EQ(dirty[0], 0u);
  EXPECT_EQ(dirty[1], ~0ull);
  EXPECT_EQ(dirty[3], ~0ull);
  // Row 1 is dirty but not uploaded, so it is Partial like any other dirty region.
  EXPECT_EQ(tiles.GetRegionState(0, 0, 32, 64, 32), RegionUploadState::Partial);

  // The next pass with room takes them.
  ASSERT_TRUE(tiles.TakeDirty(taken));
  CTestRing roomy(1 << 20);
  regions.clear();
  EXPECT_EQ(tiles.StagePage(0, taken[0], roomy, regions), 0);
  EXPECT_EQ(regions.size(), 3u);
  EXPECT_EQ(CountBits(tiles.Uploaded(0)), 256);
  // 64 tiles from the first pass plus 192 now.
  EXPECT_EQ(tiles.Counters().tilesCopied, 256u);
}

TEST(TextureTiles, WritesBeforeTheMemoryIsAttachedAreHeldBack)
{
  CLogCapture log;
  CTextureTiles tiles;
  TileBitmap taken[2];
  EXPECT_FALSE(tiles.TakeDirty(taken));  // nothing dirty: not held back
  EXPECT_EQ(tiles.Counters().heldBack, 0u);
  tiles.MarkRegionDirty(0, 0, 64, 64);
  // Without RAM, TakeDirty returns false and leaves the marks in Dirty. Each such pass with dirty
  // tiles adds one to heldBack.
  EXPECT_FALSE(tiles.TakeDirty(taken));
  EXPECT_FALSE(tiles.TakeDirty(taken));
  EXPECT_EQ(CountBits(taken[0]), 0);
  EXPECT_EQ(tiles.Counters().heldBack, 2u);
  EXPECT_EQ(CountBits(tiles.Dirty(0)), 4);
  // The notice is logged once, however many passes are held back.
  EXPECT_EQ(log->CountLogged("texture RAM is not attached"), 1);
  std::vector<uint16_t> ram = MakeRam();
  tiles.AttachTextureRam(ram.data());
  // Attaching is enough: the held tiles are handed over on the next pass without a new report.
  ASSERT_TRUE(tiles.TakeDirty(taken));
  EXPECT_EQ(CountBits(taken[0]), 4);
  EXPECT_EQ(tiles.TileHash(0, 0, 0) != 0, true);
}

TEST(TextureTiles, AnUnreportedChangeIsFoundStaleWithinSixteenFramesAndReportedOnce)
{
  CLogCapture log;
  std::vector<uint16_t> ram = MakeRam();
  CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  // Every tile of both pages is uploaded first, so each one has a known state to check against.
  tiles.MarkRegionDirty(0, 0, 2048, 2048);
  TileBitmap taken[2];
  ASSERT_TRUE(tiles.TakeDirty(taken));
  CTestRing ring(16 << 20);
  std::vector<TileCopyRegion> regions;
  tiles.StagePage(0, taken[0], ring, regions);
  tiles.StagePage(1, taken[1], ring, regions);

  // Tile (5, 3) of page 1 changes behind the cache's back.
  ram[(1024 + 3 * 32 + 7) * 2048 + 5 * 32 + 9] ^= 0x5555;
  TileBitmap none[2] {};
  // Sixteen consecutive frames are enough for the check to reach the changed tile; the frame
  // numbers do not have to start at 0.
  for (uint64_t frame = 100; frame < 116; ++frame)
    tiles.CheckStale(frame, none);
  EXPECT_EQ(tiles.Counters().staleTiles, 1u);
  EXPECT_TRUE(log->HasError("Vulkan: texture tile (5,3) page 1 is STALE - its contents changed but nothing marked it for upload. Pixels "
                            "(160,96)..(191,127) of the raw page are wrong on the GPU."));
  // 32 more frames pass over the same tile again without a second report or count.
  for (uint64_t frame = 116; frame < 148; ++frame)
    tiles.CheckStale(frame, none);
  EXPECT_EQ(tiles.Counters().staleTiles, 1u);

  // A tile taken for upload in this pass is not judged.
  ram[10] ^= 1;
  // Bit 0 of pending[0][0] is tile row 0, column 0 of page 0, the tile that holds ram[10].
  TileBitmap pending[2] {};
  pending[0][0] = 1;
  for (uint64_t frame = 0; frame < 16; ++frame)
    tiles.CheckStale(frame, pending);
  EXPECT_EQ(tiles.Counters().staleTiles, 1u);
}

TEST(TextureTiles, StaleReportsStopAtTwentyFour)
{
  CLogCapture log;
  std::vector<uint16_t> ram = MakeRam();
  CTextureTiles tiles;
  tiles.AttachTextureRam(ram.data());
  // Only tile row 0 of page 0 is uploaded: 64 tiles.
  tiles.MarkRegionDirty(0, 0, 2048, 32);
  TileBitmap taken[2];
  tiles.TakeDirty(taken);
  CTestRing ring(1 << 20);
  std::vector<TileCopyRegion> regions;
  tiles.StagePage(0, taken[0], ring, regions);
  // Flips the first texel of each of the 64 tiles, one change per tile.
  for (int c = 0; c < 64; ++c)
    ram[c * 32] ^= 1;
  TileBitmap none[2] {};
  for (uint64_t frame = 0; frame < 16; ++frame)
    tiles.CheckStale(frame, none);
  EXPECT_EQ(tiles.Counters().staleTiles, 64u);
  // All 64 stale tiles are counted, but only 24 of them are logged.
  EXPECT_EQ(tiles.Counters().staleReports, 24u);
  EXPECT_EQ(log->CountLogged("is STALE"), 24);
}
