#pragma once
// Zip archives written at test time with minizip's zip API, and made-up ROM images to
// put in them.

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ZipMember
{
  std::string name;
  std::vector<uint8_t> data;
  // When either is set the member is stored as is, and the directory claims these
  // instead of the data's own CRC and size.
  std::optional<uint32_t> claimedCrc = std::nullopt;
  std::optional<uint64_t> claimedSize = std::nullopt;
  // Kept as is rather than deflated (a member with a claimed CRC or size always is).
  bool stored = false;
};

inline ZipMember StoredMember(std::string name, std::vector<uint8_t> data)
{
  ZipMember member{ std::move(name), std::move(data) };
  member.stored = true;
  return member;
}

inline uint32_t Crc32Of(const std::vector<uint8_t>& data)
{
  return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

inline std::string Hex32(uint32_t value)
{
  char text[16];
  snprintf(text, sizeof(text), "0x%08X", value);
  return text;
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
    const bool raw = member.claimedCrc || member.claimedSize;
    const bool stored = raw || member.stored;
    ok = ok && zipOpenNewFileInZip2_64(zf, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                 stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, member.data.empty() ? static_cast<const void*>("") : static_cast<const void*>(member.data.data()),
                 static_cast<unsigned>(member.data.size())) == ZIP_OK;
    if (raw)
      ok = ok && zipCloseFileInZipRaw64(zf, member.claimedSize.value_or(member.data.size()),
                   member.claimedCrc.value_or(Crc32Of(member.data))) == ZIP_OK;
    else
      ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}
