#pragma once
// The Sega 315-5881 security device's data path: a keyed 16-bit stream cipher driven by
// the word address, block headers, and a bit-level line decompressor. A key of 0 means
// the game has no such device.

#include "Vozar3/Devices/CryptoTables.h"

#include <array>
#include <cstdint>
#include <functional>

class CNamedBlockFile;

class CSecurityDecrypter
{
public:
  // Returns the 16-bit input word at a word address (the board's security RAM).
  using ReadCallback = std::function<uint16_t(uint32_t wordAddress)>;

  static constexpr unsigned kLineBytes = 512;

  CSecurityDecrypter();

  void SetUp(uint32_t key, ReadCallback read);
  // The cipher and decompression tables; the device's own set unless replaced.
  void SetTables(const SCryptoTables* tables);
  void Reset();

  void SetAddressHigh(uint16_t value);
  void SetAddressLow(uint16_t value);
  void SetSubkey(uint16_t value);
  uint16_t ReadData();

  uint16_t DecryptWord(uint32_t key, uint16_t subkey, uint16_t counter, uint16_t input) const;

  uint32_t Key() const { return m_key; }
  uint32_t WordAddress() const { return m_address; }
  uint32_t Header() const { return m_header; }
  uint32_t LineLength() const { return m_lineLength; }

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

private:
  using RoundKeys = std::array<uint32_t, 4>;

  static uint16_t Permute(uint16_t value, const std::array<uint8_t, 16>& perm);
  static void ToggleTarget(RoundKeys& first, RoundKeys& second, bool secondNetwork, int32_t target);
  uint16_t Feistel(uint16_t value, const RoundKeys& keys, unsigned firstSBox) const;
  uint16_t NextWord();
  void StartBlock();
  unsigned ReadBit();
  void DecompressLine();
  bool Compressed() const { return (m_header & 0x20000) != 0; }
  uint8_t* CurrentLine() { return m_lines[m_current].data(); }
  uint8_t* PreviousLine() { return m_lines[m_current ^ 1].data(); }

  const SCryptoTables* m_tables;
  ReadCallback m_read;
  uint32_t m_key = 0;
  std::array<uint8_t, 2> m_pair = {};
  std::array<std::array<uint8_t, kLineBytes>, 2> m_lines = {};
  unsigned m_current = 0;
  uint32_t m_address = 0;
  uint16_t m_subkey = 0;
  uint16_t m_previous = 0;
  uint32_t m_header = 0;
  bool m_started = false;
  uint32_t m_pairPos = 0;
  uint32_t m_linePos = 0;
  uint32_t m_lineLength = 0;
  uint32_t m_bitIndex = 7;
  uint32_t m_bitsTaken = 15;
  std::array<uint8_t, 2> m_word = {};
  uint32_t m_blockLength = 0;
  uint32_t m_blockPos = 0;
  uint32_t m_lineCount = 0;
  uint32_t m_lastLine = 0;
};
