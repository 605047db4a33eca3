/*
 * Holds the tile generator's memory, registers and converted palettes, and owns the two pairs of
 * layer buffers. Every store that lands at or above PaletteOffset reconverts that palette entry
 * for both groups. A write to register 0x40 or 0x44 that changes its value recomputes that group's
 * colour offsets and reconverts the whole group. RenderLine draws into the current buffers, and
 * SwapBuffers hands the finished pair to the renderer. Init must run before any memory access,
 * because the tile memory is allocated there; LoadState rebuilds the offsets, palettes and layers
 * from the loaded bytes.
 */
#include "Vozar3/TileGen/TileGen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Core/BlockFile.h"
#include "Core/Logger.h"
#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/IRender2D.h"

namespace
{
  // Register indices of the colour-offset registers for groups 0 and 1, used to rebuild the
  // offsets after a load.
  constexpr uint32_t kRegOffsets0 = 0x40 / 4;
  constexpr uint32_t kRegOffsets1 = 0x44 / 4;

  // Sign-extends one byte of a register and doubles it. For example, byte 0xF6 gives -10 and then
  // -20, and byte 0x14 gives 40.
  int32_t SignedByteTimesTwo(uint32_t value, int shift)
  {
    return int32_t(int8_t(uint8_t(value >> shift))) * 2;
  }

  float MegaBytes(size_t bytes)
  {
    return float(bytes) / float(1 << 20);
  }
}

CTileGenerator::CTileGenerator()
{
  // Both pairs are allocated here, so m_current and m_finished are never null.
  for (auto& buffer : m_current)
    buffer = std::make_shared<TileGenBuffer>();
  for (auto& buffer : m_finished)
    buffer = std::make_shared<TileGenBuffer>();
  for (auto& palette : m_palette)
    palette.assign(PaletteEntries, 0);
  LogDebug("Built Tile Generator\n");
}

CTileGenerator::~CTileGenerator()
{
  m_memory.reset();
  // Swapping with an empty vector releases the capacity as well as the contents.
  for (auto& palette : m_palette)
    std::vector<uint32_t>().swap(palette);
  LogDebug("Destroyed Tile Generator\n");
}

int CTileGenerator::Init(CIRQController* irq)
{
  // Non-throwing new, so a failed allocation shows up as a null pointer and turns into an error
  // return instead of an exception.
  m_memory.reset(new (std::nothrow) uint8_t[MemorySize]);
  if (!m_memory)
    return LogError("Insufficient memory for tile generator object (needs %1.1f MB).", MegaBytes(MemorySize));
  m_irq = irq;
  LogDebug("Initialized Tile Generator (allocated %1.1f MB and connected to IRQ controller)\n", MegaBytes(MemorySize));
  return 0;
}

void CTileGenerator::AttachRenderer(IRender2D* renderer)
{
  m_renderer = renderer;
  // Init should come first: the renderer is handed the m_memory pointer as it stands at this
  // moment.
  if (m_renderer)
  {
    m_renderer->AttachVRAM(m_memory.get());
    m_renderer->AttachRegisters(m_registers.data());
  }
  LogDebug("Tile Generator attached a Render2D object\n");
}

// Bits 0-4, 5-9 and 10-14 of the entry hold 5-bit red, green and blue, and bit 15 set makes the
// colour transparent. Each channel is scaled to 0..255 and then offset and clamped. For example,
// entry 0x001F with zero offsets gives 0xFF0000FF. The same red with bit 15 set and a red offset
// of 20 gives 0x00000014: the channel is masked to 0 before the offset is added.
uint32_t CTileGenerator::ConvertColour(uint32_t entry, const std::array<int32_t, 3>& offsets)
{
  const uint32_t alpha = (entry & 0x8000) ? 0 : 255;
  uint32_t result = alpha << 24;
  for (int channel = 0; channel < 3; channel++)
  {
    int32_t value = int32_t(((entry >> (5 * channel)) & 31) * 255 / 31);
    value = int32_t(uint32_t(value) & alpha) + offsets[channel];
    value = std::clamp(value, 0, 255);
    result |= uint32_t(value) << (8 * channel);
  }
  return result;
}

uint32_t CTileGenerator::TileWord(uint32_t offset) const
{
  // Callers must keep offset + 3 inside the tile memory; no bound is checked here.
  const uint8_t* p = &m_memory[offset];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void CTileGenerator::ConvertPaletteEntry(uint32_t index)
{
  const uint32_t entry = TileWord(PaletteOffset + 4 * index);
  m_palette[0][index] = ConvertColour(entry, m_offsets[0]);
  m_palette[1][index] = ConvertColour(entry, m_offsets[1]);
}

// Rereads all 0x8000 palette entries from tile memory, so it costs a full pass whenever a group's
// offsets change.
void CTileGenerator::ReconvertGroup(int group)
{
  for (uint32_t i = 0; i < PaletteEntries; i++)
    m_palette[group][i] = ConvertColour(TileWord(PaletteOffset + 4 * i), m_offsets[group]);
}

void CTileGenerator::SetOffsets(int group, uint32_t value)
{
  // Red comes from bits 0-7, green from bits 8-15 and blue from bits 16-23; bits 24-31 are
  // ignored.
  m_offsets[group] = { SignedByteTimesTwo(value, 0), SignedByteTimesTwo(value, 8), SignedByteTimesTwo(value, 16) };
}

void CTileGenerator::AfterPaletteStore(uint32_t offset)
{
  // The offset is rounded down to its entry, so any byte of an entry counts. For example, offset
  // 0x100006 reconverts entry 1.
  if (offset >= PaletteOffset)
    ConvertPaletteEntry(((offset & ~3u) - PaletteOffset) / 4);
}

// Accesses outside the tile memory cannot come from the board's map; they are dropped
// so that a caller's mistake never reaches past the block.
uint8_t CTileGenerator::ReadRAM8(uint32_t offset) const
{
  return offset < MemorySize ? m_memory[offset] : 0;
}

uint16_t CTileGenerator::ReadRAM16(uint32_t offset) const
{
  // Written as a comparison with MemorySize - 2 so that offset + 1 can never pass the end.
  if (offset > MemorySize - 2)
    return 0;
  return uint16_t(m_memory[offset] | m_memory[offset + 1] << 8);
}

uint32_t CTileGenerator::ReadRAM32(uint32_t offset) const
{
  return offset <= MemorySize - 4 ? TileWord(offset) : 0;
}

void CTileGenerator::WriteRAM8(uint32_t offset, uint8_t data)
{
  if (offset >= MemorySize)
    return;
  m_memory[offset] = data;
  // Runs after the bytes are stored, because the conversion reads the entry back from tile memory.
  AfterPaletteStore(offset);
}

void CTileGenerator::WriteRAM16(uint32_t offset, uint16_t data)
{
  if (offset > MemorySize - 2)
    return;
  m_memory[offset] = uint8_t(data);
  m_memory[offset + 1] = uint8_t(data >> 8);
  AfterPaletteStore(offset);
}

void CTileGenerator::WriteRAM32(uint32_t offset, uint32_t data)
{
  if (offset > MemorySize - 4)
    return;
  for (int i = 0; i < 4; i++)
    m_memory[offset + i] = uint8_t(data >> (8 * i));
  AfterPaletteStore(offset);
}

uint32_t CTileGenerator::ReadRegister(uint32_t address) const
{
  // Only the low byte of the address counts, so addresses repeat every 0x100 and map to indices
  // 0..63.
  return m_registers[(address & 0xFF) >> 2];
}

void CTileGenerator::WriteRegister(uint32_t reg, uint32_t value)
{
  reg &= 0xFF;
  switch (reg)
  {
  // Register 0x10 deasserts the IRQ bits given by the value's low byte; the value is still stored
  // below.
  case 0x10:
    if (m_irq)
      m_irq->Deassert(value & 0xFF);
    break;
  case 0x40:
  case 0x44:
  {
    const int group = reg == 0x40 ? 0 : 1;
    // The comparison needs the old value, which is why the store waits until after the switch. An
    // unchanged value skips the full-palette pass.
    if (value != m_registers[reg >> 2])
    {
      SetOffsets(group, value);
      ReconvertGroup(group);
    }
    break;
  }
  case 0x00:
  case 0x08:
  case 0x0C:
  case 0x20:
  case 0x60:
  case 0x64:
  case 0x68:
  case 0x6C:
    break;
  default:
    LogDebug("Tile Generator reg %02X = %08X\n", reg, value);
    break;
  }
  // An unaligned reg such as 0x41 matches no case above but is still stored at index 0x10.
  m_registers[reg >> 2] = value;
}

void CTileGenerator::ClearLayers()
{
  // 0 is the transparent pixel, so cleared buffers show nothing until lines are drawn.
  for (auto& buffer : m_current)
    buffer->pixels.fill(0);
}

uint32_t CTileGenerator::SwapBuffers()
{
  // Only the pointers are exchanged, so the renderer can keep using the finished buffers through
  // its shared references while new lines go into the other pair.
  std::swap(m_current[0], m_finished[0]);
  std::swap(m_current[1], m_finished[1]);
  if (m_renderer)
    m_renderer->AttachLayers(m_finished[0], m_finished[1]);
  return 0;
}

void CTileGenerator::Reset()
{
  // Only the tile memory and registers are cleared here; nothing else is reset.
  if (m_memory)
    std::memset(m_memory.get(), 0, MemorySize);
  m_registers.fill(0);
  LogDebug("Tile Generator reset\n");
}

void CTileGenerator::SaveState(CNamedBlockFile* file) const
{
  file->StartBlock(StateBlockName, "Src\\Vozar3\\TileGen");
  file->WriteBytes(m_memory.get(), MemorySize);
  // Registers are written as little-endian bytes, giving exactly StateBlockSize bytes in total,
  // which is what LoadState reads back.
  uint8_t registers[RegisterCount * 4];
  for (uint32_t i = 0; i < RegisterCount; i++)
    for (int b = 0; b < 4; b++)
      registers[4 * i + b] = uint8_t(m_registers[i] >> (8 * b));
  file->WriteBytes(registers, sizeof(registers));
}

void CTileGenerator::LoadState(CNamedBlockFile* file)
{
  // The whole block is read aside first so that a short block leaves the device as it was.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[StateBlockSize]);
  // The tile memory is needed as the copy target, so a device that was never initialised refuses
  // to load.
  if (!block || !m_memory || file->SeekBlock(StateBlockName) != 0
      || file->ReadBytes(block.get(), StateBlockSize) != StateBlockSize)
  {
    LogError("Unable to load tile generator state. Save state file is corrupt.");
    return;
  }
  std::memcpy(m_memory.get(), block.get(), MemorySize);
  for (uint32_t i = 0; i < RegisterCount; i++)
  {
    const uint8_t* p = &block[MemorySize + 4 * i];
    m_registers[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Offsets and converted palettes are derived state and are not saved, so they are rebuilt from
  // the loaded registers and palette bytes.
  SetOffsets(0, m_registers[kRegOffsets0]);
  SetOffsets(1, m_registers[kRegOffsets1]);
  ReconvertGroup(0);
  ReconvertGroup(1);

  // The renderer gets a complete picture of the loaded frame at once.
  ClearLayers();
  // All 384 lines are drawn with the loaded registers into cleared current buffers, then swapped
  // in, exactly as SwapBuffers does.
  for (uint32_t line = 0; line < DrawnLines; line++)
    RenderLine(line);
  std::swap(m_current[0], m_finished[0]);
  std::swap(m_current[1], m_finished[1]);
  if (m_renderer)
    m_renderer->AttachLayers(m_finished[0], m_finished[1]);
}

void CTileGenerator::BeginFrame()
{
  if (m_renderer)
    m_renderer->BeginFrame();
}

void CTileGenerator::UploadLayers()
{
  if (m_renderer)
    m_renderer->UploadLayers();
}

void CTileGenerator::DrawBottomLayer()
{
  if (m_renderer)
    m_renderer->DrawBottomLayer();
}

void CTileGenerator::DrawTopLayer()
{
  if (m_renderer)
    m_renderer->DrawTopLayer();
}

void CTileGenerator::EndFrame()
{
  if (m_renderer)
    m_renderer->EndFrame();
}
