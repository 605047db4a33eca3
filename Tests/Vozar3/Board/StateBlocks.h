#pragma once
// The test's own reading of a save-state file: its blocks, each with its name, comment,
// data and the whole block as written, header included.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct StateBlock
{
  std::string name;
  std::string comment;
  std::string data;
  std::string bytes;
};

inline uint32_t Le32(const std::string& bytes, size_t offset)
{
  uint32_t value = 0;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Each block: total length, name size, comment size (the sizes count the terminating
// NUL), name, comment, data. Reading stops at the first block that does not fit.
inline std::vector<StateBlock> ReadBlocks(const std::string& bytes)
{
  std::vector<StateBlock> blocks;
  size_t offset = 0;
  while (offset + 12 <= bytes.size())
  {
    const uint64_t total = Le32(bytes, offset);
    const uint64_t nameSize = Le32(bytes, offset + 4);
    const uint64_t commentSize = Le32(bytes, offset + 8);
    if (total < 12 + nameSize + commentSize || offset + total > bytes.size())
      break;
    const char* name = bytes.data() + offset + 12;
    const char* comment = name + nameSize;
    StateBlock block;
    block.name = std::string(name, strnlen(name, nameSize));
    block.comment = std::string(comment, strnlen(comment, commentSize));
    block.data = bytes.substr(offset + 12 + nameSize + commentSize, total - 12 - nameSize - commentSize);
    block.bytes = bytes.substr(offset, total);
    blocks.push_back(std::move(block));
    offset += total;
  }
  return blocks;
}
