#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A DXT1 DDS file of width x height with the given mip levels, its block data a filler of
// dataBytes bytes: enough for the readers' header and size checks.
inline std::vector<uint8_t> MakeDxt1Dds(uint32_t width, uint32_t height, uint32_t levels, size_t dataBytes)
{
  std::vector<uint8_t> dds(128 + dataBytes, 0x5A);
  std::fill(dds.begin(), dds.begin() + 128, 0);
  std::copy_n("DDS ", 4, dds.begin());
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      dds[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(4, 124);
  put(12, height);
  put(16, width);
  put(28, levels);
  put(76, 32);
  put(80, 4);
  std::copy_n("DXT1", 4, dds.begin() + 84);
  return dds;
}
