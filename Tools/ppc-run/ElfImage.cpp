/*
 * Reads a whole file and accepts it only as a 32-bit big-endian ELF executable for PowerPC
 * (machine 20), then copies the file bytes of each PT_LOAD segment with its address and memory
 * size. Every offset and size is checked against the file length and the guest memory limit, and
 * the sums are done in 64 bits so 32-bit fields cannot wrap. An error comes back as a message
 * string, and success as an empty one.
 */
#include "ElfImage.h"

#include <fstream>
#include <iterator>

namespace
{
  uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
  {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
  }

  uint16_t Be16(const std::vector<uint8_t>& b, size_t at)
  {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
  }
}

std::string LoadElfImage(const std::string& path, uint32_t memoryLimit, ElfImage& image)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return "cannot open " + path;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 52 bytes is the size of a 32-bit ELF header, so every header field read below lies inside the
  // data.
  if (data.size() < 52 || data[0] != 0x7F || data[1] != 'E' || data[2] != 'L' || data[3] != 'F')
    return path + " is not an ELF file";
  if (data[4] != 1 || data[5] != 2)
    return path + " is not a 32-bit big-endian ELF file";
  if (Be16(data, 16) != 2 || Be16(data, 18) != 20)
    return path + " is not a PowerPC executable";
  image.entry = Be32(data, 24);
  uint32_t phoff = Be32(data, 28);
  uint16_t phentsize = Be16(data, 42);
  uint16_t phnum = Be16(data, 44);
  // Each entry needs at least 32 bytes so reads up to h+23 stay in the table; e.g. phoff 52, three
  // entries of 32 bytes need 148 bytes of file.
  if (phentsize < 32 || uint64_t(phoff) + uint64_t(phnum) * phentsize > data.size())
    return path + " has a truncated program header table";
  for (uint16_t i = 0; i < phnum; i++)
  {
    size_t h = phoff + size_t(i) * phentsize;
    if (Be32(data, h) != 1) // PT_LOAD
      continue;
    uint32_t offset = Be32(data, h + 4);
    uint32_t vaddr = Be32(data, h + 8);
    uint32_t filesz = Be32(data, h + 16);
    uint32_t memsz = Be32(data, h + 20);
    if (filesz > memsz || uint64_t(offset) + filesz > data.size())
      return path + " has a segment beyond the end of the file";
    // A segment must end within the limit: with an 8 MB limit, vaddr 0x7FF000 and memsz 0x1000
    // just fit.
    if (uint64_t(vaddr) + memsz > memoryLimit)
      return path + " has a segment outside the guest memory";
    ElfSegment segment;
    segment.address = vaddr;
    segment.memorySize = memsz;
    segment.bytes.assign(data.begin() + offset, data.begin() + offset + filesz);
    image.segments.push_back(std::move(segment));
  }
  if (image.segments.empty())
    return path + " has no loadable segment";
  if (image.entry >= memoryLimit)
    return path + " starts outside the guest memory";
  return {};
}
