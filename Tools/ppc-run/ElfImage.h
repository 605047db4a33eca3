#pragma once
// The loadable segments of a static 32-bit big-endian PowerPC ELF executable.

#include <cstdint>
#include <string>
#include <vector>

struct ElfSegment
{
  uint32_t address;
  std::vector<uint8_t> bytes; // file bytes; the rest of the segment up to memorySize is zero
  uint32_t memorySize;
};

struct ElfImage
{
  uint32_t entry = 0;
  std::vector<ElfSegment> segments;
};

// Returns an empty string on success, otherwise the reason the file cannot be run.
std::string LoadElfImage(const std::string& path, uint32_t memoryLimit, ElfImage& image);
