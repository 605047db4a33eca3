#pragma once
// A state file that holds a single block: what a loader meets when its own block is
// missing (another name) or cut short (too few bytes).

#include "Core/BlockFile.h"

#include <cstdint>
#include <string>

inline bool WriteSingleBlockState(const std::string& path, const std::string& block, const std::string& bytes)
{
  CNamedBlockFile file;
  if (file.OpenForWriting(path, "Test", "test") != 0)
    return false;
  file.StartBlock(block, "test");
  file.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return file.CloseFile() == 0;
}
