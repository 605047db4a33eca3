#include "Games/GameLoader.h"
#include "Games/TextJoin.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <new>
#include <vector>

namespace
{
  // Directory names come through a buffer of this size; longer ones cannot be found.
  constexpr uLong kNameBufferSize = 256;
  // minizip compares names case-insensitively in this mode.
  constexpr int kCaseInsensitive = 2;

  const ZipIndex::Entry* FindByName(const std::string& lowerName, const ZipIndex& index)
  {
    for (const auto& [crc, entry] : index.entries)
    {
      if (Util::LowerCaseCopy(entry.name) == lowerName)
        return &entry;
    }
    return nullptr;
  }

  // This minizip refuses an archive that holds nothing but its end record, which is
  // still a well-formed zip without entries.
  bool IsEmptyZipArchive(const std::string& path)
  {
    constexpr size_t kEndRecordSize = 22;
    constexpr size_t kMaxCommentSize = 0xFFFF;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
      return false;
    std::vector<unsigned char> bytes(kEndRecordSize + kMaxCommentSize + 1);
    const size_t length = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    if (length < kEndRecordSize || length > kEndRecordSize + kMaxCommentSize)
      return false;
    const unsigned char* record = bytes.data();
    auto read16 = [&](size_t at) { return static_cast<size_t>(record[at] | (record[at + 1] << 8)); };
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    for (size_t field = 4; field < 20; field += 2)
    {
      if (read16(field) != 0)
        return false;  // another disk, some entries, or a directory somewhere
    }
    return signature && kEndRecordSize + read16(20) == length;
  }

  const ZipIndex::Entry* FindEntry(const GameLoader::File& file, const ZipIndex& index)
  {
    if (file.has_crc32)
    {
      auto it = index.entries.find(file.crc32);
      return it == index.entries.end() ? nullptr : &it->second;
    }
    return FindByName(file.filename, index);
  }
}

ZipIndex::~ZipIndex()
{
  for (void* handle : handles)
    unzClose(static_cast<unzFile>(handle));
}

bool GameLoader::OpenZip(ZipIndex& index, const std::string& zipPath) const
{
  unzFile zf = unzOpen64(zipPath.c_str());
  if (zf == nullptr && IsEmptyZipArchive(zipPath))
  {
    index.archive_paths.push_back(zipPath);
    LogInfo("Opened %s.", zipPath.c_str());
    return false;
  }
  if (zf == nullptr)
    return LogError("Could not open '%s'.", zipPath.c_str());
  index.archive_paths.push_back(zipPath);
  index.handles.push_back(zf);

  // An archive without entries has a directory that cannot be stepped into at all.
  unz_global_info64 global{};
  int status = unzGetGlobalInfo64(zf, &global);
  if (status == UNZ_OK)
    status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zf);
  while (status == UNZ_OK)
  {
    unz_file_info64 info{};
    char name[kNameBufferSize];
    if (unzGetCurrentFileInfo64(zf, &info, name, kNameBufferSize, nullptr, 0, nullptr, 0) == UNZ_OK)
    {
      if (info.size_filename >= kNameBufferSize)
      {
        name[kNameBufferSize - 1] = '\0';
        LogDebug("Skipping entry '%s...' of '%s': its name is too long.\n", name, zipPath.c_str());
      }
      else
      {
        name[info.size_filename] = '\0';
        ZipIndex::Entry& entry = index.entries[static_cast<uint32_t>(info.crc)];
        entry.handle = zf;
        entry.archive_path = zipPath;
        entry.name = name;
        entry.size = info.uncompressed_size;
        entry.crc32 = static_cast<uint32_t>(info.crc);
      }
    }
    status = unzGoToNextFile(zf);
  }

  if (status == UNZ_END_OF_LIST_OF_FILE)
  {
    LogInfo("Opened %s.", zipPath.c_str());
    return false;
  }
  return LogError("Unable to read the contents of '%s' (code 0x%x).", zipPath.c_str(), static_cast<unsigned>(status));
}

std::string GameLoader::ArchiveList(const ZipIndex& index) const
{
  if (index.archive_paths.size() == 1)
    return index.archive_paths.front();
  std::ostringstream stream;
  stream << "', '";
  return JoinVectorToStream(stream, index.archive_paths).str();
}

const ZipIndex::Entry* GameLoader::FindZipEntry(const File& file, const ZipIndex& index) const
{
  const ZipIndex::Entry* entry = FindEntry(file, index);
  if (entry != nullptr)
    return entry;
  const std::string archives = ArchiveList(index);
  if (file.has_crc32)
    LogError("'%s' with CRC32 0x%08x not found in '%s'.", file.filename.c_str(), file.crc32, archives.c_str());
  else
    LogError("'%s' not found in '%s'.", file.filename.c_str(), archives.c_str());
  return nullptr;
}

bool GameLoader::ReadZipFile(std::shared_ptr<uint8_t[]>& buffer, size_t& length, const File& file,
  const ZipIndex& index) const
{
  const ZipIndex::Entry* entry = FindZipEntry(file, index);
  if (entry == nullptr)
    return true;
  const char* name = entry->name.c_str();
  const char* archive = entry->archive_path.c_str();
  unzFile zf = static_cast<unzFile>(entry->handle);

  if (unzLocateFile(zf, name, kCaseInsensitive) != UNZ_OK)
    return LogError("Unable to locate '%s' in '%s'. Is zip file corrupt?", name, archive);

  // The size comes from the archive's own directory: never trust it beyond what a
  // board region can hold.
  if (entry->size > kMaxROMRegionBytes)
    return LogError("'%s' in '%s' is too large (%llu bytes; at most %llu bytes fit a ROM region).", name, archive,
      static_cast<unsigned long long>(entry->size), static_cast<unsigned long long>(kMaxROMRegionBytes));

  if (unzOpenCurrentFile(zf) != UNZ_OK)
    return LogError("Unable to read '%s' from '%s'. Is zip file corrupt?", name, archive);

  const size_t size = static_cast<size_t>(entry->size);
  std::shared_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!data)
  {
    unzCloseCurrentFile(zf);
    return LogError("Insufficient memory to read '%s' from '%s' (needs %zu bytes).", name, archive, size);
  }

  size_t total = 0;
  while (total < size)
  {
    const int got = unzReadCurrentFile(zf, data.get() + total, static_cast<unsigned>(size - total));
    if (got <= 0)
      break;
    total += static_cast<size_t>(got);
  }
  if (total < size)
  {
    unzCloseCurrentFile(zf);
    return LogError("Unable to read '%s' from '%s'. Is zip file corrupt?", name, archive);
  }

  if (unzCloseCurrentFile(zf) == UNZ_CRCERROR)
    LogError("CRC error reading '%s' from '%s'. File may be corrupt.", name, archive);
  buffer = std::move(data);
  length = size;
  return false;
}

bool GameLoader::IsFileInZip(const File& file, const ZipIndex& index)
{
  return FindEntry(file, index) != nullptr;
}
