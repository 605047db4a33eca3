/*
 * Reads ROM files out of zip archives through minizip. OpenZip adds each archive's entries to a
 * ZipIndex keyed by CRC32 and keeps the open handle both in the index and in each entry. The
 * destructor closes those handles, so entries are usable only while their index lives.
 * FindZipEntry and ReadZipFile look a file up by CRC32, or by name when it has none, and log why
 * it is missing; ReadZipFile then decompresses it whole. When minizip refuses an archive,
 * WhyZipCannotOpen inspects the raw bytes to give a reason.
 */
#include "Games/GameLoader.h"
#include "Games/TextJoin.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace
{
  // Directory names come through a buffer of this size; longer ones cannot be found.
  constexpr uLong kNameBufferSize = 256;
  // minizip compares names case-insensitively in this mode.
  constexpr int kCaseInsensitive = 2;

  // Why minizip would not open an archive, in the user's terms: minizip itself only says no.
  std::string WhyZipCannotOpen(const std::string& path)
  {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
      return error ? error.message() : std::string("the file does not exist");
    if (std::filesystem::is_directory(path, error))
      return "it is a folder, not a zip archive";
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
      return std::strerror(errno);
    std::vector<unsigned char> head(4);
    const size_t headLength = fread(head.data(), 1, head.size(), file);
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    constexpr long kEndRecordSize = 22;
    // The tail covers the 22-byte end record plus the longest comment it may carry, since the end
    // record must lie within it.
    constexpr long kSearched = kEndRecordSize + 0xFFFF;
    const long tailStart = length > kSearched ? length - kSearched : 0;
    std::vector<unsigned char> tail(static_cast<size_t>(length > 0 ? length - tailStart : 0));
    fseek(file, tailStart, SEEK_SET);
    const size_t tailLength = fread(tail.data(), 1, tail.size(), file);
    fclose(file);
    // Tested after closing, so the file is closed on this path too; a failing ftell also lands
    // here.
    if (length <= 0)
      return "the file is empty";

    const bool localHeader = headLength == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
    long endRecord = -1;
    // The search runs backwards, so the end record nearest the end of the file is taken; a tail
    // shorter than 22 bytes finds none.
    for (long at = static_cast<long>(tailLength) - kEndRecordSize; at >= 0; --at)
    {
      const unsigned char* p = tail.data() + at;
      if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6)
      {
        endRecord = at;
        break;
      }
    }
    if (endRecord < 0)
    {
      if (localHeader)
        return "the zip directory at the end of the file is missing, so the file is cut short (an interrupted "
               "download or copy?)";
      // Any non-printable byte among the first four rules out text; an empty head is not called
      // text.
      bool text = headLength > 0;
      for (size_t i = 0; i < headLength; ++i)
        text = text && ((head[i] >= 0x20 && head[i] < 0x7F) || head[i] == '\t' || head[i] == '\n' || head[i] == '\r');
      return text ? "it is a text file, not a zip archive (a zip begins with \"PK\")"
                  : "it is not a zip archive (a zip begins with \"PK\")";
    }
    const unsigned char* record = tail.data() + endRecord;
    auto read32 = [&](size_t at) {
      return static_cast<uint64_t>(record[at]) | (static_cast<uint64_t>(record[at + 1]) << 8) |
             (static_cast<uint64_t>(record[at + 2]) << 16) | (static_cast<uint64_t>(record[at + 3]) << 24);
    };
    // Offset 16 holds the directory's start and offset 12 its size. For example, a directory at
    // 0x1000 of 0x200 bytes ends at 0x1200, which must not lie past the end record.
    const uint64_t directoryEnd = read32(16) + read32(12);
    // tailStart + endRecord is the end record's position in the file.
    if (directoryEnd > static_cast<uint64_t>(tailStart + endRecord))
      return "its zip directory points past the end of the file, so the file is cut short or damaged";
    return "its zip directory is damaged";
  }

  const char* ZipStatusText(int status)
  {
    switch (status)
    {
    case UNZ_ERRNO:
      return "the file could not be read";
    case UNZ_BADZIPFILE:
      return "the zip directory is damaged or cut short";
    case UNZ_INTERNALERROR:
      return "the zip reader failed";
    case UNZ_CRCERROR:
      return "a checksum does not match";
    default:
      return "the zip directory could not be read";
    }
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
    // One byte more than the largest possible end record is read, so a longer file shows up by its
    // length.
    std::vector<unsigned char> bytes(kEndRecordSize + kMaxCommentSize + 1);
    const size_t length = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    if (length < kEndRecordSize || length > kEndRecordSize + kMaxCommentSize)
      return false;
    const unsigned char* record = bytes.data();
    auto read16 = [&](size_t at) { return static_cast<size_t>(record[at] | (record[at + 1] << 8)); };
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    // Offsets 4 to 19 hold the disk numbers, entry counts, directory size and directory offset,
    // and all must be zero.
    for (size_t field = 4; field < 20; field += 2)
    {
      if (read16(field) != 0)
        return false;  // another disk, some entries, or a directory somewhere
    }
    // The comment length at offset 20 must account for every remaining byte: 22 bytes with no
    // comment, or 22 + n bytes with an n-byte comment.
    return signature && kEndRecordSize + read16(20) == length;
  }

  // A file with a CRC32 is found only by checksum, whatever its name. This lookup logs nothing.
  const ZipIndex::Entry* FindEntry(const GameLoader::File& file, const ZipIndex& index)
  {
    if (file.has_crc32)
    {
      auto it = index.entries.find(file.crc32);
      return it == index.entries.end() ? nullptr : &it->second;
    }
    return index.FindByName(file.filename);
  }
}

// A linear scan comparing each entry's lower-cased name with the argument as given, so an argument
// with capitals never matches; the first match in CRC order is returned.
const ZipIndex::Entry* ZipIndex::FindByName(const std::string& lowerName) const
{
  for (const auto& [crc, entry] : entries)
  {
    if (Util::LowerCaseCopy(entry.name) == lowerName)
      return &entry;
  }
  return nullptr;
}

ZipIndex::~ZipIndex()
{
  for (void* handle : handles)
    unzClose(static_cast<unzFile>(handle));
}

bool GameLoader::OpenZip(ZipIndex& index, const std::string& zipPath) const
{
  unzFile zf = unzOpen64(zipPath.c_str());
  // The empty-archive test is made only after minizip refuses; such an archive is recorded without
  // a handle and adds no entries.
  if (zf == nullptr && IsEmptyZipArchive(zipPath))
  {
    index.archive_paths.push_back(zipPath);
    LogInfo("Opened %s.", zipPath.c_str());
    return false;
  }
  if (zf == nullptr)
    return LogError("Could not open '%s': %s.", zipPath.c_str(), WhyZipCannotOpen(zipPath).c_str());
  // The handle is kept even if reading the directory fails below, so the destructor still closes
  // it.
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
    // An entry whose details cannot be read is skipped without a message, and the walk goes on.
    if (unzGetCurrentFileInfo64(zf, &info, name, kNameBufferSize, nullptr, 0, nullptr, 0) == UNZ_OK)
    {
      // A name that did not fit the buffer arrives truncated, so the entry is skipped; the
      // terminator is only for the log.
      if (info.size_filename >= kNameBufferSize)
      {
        name[kNameBufferSize - 1] = '\0';
        LogDebug("Skipping entry '%s...' of '%s': its name is too long.\n", name, zipPath.c_str());
      }
      else
      {
        name[info.size_filename] = '\0';
        // Keyed by CRC32, so a later entry with the same checksum, from this archive or a later
        // one, replaces the earlier entry.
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

  // Only reaching the end of the list counts as success. Any other status fails, and the entries
  // read so far stay in the index.
  if (status == UNZ_END_OF_LIST_OF_FILE)
  {
    LogInfo("Opened %s.", zipPath.c_str());
    return false;
  }
  return LogError("Unable to read the contents of '%s' (code 0x%x: %s).", zipPath.c_str(), static_cast<unsigned>(status),
    ZipStatusText(status));
}

// With several archives, the separator combines with the quotes around '%s' in the messages to
// give 'a.zip', 'b.zip'.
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
  // A file of the right name but another CRC is most likely a bad or different dump: both
  // checksums say which.
  const ZipIndex::Entry* named = file.has_crc32 ? index.FindByName(file.filename) : nullptr;
  // The name lookup is made only for a file with a CRC32, since for other files the lookup above
  // was already by name.
  if (named != nullptr)
    LogError("'%s' in '%s' has CRC32 0x%08x, but 0x%08x is expected.", named->name.c_str(),
      named->archive_path.c_str(), named->crc32, file.crc32);
  else if (file.has_crc32)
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

  // The index supplies only the handle; minizip must be positioned on the entry by its stored name
  // before the entry can be opened.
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
  // At least one byte is allocated, so a zero-length entry still yields a buffer and length 0.
  std::shared_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!data)
  {
    unzCloseCurrentFile(zf);
    return LogError("Insufficient memory to read '%s' from '%s' (needs %zu bytes).", name, archive, size);
  }

  size_t total = 0;
  // minizip may return fewer bytes than asked for, so reading repeats until the size is reached; 0
  // or a negative result stops it.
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

  // A CRC error found at close is only logged; the data is still returned.
  if (unzCloseCurrentFile(zf) == UNZ_CRCERROR)
    LogError("CRC error reading '%s' from '%s'. File may be corrupt.", name, archive);
  buffer = std::move(data);
  length = size;
  return false;
}

// The same lookup as FindZipEntry but without messages, for probing which files an archive holds.
bool GameLoader::IsFileInZip(const File& file, const ZipIndex& index)
{
  return FindEntry(file, index) != nullptr;
}
