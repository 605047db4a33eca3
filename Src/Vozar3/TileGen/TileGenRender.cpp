// The line renderer: each drawn line composes the two layer pairs into the current
// layer buffers while the CPU runs, so per-line register and scroll changes show.

#include "Vozar3/TileGen/TileGen.h"

namespace
{
  // Per-line scroll tables take 0x400 bytes per layer. Each tile word holds two lines: the high
  // half is the even line and the low half is the odd one.
  constexpr uint32_t kLineScrollTables = 0xF6000;
  // One tile word per line. The high 16 bits are the mask for the layer 0/1 pair and the low 16
  // bits for the 2/3 pair.
  constexpr uint32_t kLayerMasks = 0xF7000;
  // Name tables take 0x2000 bytes per layer, arranged as 64 rows of 32 tile words. Each word holds
  // two 16-bit entries, one for each 8-pixel half of a 16-pixel column.
  constexpr uint32_t kNameTables = 0xF8000;
  constexpr uint32_t kRegLayerControl = 0x20 / 4;
  constexpr uint32_t kRegLayer0 = 0x60 / 4;

  struct LayerSetup
  {
    bool enabled;
    uint32_t xScroll;
    uint32_t yScroll;
    uint32_t* row;
    bool fourBit;
  };
}

void CTileGenerator::RenderLine(uint32_t line)
{
  // Lines outside the 384 drawn ones, and calls made before Init, are ignored.
  if (line >= DrawnLines || !m_memory)
    return;
  const uint32_t maskWord = TileWord(kLayerMasks + 4 * line);
  // Layers 2 and 3 first, so that layers 0 and 1 cover them in a shared buffer.
  RenderPair(line, 2, maskWord & 0xFFFF);
  RenderPair(line, 0, maskWord >> 16);
}

void CTileGenerator::RenderPair(uint32_t line, int layerA, uint32_t mask)
{
  const uint32_t control = m_registers[kRegLayerControl];
  LayerSetup layers[2];
  for (int i = 0; i < 2; i++)
  {
    const int layer = layerA + i;
    const uint32_t reg = m_registers[kRegLayer0 + layer];
    LayerSetup& setup = layers[i];
    setup.enabled = (reg & 0x80000000) != 0;
    // Bit 15 takes the x scroll from the line's table entry; otherwise it is the register's low 10
    // bits. The y scroll is always bits 16-24.
    if (reg & 0x8000)
    {
      const uint32_t word = TileWord(kLineScrollTables + 0x400 * layer + 4 * (line / 2));
      setup.xScroll = (line & 1) ? (word & 0xFFFF) : (word >> 16);
    }
    else
      setup.xScroll = reg & 0x3FF;
    setup.yScroll = (reg >> 16) & 0x1FF;
    // Control bit 8+layer chooses which current buffer the layer draws into, and bit 12+layer
    // chooses 4-bit patterns over 8-bit ones.
    const uint32_t buffer = (control >> (8 + layer)) & 1;
    setup.row = &m_current[buffer]->pixels[TileGenBuffer::Width * line];
    setup.fourBit = ((control >> (12 + layer)) & 1) != 0;
  }
  if (!layers[0].enabled && !layers[1].enabled)
    return;

  uint32_t x = 0;
  while (x < TileGenBuffer::DrawnWidth)
  {
    // Each mask bit covers 32 pixels, with bit 15 for x 0-31 and bit 14 for 32-63; a set bit
    // selects the pair's first layer. b checks the column reached by the pixel 15 to the right.
    // For example, with xScroll 5 and x 27, the two columns differ, and the run draws only x
    // 27..31.
    const uint32_t a = (mask >> (15 - x / 32)) & 1;
    const uint32_t b = (mask >> (15 - (x + 15) / 32)) & 1;
    const int which = a ? 0 : 1;
    const LayerSetup& setup = layers[which];
    if (!setup.enabled)
    {
      // A disabled layer moves x to the next 16-pixel boundary plus 16, which skips the rest of
      // this column.
      x = (x & ~15u) + 32;
      continue;
    }
    const uint32_t X = (a == b ? x : x - 16) + setup.xScroll;
    const uint32_t start = (setup.xScroll + x) & 15;
    const uint32_t end = a == b ? 16 : 16 - (x & 15);
    if (start >= end)
    {
      // Cannot follow from the stepping above; it keeps a bad state from stalling the line.
      x = (x & ~15u) + 16;
      continue;
    }

    const int layer = layerA + which;
    const uint32_t Y = line + setup.yScroll;
    // The map wraps: 32 columns of 16 pixels and 64 rows of 8 lines, so both x and y wrap at 512.
    const uint32_t nameWord = TileWord(kNameTables + 0x2000 * layer + 4 * (32 * ((Y / 8) & 63) + ((X / 16) & 31)));
    uint32_t colourIndex[16];
    for (int half = 0; half < 2; half++)
    {
      const uint32_t entry = half == 0 ? nameWord >> 16 : nameWord & 0xFFFF;
      uint32_t* out = &colourIndex[8 * half];
      if (setup.fourBit)
      {
        // 32 bytes per tile and 4 per row, with the leftmost pixel in the top nibble. Entry 0x0012
        // gives tile 0x24 and colour base 0x10.
        const uint32_t tile = (entry & 0x3FFF) * 2 + ((entry >> 15) & 1);
        const uint32_t base = entry & 0x7FF0;
        const uint32_t pattern = TileWord(32 * tile + 4 * (Y & 7));
        for (int p = 0; p < 8; p++)
          out[p] = base | ((pattern >> (28 - 4 * p)) & 15);
      }
      else
      {
        // 64 bytes per tile and 8 per row, with the leftmost pixel in the top byte of each tile
        // word.
        const uint32_t tile = entry & 0x3FFF;
        const uint32_t base = entry & 0x7F00;
        const uint32_t offset = 64 * tile + 8 * (Y & 7);
        const uint32_t left = TileWord(offset);
        const uint32_t right = TileWord(offset + 4);
        for (int p = 0; p < 4; p++)
        {
          out[p] = base | ((left >> (24 - 8 * p)) & 0xFF);
          out[p + 4] = base | ((right >> (24 - 8 * p)) & 0xFF);
        }
      }
    }

    // Layers 0 and 1 use palette group 0, and layers 2 and 3 use group 1.
    const uint32_t* palette = m_palette[layer / 2].data();
    for (uint32_t j = start; j < end; j++, x++)
    {
      const uint32_t colour = palette[colourIndex[j]];
      // A zero alpha byte leaves the row as it was, which lets the earlier-drawn pair show
      // through.
      if (colour >> 24)
        setup.row[x] = colour;
    }
  }
}
