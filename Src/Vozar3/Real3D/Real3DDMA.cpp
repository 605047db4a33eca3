// The Real3D DMA engine: it copies words through the board's bus inside the CPU's
// register write and may raise its interrupt when done.

#include "Vozar3/Real3D/Real3D.h"

#include <algorithm>

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Vozar3/Devices/IRQ.h"

namespace
{
  // Without a board answer, a copy stays inside the 16 MB window its address lies in.
  uint64_t DefaultRange(uint32_t address)
  {
    // Bytes up to the next 16 MB boundary; for example, address 0x84FFFFF0 leaves 0x10.
    return 0x1000000 - (address & 0xFFFFFF);
  }
}

uint32_t CReal3D::ReadDMARegister32(uint32_t reg)
{
  // Register 0x14 is the data latch filled by commands written to 0x10.
  if (reg == 0x14)
    return m_dmaData;
  LogDebug("Real3D: ReadDMARegister32: reg=%X\n", reg);
  return 0;
}

uint8_t CReal3D::ReadDMARegister8(uint32_t reg)
{
  switch (reg)
  {
  case 0x0C: return m_dmaStatus;
  case 0x0E: return m_dmaControl;
  default:
    LogDebug("Real3D: ReadDMARegister8: reg=%X\n", reg);
    return 0;
  }
}

void CReal3D::WriteDMARegister8(uint32_t reg, uint8_t value)
{
  switch (reg)
  {
  case 0x0D:
    // Writing bit 0 acknowledges completion: it clears status bit 0 and deasserts the interrupt.
    if (value & 1)
    {
      m_dmaStatus &= uint8_t(~1u);
      if (m_irq)
        m_irq->Deassert(m_irqBit);
    }
    break;
  case 0x0E:
    m_dmaControl = value;
    break;
  default:
    LogDebug("Real3D: WriteDMARegister8: reg=%X, data=%02X\n", reg, value);
    break;
  }
}

void CReal3D::WriteDMARegister32(uint32_t reg, uint32_t value)
{
  switch (reg)
  {
  case 0x00:
    m_dmaSource = value;
    break;
  case 0x04:
    m_dmaDest = value;
    break;
  case 0x08:
    if (m_dmaRunning)
    {
      // A copy that targets the length register would start copies within copies.
      LogDebug("Real3D: DMA length written by a DMA copy; no nested copy started\n");
      break;
    }
    // Writing the length runs the whole copy inside this call.
    m_dmaLength = value;
    RunDMACopy();
    break;
  case 0x10:
    // The ID command (bit 29) wins over a register read (bit 31). A read decodes the low 6 bits
    // exactly as ReadRegister does.
    if (value & 0x20000000)
    {
      m_dmaData = 0x16C311DB;
      LogDebug("Real3D: DMA ID command issued (ATTENTION: make sure we're returning the correct value), PC=%08X, LR=%08X\n",
               PowerPCGetPC(), PowerPCGetLR());
    }
    else if (value & 0x80000000)
    {
      const uint32_t n = value & 0x3F;
      LogDebug("Real3D: Read reg %X\n", n);
      if (n == 0)
        m_dmaData = StatusWord();
      else if (n >= 20 && n <= 32)
        m_dmaData = LineOfSightBits(n);
      else
        m_dmaData = 0xFFFFFFFF;
    }
    break;
  case 0x14:
    // Writing register 0x14 resets the latch to all ones.
    m_dmaData = 0xFFFFFFFF;
    break;
  default:
    LogDebug("Real3D: WriteDMARegister32: reg=%X, data=%08X\n", reg, value);
    break;
  }
}

void CReal3D::RunDMACopy()
{
  const bool reverse = (m_dmaControl & 0x80) != 0;
  LogDebug("Real3D DMA copy (PC=%08X, LR=%08X): %08X -> %08X, %X %s\n", PowerPCGetPC(), PowerPCGetLR(), m_dmaSource,
           m_dmaDest, m_dmaLength * 4, reverse ? "(byte reversed)" : "");

  uint32_t source = m_dmaSource;
  uint32_t dest = m_dmaDest;
  uint64_t words = m_dmaLength;
  // The length counts words. Example: with no range query, source 0x8FFFFFF8 leaves 8 bytes, so at
  // most 2 words are copied.
  if (words != 0)
  {
    const uint64_t sourceBytes = m_dmaRange ? m_dmaRange(source) : DefaultRange(source);
    const uint64_t destBytes = m_dmaRange ? m_dmaRange(dest) : DefaultRange(dest);
    const uint64_t limit = std::min(sourceBytes, destBytes) / 4;
    if (words > limit)
    {
      LogDebug("Real3D: DMA copy of %X words stopped after %X at the end of its memory\n", m_dmaLength,
               uint32_t(limit));
      words = limit;
    }
  }

  // Set for the whole copy so that the guard on register 0x08 can see a copy writing the length
  // register.
  m_dmaRunning = true;
  if (m_bus)
  {
    for (uint64_t i = 0; i < words; i++)
    {
      uint32_t data = m_bus->Read32(source);
      if (reverse)
        data = __builtin_bswap32(data);
      m_bus->Write32(dest, data);
      PowerPCJitOnStore(dest, 4);
      source += 4;
      dest += 4;
    }
  }
  m_dmaRunning = false;
  // Source and destination are left past the last word copied, and the length is zeroed.
  m_dmaSource = source;
  m_dmaDest = dest;
  m_dmaLength = 0;

  // Completion raises status bit 0 and the interrupt only when control bit 0 is set.
  if (m_dmaControl & 1)
  {
    m_dmaStatus |= 1;
    if (m_irq)
      m_irq->Assert(m_irqBit);
  }
}
