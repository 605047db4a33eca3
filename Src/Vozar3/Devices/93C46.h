#pragma once
// The 93C46 serial EEPROM (64 words of 16 bits) that keeps the games' settings, driven
// bit by bit through I/O port 0: chip select, clock and data in, with a data-out bit.

#include <array>
#include <cstdint>

class CNamedBlockFile;

class CSerialEEPROM
{
public:
  static constexpr unsigned kWords = 64;

  CSerialEEPROM();
  ~CSerialEEPROM();

  void Clear();
  void Reset();
  void Write(unsigned chipSelect, unsigned clock, unsigned dataIn);
  unsigned Read();

  uint16_t Word(unsigned index) const { return m_memory[index % kWords]; }

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

private:
  static uint32_t Reversed16(uint16_t word);
  void Receive();
  void Send();

  std::array<uint16_t, kWords> m_memory;
  uint32_t m_chipSelect = 0;
  uint32_t m_clock = 0;
  uint32_t m_dataIn = 0;
  uint32_t m_dataOut = 0;
  uint32_t m_output = 0;
  uint32_t m_input = 0;
  uint32_t m_bitCount = 0;
  uint8_t m_receiving = 1;
  uint32_t m_address = 0;
  int32_t m_busy = 0;
  uint8_t m_locked = 1;
};
