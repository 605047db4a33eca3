#pragma once
// A flat 64 KB Z80 machine for the core's tests: RAM, ports that answer a fixed pattern,
// and logs of what the processor wrote.

#include "CPU/Bus.h"

#include <cstdint>
#include <utility>
#include <vector>

inline uint8_t Z80TestPortValue(uint8_t port)
{
  return uint8_t(port * 37u + 0x5Bu);
}

class CZ80TestBus : public IBus
{
public:
  uint8_t mem[65536] = {};
  std::vector<uint16_t> writes;
  std::vector<std::pair<uint8_t, uint8_t>> portWrites;
  std::vector<uint8_t> portReads;
  bool logWrites = true;

  uint8_t Read8(uint32_t address) override { return mem[address & 0xFFFF]; }
  void Write8(uint32_t address, uint8_t value) override
  {
    mem[address & 0xFFFF] = value;
    if (logWrites)
      writes.push_back(uint16_t(address));
  }
  uint8_t IORead8(uint32_t port) override
  {
    portReads.push_back(uint8_t(port));
    return Z80TestPortValue(uint8_t(port));
  }
  void IOWrite8(uint32_t port, uint8_t value) override { portWrites.emplace_back(uint8_t(port), value); }

  void Load(uint16_t address, std::initializer_list<uint8_t> bytes)
  {
    for (uint8_t b : bytes)
      mem[address++] = b;
  }
};
