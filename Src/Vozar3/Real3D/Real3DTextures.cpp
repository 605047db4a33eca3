// Texture uploads into the 2048 x 2048 texture sheet: FIFO entries processed at a flush,
// the VROM texture port, the tiled data order and the mipmap placement. Uploads are
// clipped to the sheet and read no further than their source memory holds.

#include "Vozar3/Real3D/Real3D.h"

#include <algorithm>

#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Vozar3/IRender3D.h"

namespace
{
  constexpr uint32_t kSheet = CReal3D::TextureSheetSize;
  constexpr uint32_t kPolygonRAMWords = CReal3D::PolygonRAMSize / 4;
  // Deeper mipmap levels would land outside their page.
  constexpr uint32_t kDeepestLevel = 10;

  // Returns element `index` of packed 16-bit elements. Even indices take the low half of word
  // index/2 and odd indices the high half, so index 5 reads bits 16-31 of words[2].
  uint32_t Element(const uint32_t* words, uint64_t index)
  {
    return (words[index >> 1] >> (16 * (index & 1))) & 0xFFFF;
  }

  // Position of the texel at tile row r, column c within a tile W texels wide.
  uint32_t TileOrder(uint32_t r, uint32_t c, uint32_t tileWidth)
  {
    // Rows go in pairs, and each pair spans 2 * tileWidth elements. Within a pair, each 2 x 2
    // block takes four elements in the order (row 0, col 1), (row 0, col 0), (row 1, col 1), (row
    // 1, col 0). For r = 2, c = 3 and width 8 this gives 16 + 4 + 0 + 0 = 20.
    return (r >> 1) * 2 * tileWidth + (c >> 1) * 4 + (r & 1) * 2 + (1 - (c & 1));
  }

  // Gives the words one FIFO entry occupies, worked in 64 bits so a huge size cannot wrap. Size
  // 0x1000 gives (0x800 + 2) / 4 = 512. Sizes 0 to 3 give 0, which is why callers reject them.
  uint64_t EntryWords(uint32_t size)
  {
    return (uint64_t(size) / 2 + 2) / 4;
  }
}

void CReal3D::WriteTextureFIFO(uint32_t value)
{
  // Values beyond capacity are dropped; the error is logged only while m_fifoOverflowReported is
  // clear.
  if (m_fifoCount < TextureFIFOWords)
  {
    m_textureFIFO[m_fifoCount++] = value;
    return;
  }
  if (!m_fifoOverflowReported)
  {
    LogError("Overflow in Real3D texture FIFO!");
    m_fifoOverflowReported = true;
  }
}

// The protocol depends on m_stepping. At 0x10, each write names a VROM word holding an entry size,
// and the entry starting there (size, header, data) is queued for the next flush. Otherwise the
// first two writes latch source and header, and a third write, whose value is ignored, performs
// the upload at once.
void CReal3D::WriteVROMTexturePort(uint32_t, uint32_t value)
{
  auto vromWord = [this](uint64_t index) -> uint32_t { return index < m_vromWords ? m_vrom[index] : 0; };

  if (m_stepping == 0x10)
  {
    const uint32_t size = vromWord(value & 0xFFFFFF);
    if (size < 4)
    {
      LogDebug("Real3D: 0-length VROM texture upload @ PC=%08X (%08X)\n", PowerPCGetPC(), value);
      return;
    }
    const uint64_t words = EntryWords(size);
    for (uint64_t i = 0; i < words; i++)
    {
      // Once the FIFO is full the rest would only be dropped.
      const bool full = m_fifoCount >= TextureFIFOWords;
      WriteTextureFIFO(vromWord((value + i) & 0xFFFFFF));
      if (full)
        break;
    }
    return;
  }

  if (m_vromPortCount < 2)
  {
    m_vromPortLatch[m_vromPortCount++] = value;
    return;
  }
  const uint32_t source = m_vromPortLatch[0];
  const uint32_t header = m_vromPortLatch[1];
  // Sources below the polygon RAM size address polygon RAM; anything else is a 24-bit VROM index.
  // Each upload is told how many words follow its start.
  if (source < kPolygonRAMWords)
    UploadTexture(header, m_polygonRAM + source, kPolygonRAMWords - source);
  else
  {
    const uint64_t index = source & 0xFFFFFF;
    if (index < m_vromWords)
      UploadTexture(header, m_vrom + index, m_vromWords - index);
    else
      UploadTexture(header, m_vrom, 0);
  }
  m_vromPortCount = 0;
}

void CReal3D::ProcessTextureFIFO()
{
  // An entry needs its size and header words, so two or fewer queued words are discarded.
  if (m_fifoCount <= 2)
  {
    m_fifoCount = 0;
    return;
  }
  uint64_t index = 0;
  do
  {
    const uint32_t size = m_textureFIFO[index];
    const uint32_t header = m_textureFIFO[index + 1];
    // A size below 4 would advance the index by 0, so the rest of the FIFO is abandoned instead.
    if (size < 4)
    {
      LogDebug("Real3D: 0-length texture upload @ PC=%08X (%08X %08X %08X)\n", PowerPCGetPC(), size, header,
               m_textureFIFO[index + 2]);
      m_fifoCount = 0;
      return;
    }
    // Data begins two words into the entry. The read limit is the FIFO capacity.
    UploadTexture(header, m_textureFIFO + index + 2, TextureFIFOWords - (index + 2));
    LogDebug("Real3D: Texture upload completed: %X bytes (%X)\n", uint32_t((uint64_t(size) / 2 + 2) & ~uint64_t(3)),
             size);
    // Entries lie back to back. The loop ends once fewer than three queued words remain at the
    // index.
    index += EntryWords(size);
  } while (index < uint64_t(m_fifoCount) - 2);
  m_fifoCount = 0;
}

void CReal3D::UploadTexture(uint32_t header, const uint32_t* words, uint64_t availableWords)
{
  // x comes from bits 0-5 and y from bits 7-11, each in 32-texel steps, and bit 20 adds 1024 rows.
  // Width and height are 32 shifted by bits 14-16 and 17-19. For example, x field 2, y field 3 and
  // page 1 give x = 64 and y = 1120.
  const uint32_t x = (header & 0x3F) * 32;
  const uint32_t page = (header >> 20) & 1;
  const uint32_t y = ((header >> 7) & 0x1F) * 32 + page * 1024;
  uint32_t width = 32u << ((header >> 14) & 7);
  uint32_t height = 32u << ((header >> 17) & 7);
  const bool lowByte = (header >> 21) & 1;
  const bool highByte = (header >> 22) & 1;
  const bool sixteenBit = (header >> 23) & 1;
  const uint32_t type = header >> 24;

  // Type 0 stores the base image and its mipmaps, 1 only the base, and 2 only the mipmaps, whose
  // data then starts at element 0.
  if (type == 0x80)
    return;
  if (type > 2)
  {
    LogDebug("Unknown texture format %02X\n", type);
    return;
  }

  const uint64_t availableElements = availableWords * 2;
  uint64_t element = 0;
  if (type == 0 || type == 1)
  {
    element += StoreTexture(0, x, y, width, height, words, element, availableElements, sixteenBit, lowByte, highByte);
    if (type == 1)
      return;
  }
  // Each level halves both sizes before storing. The chain stops when the height was below 4,
  // after a level narrower than 4, or after level 10.
  for (uint32_t level = 1; level <= kDeepestLevel; level++)
  {
    if (height < 4)
      break;
    width /= 2;
    height /= 2;
    // Levels pack toward the page's far edge. x = 64 gives 32 + 2048 - 1024 = 1056 at level 1 and
    // 1552 at level 2. y does the same within the page's 1024 rows.
    const uint32_t levelX = (x >> level) + kSheet - (kSheet >> level);
    const uint32_t levelY = ((y % 1024) >> level) + 1024 - (1024 >> level) + page * 1024;
    element += StoreTexture(level, levelX, levelY, width, height, words, element, availableElements, sixteenBit,
                            lowByte, highByte);
    if (width < 4)
      break;
  }
}

// Walks the area in tiles of at most 8 x 8, row by row, and returns the elements consumed so the
// caller can continue directly after them. Skipped or clipped tiles still use their full share of
// elements, keeping later tiles aligned with their data.
uint32_t CReal3D::StoreTexture(uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                               const uint32_t* words, uint64_t firstElement, uint64_t availableElements,
                               bool sixteenBit, bool lowByte, bool highByte)
{
  const uint32_t tileWidth = std::min(width, 8u);
  const uint32_t tileHeight = std::min(height, 8u);
  // 16-bit texels take one element each; 8-bit texels pack two per element, so an 8 x 8 tile takes
  // 32.
  const uint32_t tileElements = sixteenBit ? tileWidth * tileHeight : std::max(tileWidth * tileHeight / 2, 1u);
  // An 8-bit upload with neither byte selected writes nothing but still consumes its data.
  const bool writes = sixteenBit || lowByte || highByte;
  if (!sixteenBit && lowByte && highByte)
    LogDebug("Observed 8-bit texture with byte_select=3!\n");

  uint64_t element = firstElement;
  for (uint64_t ty = y; ty < uint64_t(y) + height; ty += tileHeight)
  {
    for (uint64_t tx = x; tx < uint64_t(x) + width; tx += tileWidth, element += tileElements)
    {
      if (!writes || tx >= kSheet || ty >= kSheet)
        continue;
      for (uint32_t r = 0; r < tileHeight; r++)
      {
        const uint64_t py = ty + r;
        if (py >= kSheet)
          break;
        for (uint32_t c = 0; c < tileWidth; c++)
        {
          const uint64_t px = tx + c;
          if (px >= kSheet)
            break;
          uint16_t& texel = m_textureRAM[py * kSheet + px];
          if (sixteenBit)
          {
            const uint64_t index = element + TileOrder(r, c, tileWidth);
            // Texels whose element lies past the available data keep their old value.
            if (index >= availableElements)
              continue;
            texel = uint16_t(Element(words, index));
          }
          else
          {
            // Flipping r and c then halving puts row 0 of a 2 x 2 block in the second element.
            // Even columns take the high byte, so r = 0, c = 0 gives TileOrder(1, 1) = 2, which is
            // element 1, high byte.
            const uint64_t index = element + (TileOrder(r ^ 1, c ^ 1, tileWidth) >> 1);
            if (index >= availableElements)
              continue;
            const uint32_t data = Element(words, index);
            const uint16_t byte = uint16_t((c & 1) ? data & 0xFF : data >> 8);
            // Both selects copy the byte into both halves; a single select replaces only its own
            // half.
            if (lowByte && highByte)
              texel = uint16_t(byte | byte << 8);
            else if (lowByte)
              texel = uint16_t((texel & 0xFF00) | byte);
            else
              texel = uint16_t((texel & 0x00FF) | byte << 8);
          }
          if (m_settings.gpuMultiThreaded)
            MarkDirty(m_dirtyTextureRAM, uint32_t((py * kSheet + px) * 2));
        }
      }
    }
  }

  // The rectangle is clipped to the sheet and omitted when its origin lies off it. It is reported
  // even if no texel changed.
  if (x < kSheet && y < kSheet)
  {
    TextureRegionUpdate region{ level, x, y, std::min(width, kSheet - x), std::min(height, kSheet - y) };
    ReportRegion(region);
  }
  // Tiles times tileElements: a 64 x 32 16-bit level gives 8 * 4 * 64 = 2048.
  return uint32_t(element - firstElement);
}

// Multi-threaded regions queue under m_regionMutex. Otherwise they go straight to the renderer, or
// are dropped when there is none.
void CReal3D::ReportRegion(const TextureRegionUpdate& region)
{
  if (m_settings.gpuMultiThreaded)
  {
    std::lock_guard<std::mutex> lock(m_regionMutex);
    m_pendingRegions.push_back(region);
  }
  else if (m_renderer)
    m_renderer->UploadTextures(region.level, region.x, region.y, region.width, region.height);
}
