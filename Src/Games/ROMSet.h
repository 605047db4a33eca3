#pragma once
// Loaded ROM region images, the byte-layout permutation applied to them and their
// copy into board memory with the patches Games.xml gives.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ROMPatch
{
  uint32_t offset = 0;
  uint64_t value = 0;
  uint32_t bits = 0;
};

struct ROM
{
  std::shared_ptr<uint8_t[]> data;
  std::vector<ROMPatch> patches;
  size_t size = 0;

  // Copies min(size, destinationSize) bytes to the destination's start; patches are
  // bounded by the destination, not by the image.
  void CopyTo(uint8_t* destination, size_t destinationSize, bool applyPatches) const;

  // Permutes every whole stride-sized group of the image; true on failure (logged),
  // in which case the image is untouched.
  bool ApplyByteLayout(const std::string& layout, uint32_t stride, const std::string& regionName);
};

struct ROMSet
{
  std::map<std::string, ROM> rom_by_region;

  // A copy sharing the image; an empty ROM when the region is absent.
  ROM Get(const std::string& region) const;
};

void ByteSwap16(uint8_t* buffer, size_t size);
void ByteSwap32(uint8_t* buffer, size_t size);
