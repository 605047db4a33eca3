#pragma once
// Zip archives of made-up ROM images, written at test time with minizip's zip API.

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ZipMember
{
  std::string name;
  std::vector<uint8_t> data;
};

inline uint32_t Crc32Of(const std::vector<uint8_t>& data)
{
  return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// Bytes that differ from one image to the next, so that every image has its own CRC.
inline std::vector<uint8_t> MakeImage(size_t size, uint8_t seed)
{
  std::vector<uint8_t> data(size);
  uint32_t state = 0x9E3779B9u * (seed + 1u);
  for (size_t i = 0; i < size; i++)
  {
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<uint8_t>(state >> 24);
  }
  return data;
}

inline bool WriteZip(const std::string& path, const std::vector<ZipMember>& members)
{
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zf == nullptr)
    return false;
  bool ok = true;
  for (const ZipMember& member : members)
  {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zf, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                 Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, member.data.empty() ? "" : member.data.data(),
                 static_cast<unsigned>(member.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}
