#pragma once
// Zip archives over minizip, on files this library has opened itself.

#include "FileIo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KestrelHostCore
{
  struct ZipEntryInfo
  {
    std::string Name;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    unsigned long Crc = 0;
    int Method = 0;
    unsigned long Flags = 0;
    unsigned long DosDate = 0;
    unsigned long InternalAttributes = 0;
    unsigned long ExternalAttributes = 0;
  };

  class CZipReader
  {
  public:
    explicit CZipReader(const std::string& path);
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;
    ~CZipReader();

    const std::string& Path() const { return m_file.Path(); }
    uint64_t FileLength() const { return m_file.Length(); }
    // Entries are looked up by exact, case-sensitive name.
    bool Has(const std::string& name);
    std::vector<ZipEntryInfo> Entries();

    // Opens an entry for reading its content; one entry at a time.
    ZipEntryInfo Open(const std::string& name);
    // Opens the current position's entry without decompressing, for copying.
    ZipEntryInfo OpenRaw(const std::string& name);
    // 0 at the end of the entry.
    size_t Read(void* buffer, size_t count);
    // Checks the CRC when the whole entry was read.
    void CloseEntry();

    // The whole content of a named entry, read in pieces so that memory follows the
    // bytes actually stored rather than the size the directory claims; empty when the
    // entry does not exist. Longer than limit fails with tooLarge.
    std::vector<uint8_t> ReadAll(const std::string& name, uint64_t limit, const std::string& tooLarge);

  private:
    ZipEntryInfo Locate(const std::string& name);
    ZipEntryInfo CurrentInfo();
    void CheckSupported(const ZipEntryInfo& info);

    CFile m_file;
    void* m_zip = nullptr;
    std::string m_entry;
    bool m_entryOpen = false;
  };

  class CZipWriter
  {
  public:
    explicit CZipWriter(CFile& file);
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;
    ~CZipWriter();

    void BeginEntry(const std::string& name, bool deflate);
    // Raw copy of an entry read with CZipReader::OpenRaw.
    void BeginRawEntry(const ZipEntryInfo& info);
    void Write(const void* data, size_t count);
    void EndEntry();
    void EndRawEntry(const ZipEntryInfo& info);
    void Finish();

  private:
    CFile& m_file;
    void* m_zip = nullptr;
    std::string m_entry;
  };
}
