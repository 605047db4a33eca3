/*
 * Tracks which tiles of the two texture pages need uploading to the GPU, which have been written
 * or uploaded, and how often each has changed. Upload requests mark tiles dirty under the mutex.
 * TakeDirty hands the dirty bitmaps over and clears them, and StagePage copies the taken tiles
 * into a staging ring as copy regions, recording them as uploaded together with their content
 * hash. CheckStale rehashes a slice of uploaded tiles each frame to catch memory that changed
 * without a mark. Per-tile generation counters feed RegionRevision, and the counters feed the draw
 * and statistics logs.
 */
#include "Render/Scene/TextureTiles.h"

#include "Core/Logger.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Vulkan3D
{
  namespace
  {
    // Seed and multiplier of the xor-then-multiply hash in TileHash; RegionRevision also starts
    // from this seed.
    constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
    constexpr uint64_t kHashPrime = 0x100000001B3ull;

    struct TileRange
    {
      // The defaults make the range empty, so any early return from RangeOf yields Count() == 0.
      int colFirst = 0, colLast = -1, rowFirst = 0, rowLast = -1;
      bool Empty() const { return colLast < colFirst || rowLast < rowFirst; }
      int Count() const { return Empty() ? 0 : (colLast - colFirst + 1) * (rowLast - rowFirst + 1); }
    };

    // The tiles under a rectangle of one page, clipped to the page.
    TileRange RangeOf(int page, int x, int y, int width, int height)
    {
      // Columns and rows are clipped to the page; for example x = 0 and width = kTileSize covers
      // column 0 only, while width = kTileSize + 1 covers columns 0 and 1.
      TileRange r;
      if ((page != 0 && page != 1) || width <= 0 || height <= 0)
        return r;
      r.colFirst = std::max(0, x / kTileSize);
      r.colLast = static_cast<int>(std::min<int64_t>(kTileColumns - 1, (int64_t {x} + width - 1) / kTileSize));
      r.rowFirst = std::max(0, y / kTileSize);
      r.rowLast = static_cast<int>(std::min<int64_t>(kTileRows - 1, (int64_t {y} + height - 1) / kTileSize));
      return r;
    }

    // Bits first..last set; for example (2, 4) gives 0b11111 & ~0b11 = 0b11100.
    uint64_t ColumnMask(int first, int last)
    {
      if (last < first)
        return 0;
      // A last of 63 would need a shift by 64, which is undefined, so the full mask is used
      // instead.
      const uint64_t upper = last >= 63 ? ~0ull : ((1ull << (last + 1)) - 1);
      return upper & ~((1ull << first) - 1);
    }
  }

  int CountBits(const TileBitmap& bitmap)
  {
    int n = 0;
    for (uint64_t word : bitmap)
      n += std::popcount(word);
    return n;
  }

  CTextureTiles::CTextureTiles() = default;

  // Writes m_dirty, a plain array, so the caller must hold m_mutex. Each call bumps the generation
  // of every tile it covers, so marking a tile again changes RegionRevision for any region over
  // it.
  void CTextureTiles::MarkTiles(int page, int rowFirst, int rowLast, int colFirst, int colLast)
  {
    const uint64_t mask = ColumnMask(colFirst, colLast);
    if (!mask)
      return;
    for (int r = rowFirst; r <= rowLast; ++r)
    {
      m_dirty[page][r] |= mask;
      m_written[page][r].fetch_or(mask, std::memory_order_relaxed);
      for (int c = colFirst; c <= colLast; ++c)
        m_generation[page][r * kTileColumns + c].fetch_add(1, std::memory_order_relaxed);
    }
  }

  void CTextureTiles::MarkRegionDirty(int x, int y, int width, int height)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.uploadRequests;
    // An upload of at least 2048 by 2048 marks every tile of both pages and skips the per-page
    // arithmetic.
    if (width >= 2048 && height >= 2048)
    {
      for (int page = 0; page < 2; ++page)
        MarkTiles(page, 0, kTileRows - 1, 0, kTileColumns - 1);
      ++m_counters.wholePageUploads;
      return;
    }
    // The check for an empty size comes after this one, so even a zero-sized request outside the
    // pages counts as dropped.
    const int page = y / kTexturePageHeight;
    if (page != 0 && page != 1)
    {
      ++m_counters.dropped;
      if (!m_dropLogged)
      {
        m_dropLogged = true;
        LogError("Vulkan: texture upload at (%u,%u) size %ux%u lies outside the texture pages and was dropped (further drops are "
                 "counted, not logged).",
                 static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(width), static_cast<unsigned>(height));
      }
      return;
    }
    if (width <= 0 || height <= 0)
      return;
    const int colFirst = std::max(0, x / kTileSize);
    const int colLast = static_cast<int>(std::min<int64_t>(kTileColumns - 1, (int64_t {x} + width - 1) / kTileSize));
    // Rows are found within the page, then clipped to the page's last tile row; any rows past it
    // are handled below.
    const int yInPage = y % kTexturePageHeight;
    MarkTiles(page, std::max(0, yInPage / kTileSize),
              static_cast<int>(std::min<int64_t>(kTileRows - 1, (int64_t {yInPage} + height - 1) / kTileSize)), colFirst, colLast);
    // The board writes the rows that run past page 0 into page 1, so they must go up too.
    const int64_t end = static_cast<int64_t>(y) + height;  // one past the last row, texture space
    if (page == 0 && end > kTexturePageHeight)
    {
      // For example y = kTexturePageHeight - 1 and height = 2 give end = kTexturePageHeight + 1,
      // so lastRow = 0 and row 0 of page 1 is marked.
      const int lastRow = static_cast<int>(std::min<int64_t>(end, 2 * kTexturePageHeight) - 1 - kTexturePageHeight);
      MarkTiles(1, 0, std::min(kTileRows - 1, lastRow / kTileSize), colFirst, colLast);
    }
  }

  // Without texture RAM, nothing is handed out and the dirty bits stay pending, so the uploads
  // happen once RAM is attached rather than being lost; heldBack counts every such call that had
  // tiles waiting.
  bool CTextureTiles::TakeDirty(TileBitmap (&taken)[2])
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (TextureRam())
    {
      for (int page = 0; page < 2; ++page)
      {
        taken[page] = m_dirty[page];
        m_dirty[page].fill(0);
      }
      return true;
    }
    for (int page = 0; page < 2; ++page)
      taken[page].fill(0);
    if (CountBits(m_dirty[0]) + CountBits(m_dirty[1]) > 0)
    {
      ++m_counters.heldBack;
      if (!m_heldBackLogged)
      {
        m_heldBackLogged = true;
        LogError("Vulkan: texture RAM is not attached; texture uploads are being held back rather than dropped (further "
                 "occurrences are counted, not logged).");
      }
    }
    return false;
  }

  uint64_t CTextureTiles::TileHash(int page, int column, int row) const
  {
    const uint16_t* ram = TextureRam();
    // Returns 0 when no RAM is attached.
    if (!ram)
      return 0;
    const uint16_t* base = ram + static_cast<size_t>(page & 1) * kTexturePageWords + static_cast<size_t>(row) * kTileSize * kTexturePageWidth +
                           static_cast<size_t>(column) * kTileSize;
    uint64_t hash = kHashStart;
    for (int y = 0; y < kTileSize; ++y)
    {
      const uint16_t* line = base + static_cast<size_t>(y) * kTexturePageWidth;
      for (int x = 0; x < kTileSize; ++x)
        hash = (hash ^ line[x]) * kHashPrime;
    }
    return hash;
  }

  void CTextureTiles::CheckStale(uint64_t frameNumber, const TileBitmap (&taken)[2])
  {
    if (!TextureRam())
      return;
    // Each frame checks one tile in sixteen: frame 35 gives s = 3, so tiles 3, 19, 35 and so on
    // are checked. Every tile is therefore checked once in 16 frames.
    const int s = static_cast<int>(frameNumber % 16);
    for (int page = 0; page < 2; ++page)
    {
      for (int tile = s; tile < kTilesPerPage; tile += 16)
      {
        const int row = tile / kTileColumns;
        const int column = tile % kTileColumns;
        const uint64_t bit = 1ull << column;
        // Only tiles uploaded before and not being uploaded this frame are compared, since a
        // pending upload explains any change.
        if (!(m_uploaded[page][row] & bit) || (taken[page][row] & bit))
          continue;
        const uint64_t hash = TileHash(page, column, row);
        if (hash == m_tileHash[page][tile])
          continue;
        ++m_counters.staleTiles;
        if (m_counters.staleReports < 24)
        {
          ++m_counters.staleReports;
          LogError("Vulkan: texture tile (%d,%d) page %d is STALE - its contents changed but nothing marked it for upload. Pixels "
                   "(%d,%d)..(%d,%d) of the raw page are wrong on the GPU.",
                   column, row, page, column * kTileSize, row * kTileSize, column * kTileSize + kTileSize - 1, row * kTileSize + kTileSize - 1);
        }
        // The new hash is stored so that one change is reported once, and the log stops after 24
        // reports while staleTiles keeps counting.
        m_tileHash[page][tile] = hash;
      }
    }
  }

  int CTextureTiles::StagePage(int page, TileBitmap& taken, IStagingRing& ring, std::vector<TileCopyRegion>& regions)
  {
    const uint16_t* ram = TextureRam();
    if (!ram)
      return 0;
    const uint16_t* pageBase = ram + static_cast<size_t>(page) * kTexturePageWords;
    // Consecutive dirty columns in a row are merged into one copy region kTileSize rows tall, so a
    // run of three tiles costs a single ring allocation.
    for (int r = 0; r < kTileRows; ++r)
    {
      int c = 0;
      while (c < kTileColumns)
      {
        if (!(taken[r] & (1ull << c)))
        {
          ++c;
          continue;
        }
        int k = c;
        while (k < kTileColumns && (taken[r] & (1ull << k)))
          ++k;
        // Texels are 16-bit, so each line of the run takes tiles * kTileSize * 2 bytes.
        const uint64_t rowBytes = static_cast<uint64_t>(k - c) * kTileSize * 2;
        uint64_t offset = 0;
        void* pointer = nullptr;
        if (!ring.Allocate(rowBytes * kTileSize, 4, offset, pointer))
        {
          // This run and every later one wait for a frame with room.
          int deferred = 0;
          {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The rows from r onward go back into m_dirty for a later frame. Runs of row r already
            // staged had their bits cleared, so only the current run and those after it are
            // deferred; the return value is the number of deferred tiles, and it is 0 when
            // everything was staged.
            for (int rr = r; rr < kTileRows; ++rr)
            {
              m_dirty[page][rr] |= taken[rr];
              deferred += std::popcount(taken[rr]);
              taken[rr] = 0;
            }
          }
          LogInfo("Vulkan: texture upload ran out of ring space on page %d (%d tile(s) deferred).", page, deferred);
          return deferred;
        }
        uint8_t* out = static_cast<uint8_t*>(pointer);
        for (int line = 0; line < kTileSize; ++line)
        {
          const uint16_t* source = pageBase + static_cast<size_t>(r * kTileSize + line) * kTexturePageWidth + static_cast<size_t>(c) * kTileSize;
          std::memcpy(out + line * rowBytes, source, rowBytes);
        }
        TileCopyRegion region;
        region.bufferOffset = offset;
        region.x = static_cast<uint32_t>(c * kTileSize);
        region.y = static_cast<uint32_t>(r * kTileSize);
        region.width = static_cast<uint32_t>((k - c) * kTileSize);
        region.height = kTileSize;
        regions.push_back(region);
        for (int t = c; t < k; ++t)
        {
          taken[r] &= ~(1ull << t);
          m_uploaded[page][r] |= 1ull << t;
          ++m_counters.tilesCopied;
          // The hash taken at staging becomes the baseline CheckStale compares against.
          m_tileHash[page][r * kTileColumns + t] = TileHash(page, t, r);
        }
        c = k;
      }
    }
    return 0;
  }

  RegionUploadState CTextureTiles::GetRegionState(int page, int x, int y, int width, int height) const
  {
    const TileRange range = RangeOf(page, x, y, width, height);
    // An empty or off-page range reads no tiles, so it counts as complete.
    if (range.Empty())
      return RegionUploadState::Complete;
    const TileBitmap dirty = Dirty(page);
    const uint64_t columns = ColumnMask(range.colFirst, range.colLast);
    int uploaded = 0, pending = 0;
    for (int r = range.rowFirst; r <= range.rowLast; ++r)
    {
      const uint64_t up = m_uploaded[page][r] & columns;
      uploaded += std::popcount(up);
      // Pending counts tiles that are dirty but were never uploaded.
      pending += std::popcount(dirty[r] & columns & ~up);
    }
    // With nothing uploaded but some tiles pending, the result is Partial, because 0 is less than
    // the tile count; None means no tile in the range was ever uploaded or marked.
    if (uploaded == 0 && pending == 0)
      return RegionUploadState::None;
    return uploaded < range.Count() ? RegionUploadState::Partial : RegionUploadState::Complete;
  }

  void CTextureTiles::CountDraw(RegionUploadState state)
  {
    ++m_counters.draws;
    switch (state)
    {
    case RegionUploadState::Partial:
      ++m_counters.partial;
      // The interval counters are zeroed by ResetDrawCounters; the others keep running totals.
      ++m_counters.intervalPartial;
      break;
    case RegionUploadState::None:
      ++m_counters.never;
      ++m_counters.intervalNever;
      break;
    case RegionUploadState::Complete: ++m_counters.full; break;
    }
  }

  int CTextureTiles::CountTiles(int page, int x, int y, int width, int height) const
  {
    return RangeOf(page, x, y, width, height).Count();
  }

  int CTextureTiles::CountWrittenTiles(int page, int x, int y, int width, int height) const
  {
    const TileRange range = RangeOf(page, x, y, width, height);
    if (range.Empty())
      return 0;
    const uint64_t columns = ColumnMask(range.colFirst, range.colLast);
    int n = 0;
    // m_written only gains bits here and is never cleared, so this counts tiles ever marked,
    // whether uploaded or not.
    for (int r = range.rowFirst; r <= range.rowLast; ++r)
      n += std::popcount(m_written[page][r].load(std::memory_order_relaxed) & columns);
    return n;
  }

  // Mixes the generation of each tile under the region in a hash-combine step, so the result
  // changes whenever any of those tiles is marked again. Rows and columns are not clipped but wrap
  // modulo the page; an empty size returns the seed.
  uint64_t CTextureTiles::RegionRevision(int page, int x, int y, int width, int height) const
  {
    page &= 1;
    uint64_t revision = kHashStart;
    if (width <= 0 || height <= 0)
      return revision;
    const int rowEnd = (y + height - 1) / kTileSize;
    const int colEnd = (x + width - 1) / kTileSize;
    for (int r = y / kTileSize; r <= rowEnd; ++r)
    {
      for (int c = x / kTileSize; c <= colEnd; ++c)
      {
        const uint64_t generation = TileGeneration(page, (r % kTileRows) * kTileColumns + (c % kTileColumns));
        revision ^= generation + 0x9E3779B97F4A7C15ull + (revision << 6) + (revision >> 2);
      }
    }
    return revision;
  }

  TileBitmap CTextureTiles::Dirty(int page) const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller sees a consistent bitmap.
    return m_dirty[page & 1];
  }

  TileBitmap CTextureTiles::Written(int page) const
  {
    // Each row is loaded separately, so the snapshot is not atomic as a whole.
    TileBitmap out {};
    for (int r = 0; r < kTileRows; ++r)
      out[r] = m_written[page & 1][r].load(std::memory_order_relaxed);
    return out;
  }

  TextureTileCounters CTextureTiles::Counters() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
  }

  void CTextureTiles::ResetDrawCounters()
  {
    m_counters.draws = m_counters.full = m_counters.partial = m_counters.never = 0;
    m_counters.intervalNever = m_counters.intervalPartial = 0;
  }

  void CTextureTiles::LogTileLine() const
  {
    LogInfo("Vulkan: texture tiles - page0 written %zu uploaded %zu; page1 written %zu uploaded %zu",
            static_cast<size_t>(CountBits(Written(0))), static_cast<size_t>(CountBits(m_uploaded[0])),
            static_cast<size_t>(CountBits(Written(1))), static_cast<size_t>(CountBits(m_uploaded[1])));
  }

  void CTextureTiles::LogStatistics() const
  {
    // Takes the counters as one copy under the lock, so the totals in each line agree with each
    // other.
    const TextureTileCounters c = Counters();
    using ull = unsigned long long;
    LogInfo("Vulkan: textures - %llu upload request(s), %llu dropped, %llu tile(s) copied to the GPU, %llu whole-page upload(s).",
            static_cast<ull>(c.uploadRequests), static_cast<ull>(c.dropped), static_cast<ull>(c.tilesCopied), static_cast<ull>(c.wholePageUploads));
    LogInfo("Vulkan: textures - page 0 %.1f%% and page 1 %.1f%% of tiles have ever been uploaded.",
            CountBits(m_uploaded[0]) * 100.0 / kTilesPerPage, CountBits(m_uploaded[1]) * 100.0 / kTilesPerPage);
    LogInfo("Vulkan: textures - of %llu textured draw(s): %llu fully uploaded, %llu partly uploaded, %llu never uploaded (the last is the "
            "count that renders as black).",
            static_cast<ull>(c.draws), static_cast<ull>(c.full), static_cast<ull>(c.partial), static_cast<ull>(c.never));
    if (c.intervalNever != 0)
      LogInfo("Vulkan: textures - in the last interval: %llu draw(s) sampled nothing but unuploaded data (black) and %llu sampled a partly "
              "filled region.",
              static_cast<ull>(c.intervalNever), static_cast<ull>(c.intervalPartial));
    else
      LogInfo("Vulkan: textures - in the last interval no draw sampled a wholly unuploaded region.");
    if (c.staleTiles != 0)
      LogInfo("Vulkan: textures - %llu tile(s) have gone stale so far (changed without being marked for upload); see the earlier [Error] "
              "lines for their coordinates.",
              static_cast<ull>(c.staleTiles));
    else
      LogInfo("Vulkan: textures - no stale tiles: every change to texture memory has been uploaded.");
  }
}
