#include "Network/NetBoardStub.h"
#include "Core/Logger.h"

int CNetBoardBase::Init(uint8_t*, uint8_t*)
{
  return 0;
}

void CNetBoardBase::Reset()
{
  // Only the registers are cleared; comm RAM keeps its contents across a reset.
  m_ioRegisters.fill(0);
}

uint8_t CNetBoardBase::ReadCommRAM8(uint32_t offset) { return m_commRAM[offset & 0xFFFF]; }

uint16_t CNetBoardBase::ReadCommRAM16(uint32_t offset)
{
  // Clearing bit 0 keeps offset + 1 inside the array: 0xFFFF becomes 0xFFFE, which reads bytes
  // FFFE and FFFF.
  offset &= 0xFFFE;
  return uint16_t(m_commRAM[offset] << 8 | m_commRAM[offset + 1]);
}

uint32_t CNetBoardBase::ReadCommRAM32(uint32_t offset)
{
  // Aligned down to 4, then read as two words, high word first.
  offset &= 0xFFFC;
  return uint32_t(ReadCommRAM16(offset)) << 16 | ReadCommRAM16(offset + 2);
}

void CNetBoardBase::WriteCommRAM8(uint32_t offset, uint8_t data) { m_commRAM[offset & 0xFFFF] = data; }

void CNetBoardBase::WriteCommRAM16(uint32_t offset, uint16_t data)
{
  offset &= 0xFFFE;
  m_commRAM[offset] = uint8_t(data >> 8);
  m_commRAM[offset + 1] = uint8_t(data);
}

void CNetBoardBase::WriteCommRAM32(uint32_t offset, uint32_t data)
{
  offset &= 0xFFFC;
  WriteCommRAM16(offset, uint16_t(data >> 16));
  WriteCommRAM16(offset + 2, uint16_t(data));
}

uint16_t CNetBoardBase::ReadIORegister(uint32_t reg) { return m_ioRegisters[reg & 0xFF]; }
void CNetBoardBase::WriteIORegister(uint32_t reg, uint16_t data) { m_ioRegisters[reg & 0xFF] = data; }

// The configuration is not read.
CNetBoard::CNetBoard(const Util::Config::Node&) { LogDebug("Built Net Board\n"); }
CNetBoard::~CNetBoard() { LogDebug("Destroyed Net Board\n"); }
