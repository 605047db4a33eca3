#pragma once
// The board's 2D tile generator: 1 MB of patterns and tables plus a 128 KB palette (the
// tile memory), 64 registers, and four scrolling layers drawn line by line into two
// 512 x 384 layer buffers, with two colour-offset variants of the palette.
//
// The tile memory keeps the CPU's bytes in address order. A "tile word" is the
// little-endian 32-bit value of the four bytes at a 4-aligned offset, i.e. the CPU's
// word byte-reversed; registers hold the byte-reversed value the CPU wrote.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Vozar3/TileGen/TileGenBuffer.h"

class CNamedBlockFile;
class CIRQController;
class IRender2D;

class CTileGenerator
{
public:
  static constexpr uint32_t MemorySize = 0x120000;
  static constexpr uint32_t PaletteOffset = 0x100000;
  static constexpr uint32_t PaletteEntries = 0x8000;
  static constexpr uint32_t RegisterCount = 64;
  static constexpr uint32_t DrawnLines = 384;
  // Name of the save-state block and its size.
  static constexpr const char* StateBlockName = "Tile Generator";
  static constexpr uint32_t StateBlockSize = MemorySize + RegisterCount * 4;

  CTileGenerator();
  ~CTileGenerator();
  CTileGenerator(const CTileGenerator&) = delete;
  CTileGenerator& operator=(const CTileGenerator&) = delete;

  // 0 on success; non-zero when the tile memory cannot be allocated.
  int Init(CIRQController* irq);
  void AttachRenderer(IRender2D* renderer);

  uint8_t ReadRAM8(uint32_t offset) const;
  uint16_t ReadRAM16(uint32_t offset) const;
  uint32_t ReadRAM32(uint32_t offset) const;
  void WriteRAM8(uint32_t offset, uint8_t data);
  void WriteRAM16(uint32_t offset, uint16_t data);
  void WriteRAM32(uint32_t offset, uint32_t data);

  uint32_t ReadRegister(uint32_t address) const;
  void WriteRegister(uint32_t reg, uint32_t value);

  void RenderLine(uint32_t line);
  void ClearLayers();
  uint32_t SwapBuffers();

  void Reset();
  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

  // The board's render sequence, forwarded to the attached renderer.
  void BeginFrame();
  void UploadLayers();
  void DrawBottomLayer();
  void DrawTopLayer();
  void EndFrame();

  // For the board and the tests: the converted palette of a group (0 or 1).
  const uint32_t* ConvertedPalette(int group) const { return m_palette[group].data(); }
  const std::shared_ptr<TileGenBuffer>& CurrentBuffer(int n) const { return m_current[n]; }
  const std::shared_ptr<TileGenBuffer>& FinishedBuffer(int n) const { return m_finished[n]; }
  const uint8_t* Memory() const { return m_memory.get(); }

  // The converted colour of tile word `entry` with a group's offsets (red, green, blue).
  static uint32_t ConvertColour(uint32_t entry, const std::array<int32_t, 3>& offsets);

private:
  uint32_t TileWord(uint32_t offset) const;
  void ConvertPaletteEntry(uint32_t index);
  void ReconvertGroup(int group);
  void SetOffsets(int group, uint32_t value);
  void AfterPaletteStore(uint32_t offset);
  void RenderPair(uint32_t line, int layerA, uint32_t mask);

  std::array<std::array<int32_t, 3>, 2> m_offsets{};
  CIRQController* m_irq = nullptr;
  IRender2D* m_renderer = nullptr;
  std::unique_ptr<uint8_t[]> m_memory;
  std::array<std::vector<uint32_t>, 2> m_palette;
  std::array<uint32_t, RegisterCount> m_registers{};
  std::array<std::shared_ptr<TileGenBuffer>, 2> m_current;
  std::array<std::shared_ptr<TileGenBuffer>, 2> m_finished;
};
