#pragma once
// The recording renderers and a bus over a word array, for the Real3D and tile-generator
// tests.

#include <cstdint>
#include <functional>
#include <vector>

#include "CPU/Bus.h"
#include "RecordingRenderers.h"

// 32-bit words at `base`; every other address reads all ones. Writes are recorded.
class CWordBus : public IBus
{
public:
  CWordBus(uint32_t base, size_t words) : base(base), memory(words, 0) {}
  uint32_t Read32(uint32_t address) override
  {
    reads++;
    const uint64_t index = (uint64_t(address) - base) / 4;
    return address >= base && index < memory.size() ? memory[index] : 0xFFFFFFFF;
  }
  void Write32(uint32_t address, uint32_t data) override
  {
    writes.push_back({ address, data });
    if (onWrite)
      onWrite(address, data);
  }

  struct Write
  {
    uint32_t address;
    uint32_t data;
  };
  uint32_t base;
  std::vector<uint32_t> memory;
  std::vector<Write> writes;
  uint64_t reads = 0;
  std::function<void(uint32_t, uint32_t)> onWrite;
};
