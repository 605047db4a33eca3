#pragma once
// The CPU side of the texture cache: which 32 x 32-texel tiles of the two texture pages
// the board has written, which are waiting for upload and which are on the GPU, the
// packing of waiting tiles into the upload ring, and the self-check that finds texture
// writes nobody reported. No Vulkan here, so that all of it can be tested on its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vulkan3D
{
  enum class RegionUploadState : int
  {
    Complete = 0,  // every tile of the region has been uploaded
    Partial = 1,   // some tile is uploaded or waiting, not every tile is uploaded
    None = 2       // no tile is uploaded or waiting
  };

  constexpr int kTexturePageWidth = 2048;
  constexpr int kTexturePageHeight = 1024;
  constexpr int kTexturePageWords = kTexturePageWidth * kTexturePageHeight;
  constexpr int kTileSize = 32;
  constexpr int kTileColumns = 64;
  constexpr int kTileRows = 32;
  constexpr int kTilesPerPage = kTileColumns * kTileRows;

  // One bit per tile: word r is tile row r, bit c is column c.
  using TileBitmap = std::array<uint64_t, kTileRows>;

  int CountBits(const TileBitmap& bitmap);

  // Where staged texels go: the presenter's per-frame ring, or a test's stand-in.
  class IStagingRing
  {
  public:
    virtual ~IStagingRing() = default;
    virtual bool Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer) = 0;
    virtual uint64_t FreeBytes() const = 0;
  };

  // One horizontal run of whole tiles, staged at bufferOffset.
  struct TileCopyRegion
  {
    uint64_t bufferOffset = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;
  };

  struct TextureTileCounters
  {
    uint64_t uploadRequests = 0;
    uint64_t dropped = 0;
    uint64_t tilesCopied = 0;
    uint64_t wholePageUploads = 0;
    uint64_t passes = 0;
    uint64_t draws = 0, full = 0, partial = 0, never = 0, intervalNever = 0, intervalPartial = 0;
    uint64_t staleTiles = 0;
    uint64_t staleReports = 0;
    uint64_t heldBack = 0;
  };

  class CTextureTiles
  {
  public:
    CTextureTiles();

    void AttachTextureRam(const uint16_t* textureRam) { m_ram.store(textureRam, std::memory_order_release); }
    const uint16_t* TextureRam() const { return m_ram.load(std::memory_order_acquire); }

    // The board wrote this rectangle of the 2048 x 2048 texture space. Any thread.
    void MarkRegionDirty(int x, int y, int width, int height);

    // Start of an upload pass: with texture memory attached, moves the dirty bits into
    // taken and returns true; without it, leaves them (counting a held-back pass when
    // any is set) and returns false.
    bool TakeDirty(TileBitmap (&taken)[2]);
    // Counts the pass and returns its number.
    uint64_t CountPass() { return ++m_counters.passes; }
    // The sixteenth of the uploaded tiles picked by frameNumber whose contents changed
    // since their upload without a report; they are logged and counted, not repaired.
    void CheckStale(uint64_t frameNumber, const TileBitmap (&taken)[2]);
    // Copies the runs of taken tiles of one page into the ring, row by row, and adds a
    // region per run. When the ring runs dry the rest goes back to dirty; returns the
    // number of tiles so deferred.
    int StagePage(int page, TileBitmap& taken, IStagingRing& ring, std::vector<TileCopyRegion>& regions);

    RegionUploadState GetRegionState(int page, int x, int y, int width, int height) const;
    void CountDraw(RegionUploadState state);
    int CountTiles(int page, int x, int y, int width, int height) const;
    int CountWrittenTiles(int page, int x, int y, int width, int height) const;

    // FNV-1a-style hash of one tile's 1024 texels; 0 without texture memory.
    uint64_t TileHash(int page, int column, int row) const;
    // A value that changes whenever a reported write covers a tile under the rectangle
    // (x 0..2047, y 0..1023; the rectangle wraps around the page's edges).
    uint64_t RegionRevision(int page, int x, int y, int width, int height) const;
    uint32_t TileGeneration(int page, int tile) const { return m_generation[page & 1][tile].load(std::memory_order_relaxed); }

    // Copies taken under the cache mutex.
    TileBitmap Dirty(int page) const;
    TileBitmap Written(int page) const;
    const TileBitmap& Uploaded(int page) const { return m_uploaded[page & 1]; }
    TextureTileCounters Counters() const;
    void ResetDrawCounters();

    void LogTileLine() const;
    void LogStatistics() const;

  private:
    // Marks the tile rows rowFirst..rowLast and columns colFirst..colLast of one page.
    void MarkTiles(int page, int rowFirst, int rowLast, int colFirst, int colLast);

    mutable std::mutex m_mutex;
    std::atomic<const uint16_t*> m_ram {nullptr};
    TileBitmap m_dirty[2] {};
    TileBitmap m_uploaded[2] {};
    std::array<std::atomic<uint64_t>, kTileRows> m_written[2] {};
    std::array<uint64_t, kTilesPerPage> m_tileHash[2] {};
    std::array<std::atomic<uint32_t>, kTilesPerPage> m_generation[2] {};
    TextureTileCounters m_counters;
    bool m_dropLogged = false;
    bool m_heldBackLogged = false;
  };
}
