#pragma once
// Hand-made zip records and zstd frames for the cases the library itself never writes
// (the archives themselves come from Support/ZipFixture.h).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace HostCoreTest
{
  inline std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

  // Sets a field of the central directory record of one entry: the general-purpose
  // flags (offset 8) or the method (offset 10).
  inline bool PatchCentralField(std::vector<uint8_t>& zip, const std::string& name, size_t offset, uint16_t value)
  {
    for (size_t i = 0; i + 46 + name.size() <= zip.size(); ++i)
    {
      if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2)
      {
        const size_t nameLength = zip[i + 28] | (zip[i + 29] << 8);
        if (nameLength == name.size() && std::memcmp(&zip[i + 46], name.data(), nameLength) == 0)
        {
          zip[i + offset] = static_cast<uint8_t>(value);
          zip[i + offset + 1] = static_cast<uint8_t>(value >> 8);
          return true;
        }
      }
    }
    return false;
  }

  // A frame that records contentSize in its header but holds payload raw bytes.
  inline std::vector<uint8_t> LyingFrame(uint32_t contentSize, const std::vector<uint8_t>& payload)
  {
    std::vector<uint8_t> frame = {0x28, 0xB5, 0x2F, 0xFD};
    // Frame header descriptor: 4-byte content size, single segment, no checksum.
    frame.push_back(0xA0);
    for (int i = 0; i < 4; ++i)
      frame.push_back(static_cast<uint8_t>(contentSize >> (8 * i)));
    const uint32_t header = 1u | (0u << 1) | (static_cast<uint32_t>(payload.size()) << 3);
    for (int i = 0; i < 3; ++i)
      frame.push_back(static_cast<uint8_t>(header >> (8 * i)));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  }
}
