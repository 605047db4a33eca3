/*
 * Implements the ROM image operations: copying an image into board memory and writing its patches
 * big-endian, permuting bytes within each stride group, and looking up a region's image in a ROM
 * set.
 */
#include "Games/ROMSet.h"
#include "Core/Logger.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
  // Patch values land most significant byte first, as the guest is big-endian.
  void WriteBigEndian(uint8_t* destination, uint64_t value, uint32_t bytes)
  {
    // Example: value 0x1234 with bytes 2 writes 0x12 and then 0x34; value bits above the width are
    // dropped.
    for (uint32_t i = 0; i < bytes; i++)
      destination[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

void ROM::CopyTo(uint8_t* destination, size_t destinationSize, bool applyPatches) const
{
  // An empty image or destination copies nothing and applies no patch.
  if (!data || size == 0 || destination == nullptr || destinationSize == 0)
    return;
  std::memcpy(destination, data.get(), std::min(size, destinationSize));
  if (!applyPatches)
    return;
  for (const ROMPatch& patch : patches)
  {
    const size_t bytes = patch.bits / 8;
    // Written as offset > size - bytes so that offset + bytes cannot wrap; bytes > destinationSize
    // is tested first so the subtraction cannot wrap either.
    if (bytes > destinationSize || patch.offset > destinationSize - bytes)
    {
      LogError("Ignored ROM patch to offset 0x%x in region 0x%x bytes long.", patch.offset,
        static_cast<unsigned>(destinationSize));
      continue;
    }
    // Widths other than 8, 16, 32 and 64 bits pass the bounds test but write nothing.
    switch (patch.bits)
    {
    case 8:
    case 16:
    case 32:
    case 64:
      WriteBigEndian(destination + patch.offset, patch.value, patch.bits / 8);
      break;
    default:
      break;
    }
  }
}

bool ROM::ApplyByteLayout(const std::string& layout, uint32_t stride, const std::string& regionName)
{
  if (layout.empty())
    return false;
  // Each check before the permutation returns the logged error and leaves the image untouched. An
  // empty layout means no permutation and is not an error.
  if (layout.size() != stride)
    return LogError("Byte layout of '%s' region does not match the stride length (%d bytes but should be %d bytes).",
      regionName.c_str(), static_cast<int>(layout.size()), static_cast<int>(stride));
  constexpr uint32_t kMaxStride = 8;
  if (stride > kMaxStride)
    return LogError("Region '%s' has stride larger than 8 (%d), which is currently unsupported.", regionName.c_str(),
      static_cast<int>(stride));

  std::array<uint32_t, kMaxStride> order{};
  for (uint32_t i = 0; i < stride; i++)
  {
    const char c = layout[i];
    if (c < '0' || c > '9')
      return LogError("Byte layout of '%s' region contains non-numeric characters. Use single-digit byte indices only.",
        regionName.c_str());
    // Position i of the group takes the source byte whose index is the i-th character.
    order[i] = static_cast<uint32_t>(c - '0');
  }
  std::array<uint32_t, kMaxStride> sorted = order;
  std::sort(sorted.begin(), sorted.begin() + stride);
  // Sorting and comparing against 0..stride-1 proves the layout is a permutation: for stride 2,
  // "10" passes while "00" and "12" fail.
  for (uint32_t i = 0; i < stride; i++)
  {
    if (sorted[i] != i)
      return LogError("Byte layout of '%s' region must specify all byte offsets exactly once.", regionName.c_str());
  }

  if (!data)
    return false;
  uint8_t* image = data.get();
  std::array<uint8_t, kMaxStride> group{};
  // Example: layout "10" with stride 2 swaps each byte pair. With size 5, the pairs at 0 and 2 are
  // swapped and the last byte stays, since fewer than stride bytes remain.
  for (size_t start = 0; start < size && size - start >= stride; start += stride)
  {
    // The group is copied out first, because permuting in place would overwrite bytes that a later
    // position still reads.
    std::memcpy(group.data(), image + start, stride);
    for (uint32_t k = 0; k < stride; k++)
      image[start + k] = group[order[k]];
  }
  return false;
}

ROM ROMSet::Get(const std::string& region) const
{
  auto it = rom_by_region.find(region);
  if (it == rom_by_region.end())
    return ROM();
  return it->second;
}
