#pragma once
// One mark per word of culling RAM (both banks), so that the scene walk can tell in
// constant time whether a chain has come back to a node it already holds.

#include "Render/Scene/SceneFormat.h"

#include <cstdint>
#include <vector>

namespace Vulkan3D
{
  class CSceneMarks
  {
  public:
    static constexpr uint32_t kNoIndex = ~0u;

    CSceneMarks() : m_bits((kCullingRamLowWords + kCullingRamHighWords + 63) / 64, 0) {}

    // The mark slot of a scene address, or kNoIndex for an address outside culling RAM.
    static uint32_t IndexOf(uint32_t address)
    {
      const uint32_t a = address & 0xFFFFFF;
      if (a >= 0x800000 && a < 0x800000 + kCullingRamHighWords)
        return kCullingRamLowWords + (a - 0x800000);
      if (a < kCullingRamLowWords)
        return a;
      return kNoIndex;
    }

    // Marks the address; false when it was marked already (or lies outside culling RAM).
    bool Mark(uint32_t address)
    {
      const uint32_t i = IndexOf(address);
      if (i == kNoIndex)
        return false;
      uint64_t& word = m_bits[i / 64];
      const uint64_t bit = uint64_t(1) << (i % 64);
      if (word & bit)
        return false;
      word |= bit;
      return true;
    }

    void Unmark(uint32_t address)
    {
      const uint32_t i = IndexOf(address);
      if (i != kNoIndex)
        m_bits[i / 64] &= ~(uint64_t(1) << (i % 64));
    }

  private:
    std::vector<uint64_t> m_bits;
  };
}
