#pragma once
// The archives opened for one identification or load, with their entries by CRC-32.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ZipIndex
{
  struct Entry
  {
    void* handle = nullptr;  // minizip unzFile of the archive holding the entry
    std::string archive_path;
    std::string name;        // as stored in the archive
    uint64_t size = 0;       // uncompressed
    uint32_t crc32 = 0;
  };

  std::vector<std::string> archive_paths;
  std::vector<void*> handles;
  std::map<uint32_t, Entry> entries;

  // The first entry, in CRC order, whose name lower-cased is the given (lower-cased) name.
  const Entry* FindByName(const std::string& lowerName) const;

  ZipIndex() = default;
  ~ZipIndex();
  ZipIndex(const ZipIndex&) = delete;
  ZipIndex& operator=(const ZipIndex&) = delete;
};
