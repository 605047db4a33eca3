/*
 * Emulates the serial EEPROM pin by pin. Write samples chip select, clock and data; on each rising
 * clock with chip select high it either shifts a bit into m_input and matches command patterns
 * (Receive) or shifts out read data (Send). Dropping chip select abandons any partial command and
 * returns to receive mode with a busy countdown, which Read reports as 0s before a 1. Writes and
 * erases change memory only after a WEN command has unlocked them; Reset and WDS lock them again.
 */
#include "Vozar3/Devices/93C46.h"
#include "Core/Logger.h"
#include "Vozar3/SaveBlock.h"

namespace
{
  // 64 words (128 bytes), nine U32 fields and two U8 fields, in SaveState's order.
  constexpr size_t kBlockSize = 166;
}

CSerialEEPROM::CSerialEEPROM()
{
  // Erased cells read 0xFFFF.
  m_memory.fill(0xFFFF);
  LogDebug("Built 93C46 EEPROM\n");
}

CSerialEEPROM::~CSerialEEPROM()
{
  LogDebug("Destroyed 93C46 EEPROM\n");
}

void CSerialEEPROM::Clear()
{
  m_memory.fill(0xFFFF);
}

void CSerialEEPROM::Reset()
{
  // Reset keeps the memory and clock level but relocks writes.
  m_receiving = 1;
  m_output = 0;
  m_address = 0;
  m_chipSelect = 0;
  m_locked = 1;
}

uint32_t CSerialEEPROM::Reversed16(uint16_t word)
{
  // Reversing lets Send shift out the least significant bit while sending the word's most
  // significant bit first: 0x8000 becomes 0x0001.
  uint32_t reversed = 0;
  for (int bit = 0; bit < 16; bit++)
    reversed |= uint32_t((word >> bit) & 1) << (15 - bit);
  return reversed;
}

void CSerialEEPROM::Write(unsigned chipSelect, unsigned clock, unsigned dataIn)
{
  uint32_t previousClock = m_clock;
  m_chipSelect = chipSelect ? 1 : 0;
  m_clock = clock ? 1 : 0;
  m_dataIn = dataIn ? 1 : 0;

  if (!m_chipSelect)
  {
    m_input = 0;
    m_receiving = 1;
    m_busy = 5;
    return;
  }
  // Only a rising edge (0 then 1) with chip select high moves a bit.
  if (previousClock != 0 || m_clock != 1)
    return;
  if (m_receiving)
    Receive();
  else
    Send();
}

void CSerialEEPROM::Receive()
{
  // Bits arrive most significant first, and each test checks the whole value, so a command matches
  // on the clock that completes it. Bits 1,1,0 then six address bits give 0x180|address (READ);
  // 1,0,0,1,1 give 0x13 (WEN); 1,0,0,0,0 give 0x10 (WDS). Matching leaves m_input as is until chip
  // select drops.
  m_input = m_input * 2 + m_dataIn;
  if ((m_input & ~0x3Fu) == 0x180)
  {
    m_address = m_input & 0x3F;
    // READ loads the word and switches to sending; its first bit comes out on the next rising
    // clock.
    m_output = Reversed16(m_memory[m_address]);
    m_bitCount = 0;
    m_receiving = 0;
    LogDebug("93C46: READ %X\n", m_address);
  }
  else if (m_input == 0x13)
  {
    m_locked = 0;
    LogDebug("93C46: WEN\n");
  }
  else if (m_input == 0x10)
  {
    m_locked = 1;
    LogDebug("93C46: WDS\n");
  }
  else if ((m_input & 0xFFC00000) == 0x01400000)
  {
    unsigned address = (m_input >> 16) & 0x3F;
    uint16_t data = uint16_t(m_input & 0xFFFF);
    if (!m_locked)
      m_memory[address] = data;
    m_dataOut = 1;
    LogDebug("93C46: WRITE %X=%04X (lock=%d)\n", address, data, m_locked);
  }
  else if ((m_input & 0xFFF00000) == 0x01100000)
  {
    uint16_t data = uint16_t(m_input & 0xFFFF);
    if (!m_locked)
      m_memory.fill(data);
    m_dataOut = 1;
    LogDebug("93C46: WRALL %04X (lock=%d)\n", data, m_locked);
  }
  else if ((m_input & ~0x3Fu) == 0x1C0)
  {
    unsigned address = m_input & 0x3F;
    if (!m_locked)
      m_memory[address] = 0xFFFF;
    m_dataOut = 1;
    LogDebug("93C46: ERASE %X (lock=%d)\n", address, m_locked);
  }
  else if ((m_input & ~0xFu) == 0x120)
  {
    if (!m_locked)
    {
      m_memory.fill(0xFFFF);
      LogDebug("93C46: ERALL (lock=%d)\n", m_locked);
    }
    m_dataOut = 1;
  }
}

void CSerialEEPROM::Send()
{
  // After 16 bits the next word follows, with the address wrapping from 63 to 0, so a long read
  // streams the whole memory.
  m_dataOut = m_output & 1;
  m_output >>= 1;
  if (++m_bitCount == 16)
  {
    m_address = (m_address + 1) & 0x3F;
    m_output = Reversed16(m_memory[m_address]);
    m_bitCount = 0;
    LogDebug("93C46: Next word loaded: %X\n", m_address);
  }
}

unsigned CSerialEEPROM::Read()
{
  // After chip select drops, receive mode reads 0 five times (m_busy 5) and then 1.
  if (m_receiving)
  {
    if (m_busy > 0)
    {
      m_busy--;
      return 0;
    }
    return 1;
  }
  return m_dataOut;
}

void CSerialEEPROM::SaveState(CNamedBlockFile* file) const
{
  // The field order must match LoadState and kBlockSize.
  CSaveBlockWriter block;
  for (uint16_t word : m_memory)
    block.U16(word);
  block.U32(m_chipSelect);
  block.U32(m_clock);
  block.U32(m_dataIn);
  block.U32(m_dataOut);
  block.U32(m_output);
  block.U32(m_input);
  block.U32(m_bitCount);
  block.U8(m_receiving);
  block.U32(m_address);
  block.U32(uint32_t(m_busy));
  block.U8(m_locked);
  block.WriteBlock(file, "93C46", "Src\\Vozar3\\93C46");
}

void CSerialEEPROM::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader block;
  // A missing or short block leaves the state unchanged.
  if (!block.Load(file, "93C46", kBlockSize))
  {
    LogError("Unable to load EEPROM state. File is corrupt.");
    return;
  }
  for (uint16_t& word : m_memory)
    word = block.U16();
  m_chipSelect = block.U32();
  m_clock = block.U32();
  m_dataIn = block.U32();
  m_dataOut = block.U32();
  m_output = block.U32();
  m_input = block.U32();
  m_bitCount = block.U32();
  m_receiving = block.U8();
  m_address = block.U32();
  m_busy = int32_t(block.U32());
  m_locked = block.U8();
}
