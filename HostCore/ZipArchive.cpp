/*
 * Wraps minizip's reader and writer around an already-open CFile by giving minizip FILE-based
 * callbacks, so the owner keeps control of opening and closing. CZipReader checks the directory
 * first, then moves minizip's single current-entry cursor with Has, Locate, Open, OpenRaw or
 * Entries. Each of these closes any entry still open. Read and CloseEntry act on the entry that is
 * open. CZipWriter adds entries one at a time, each between a Begin call and its matching End
 * call, and Finish closes the archive. Failures throw through Fail, FailInvalid or
 * FailUnsupported, with minizip and zlib codes turned into words.
 */
#include "ZipArchive.h"

#include "HostError.h"
#include "ZipDirectory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace KestrelHostCore
{
  namespace
  {
    // minizip reaches our already-open FILE through these; the FILE is the opaque value.
    voidpf ZCALLBACK OpenFile(voidpf opaque, const void*, int) { return opaque; }
    // Reads, tells and seeks each call CountZipFileOperation. Writes do not.
    uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void* buffer, uLong size)
    {
      CountZipFileOperation();
      return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
    }
    uLong ZCALLBACK WriteFile(voidpf, voidpf stream, const void* buffer, uLong size)
    {
      return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
    }
    ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream)
    {
      CountZipFileOperation();
      const off_t position = ::ftello(static_cast<FILE*>(stream));
      // A failed ftello, which returns a negative value, becomes the all-ones value of ZPOS64_T.
      return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
    }
    long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
      CountZipFileOperation();
      int whence = SEEK_SET;
      if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
      else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
      // An offset beyond off_t's range fails instead of being cast to a wrong or negative
      // position.
      if (offset > static_cast<ZPOS64_T>(std::numeric_limits<off_t>::max()))
        return -1;
      return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
    }
    // The owner closes the FILE and checks that close itself.
    int ZCALLBACK CloseFile(voidpf, voidpf) { return 0; }
    int ZCALLBACK FileError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE*>(stream)); }

    // opaque carries the FILE, and OpenFile hands it back as the stream. The path given to
    // unzOpen2_64 or zipOpen2_64 is therefore never opened a second time.
    zlib_filefunc64_def FileFunctions(FILE* file)
    {
      zlib_filefunc64_def functions {};
      functions.zopen64_file = OpenFile;
      functions.zread_file = ReadFile;
      functions.zwrite_file = WriteFile;
      functions.ztell64_file = TellFile;
      functions.zseek64_file = SeekFile;
      functions.zclose_file = CloseFile;
      functions.zerror_file = FileError;
      functions.opaque = file;
      return functions;
    }

    // Any code not listed is shown as its number.
    std::string ZipErrorText(int code)
    {
      switch (code)
      {
      case UNZ_ERRNO: return "a file operation failed";
      case UNZ_EOF: return "unexpected end of data";
      case UNZ_PARAMERROR: return "invalid parameter";
      case UNZ_BADZIPFILE: return "damaged zip data";
      case UNZ_INTERNALERROR: return "internal zip error";
      case UNZ_CRCERROR: return "CRC mismatch";
      case Z_DATA_ERROR: return "corrupt compressed data";
      case Z_MEM_ERROR: return "out of memory";
      case Z_BUF_ERROR: return "truncated compressed data";
      default: return "zip error " + std::to_string(code);
      }
    }

    unzFile Unz(void* zip) { return static_cast<unzFile>(zip); }
    zipFile Zip(void* zip) { return static_cast<zipFile>(zip); }
  }

  CZipReader::CZipReader(const std::string& path) : m_file(CFile::OpenRead(path))
  {
    // CheckZipDirectory looks at the open file before minizip reads the directory.
    CheckZipDirectory(m_file);
    zlib_filefunc64_def functions = FileFunctions(m_file.Get());
    m_zip = unzOpen2_64(path.c_str(), &functions);
    if (!m_zip)
      FailInvalid("'" + path + "' is not a zip archive or its directory is damaged.");
  }

  // An entry still open is closed first, with its result ignored. Only C calls run here.
  CZipReader::~CZipReader()
  {
    if (m_entryOpen)
      unzCloseCurrentFile(Unz(m_zip));
    if (m_zip)
      unzClose(Unz(m_zip));
  }

  bool CZipReader::Has(const std::string& name)
  {
    if (m_entryOpen)
      CloseEntry();
    // Locating moves minizip's current entry. The final 1 makes the name match case-sensitive.
    return unzLocateFile(Unz(m_zip), name.c_str(), 1) == UNZ_OK;
  }

  ZipEntryInfo CZipReader::CurrentInfo()
  {
    unz_file_info64 raw {};
    // A name longer than 1023 bytes is cut there. Keeping one byte back leaves the buffer
    // terminated.
    char name[1024] = {};
    const int result = unzGetCurrentFileInfo64(Unz(m_zip), &raw, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK)
      FailInvalid("'" + Path() + "' has a damaged directory entry (" + ZipErrorText(result) + ").");
    ZipEntryInfo info;
    info.Name = name;
    info.CompressedSize = raw.compressed_size;
    info.UncompressedSize = raw.uncompressed_size;
    info.Crc = raw.crc;
    info.Method = static_cast<int>(raw.compression_method);
    info.Flags = raw.flag;
    info.DosDate = raw.dosDate;
    info.InternalAttributes = raw.internal_fa;
    info.ExternalAttributes = raw.external_fa;
    return info;
  }

  // Walks the directory from the first entry. Stopping on anything other than end-of-list means
  // the directory is damaged. Afterwards the cursor is past the last entry, so callers must Locate
  // or Open before reading.
  std::vector<ZipEntryInfo> CZipReader::Entries()
  {
    if (m_entryOpen)
      CloseEntry();
    std::vector<ZipEntryInfo> entries;
    int result = unzGoToFirstFile(Unz(m_zip));
    while (result == UNZ_OK)
    {
      entries.push_back(CurrentInfo());
      result = unzGoToNextFile(Unz(m_zip));
    }
    if (result != UNZ_END_OF_LIST_OF_FILE)
      FailInvalid("'" + Path() + "' has a damaged directory (" + ZipErrorText(result) + ").");
    return entries;
  }

  ZipEntryInfo CZipReader::Locate(const std::string& name)
  {
    if (m_entryOpen)
      CloseEntry();
    if (unzLocateFile(Unz(m_zip), name.c_str(), 1) != UNZ_OK)
      FailInvalid("'" + Path() + "' has no entry '" + name + "'.");
    return CurrentInfo();
  }

  void CZipReader::CheckSupported(const ZipEntryInfo& info)
  {
    // Bit 0 of the flags marks encryption. Only method 0 (stored) and deflated entries pass.
    if (info.Flags & 1u)
      FailUnsupported("The entry '" + info.Name + "' of '" + Path() + "' is encrypted, which this reader does not support.");
    if (info.Method != 0 && info.Method != Z_DEFLATED)
      FailUnsupported("The entry '" + info.Name + "' of '" + Path() + "' uses compression method " + std::to_string(info.Method) +
                      ", which this reader does not support.");
  }

  ZipEntryInfo CZipReader::Open(const std::string& name)
  {
    ZipEntryInfo info = Locate(name);
    CheckSupported(info);
    const int result = unzOpenCurrentFile(Unz(m_zip));
    if (result != UNZ_OK)
      FailInvalid("The entry '" + name + "' of '" + Path() + "' cannot be opened (" + ZipErrorText(result) + ").");
    m_entry = name;
    m_entryOpen = true;
    return info;
  }

  ZipEntryInfo CZipReader::OpenRaw(const std::string& name)
  {
    ZipEntryInfo info = Locate(name);
    int method = 0;
    int level = 0;
    // The final 1 opens the entry raw, so Read yields the stored compressed bytes. That is why no
    // method check is made, unlike in Open.
    const int result = unzOpenCurrentFile2(Unz(m_zip), &method, &level, 1);
    if (result != UNZ_OK)
      FailInvalid("The entry '" + name + "' of '" + Path() + "' cannot be opened (" + ZipErrorText(result) + ").");
    m_entry = name;
    m_entryOpen = true;
    return info;
  }

  size_t CZipReader::Read(void* buffer, size_t count)
  {
    // A single call reads at most 1 GiB (1 << 30), so the count fits unsigned. It may return fewer
    // bytes than asked, and zero at the entry's end.
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(count, 1u << 30));
    const int result = unzReadCurrentFile(Unz(m_zip), buffer, chunk);
    if (result < 0)
      FailInvalid("The entry '" + m_entry + "' of '" + Path() + "' cannot be read (" + ZipErrorText(result) + ").");
    return static_cast<size_t>(result);
  }

  void CZipReader::CloseEntry()
  {
    if (!m_entryOpen)
      return;
    // The flag is cleared before closing, so a close that throws is not repeated by the
    // destructor. A CRC mismatch of an entry read to its end is reported here.
    m_entryOpen = false;
    const int result = unzCloseCurrentFile(Unz(m_zip));
    if (result != UNZ_OK)
      FailInvalid("The entry '" + m_entry + "' of '" + Path() + "' is damaged (" + ZipErrorText(result) + ").");
  }

  // A missing entry gives an empty vector, not a failure. The limit is checked against the
  // directory and again as bytes arrive, so a directory that understates the size still stops at
  // the limit. The final count must match the directory exactly.
  std::vector<uint8_t> CZipReader::ReadAll(const std::string& name, uint64_t limit, const std::string& tooLarge)
  {
    if (!Has(name))
      return {};
    const ZipEntryInfo info = Open(name);
    if (info.UncompressedSize > limit)
      FailInvalid(tooLarge);
    std::vector<uint8_t> bytes;
    // Trust the directory's size only as far as the file could hold it stored.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(info.UncompressedSize, FileLength())));
    uint8_t chunk[64 * 1024];
    for (;;)
    {
      const size_t got = Read(chunk, sizeof(chunk));
      if (got == 0)
        break;
      if (bytes.size() + got > limit)
        FailInvalid(tooLarge);
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseEntry();
    if (bytes.size() != info.UncompressedSize)
      FailInvalid("The entry '" + name + "' of '" + Path() + "' holds " + std::to_string(bytes.size()) + " bytes but its directory says " +
                  std::to_string(info.UncompressedSize) + ".");
    return bytes;
  }

  // The writer borrows file, which must outlive it. APPEND_STATUS_CREATE starts a new archive
  // instead of adding to one.
  CZipWriter::CZipWriter(CFile& file) : m_file(file)
  {
    zlib_filefunc64_def functions = FileFunctions(file.Get());
    m_zip = zipOpen2_64(file.Path().c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!m_zip)
      Fail("Cannot start a zip archive in '" + file.Path() + "'.");
  }

  // An archive that was not finished is closed here with its result ignored. After Finish, m_zip
  // is null and nothing is done.
  CZipWriter::~CZipWriter()
  {
    if (m_zip)
      zipClose(Zip(m_zip), nullptr);
  }

  namespace
  {
    // Entry times are local time, with tm_year stored as a full year. If localtime_r fails, the
    // date stays all zero.
    zip_fileinfo NowFileInfo()
    {
      zip_fileinfo info {};
      const std::time_t now = std::time(nullptr);
      std::tm local {};
      if (::localtime_r(&now, &local))
      {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
      }
      return info;
    }
  }

  void CZipWriter::BeginEntry(const std::string& name, bool deflate)
  {
    // With deflate false the entry is stored, using method 0 and level 0.
    const zip_fileinfo info = NowFileInfo();
    // No zip64 records: every size stays below 2 GiB, and plain readers need none.
    const int result = zipOpenNewFileInZip4_64(Zip(m_zip), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                                               deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                               0, 0, 0, 0);
    if (result != ZIP_OK)
      Fail("Cannot add '" + name + "' to '" + m_file.Path() + "' (" + ZipErrorText(result) + ").");
    m_entry = name;
  }

  void CZipWriter::BeginRawEntry(const ZipEntryInfo& source)
  {
    // The source's date and attributes are reused. The raw argument 1 makes Write take
    // already-compressed bytes, and of the source's flags only bits 0 and 11 are kept.
    zip_fileinfo info {};
    info.dosDate = source.DosDate;
    info.internal_fa = source.InternalAttributes;
    info.external_fa = source.ExternalAttributes;
    const int level = source.Method == Z_DEFLATED ? Z_DEFAULT_COMPRESSION : 0;
    const int result = zipOpenNewFileInZip4_64(Zip(m_zip), source.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, source.Method, level,
                                               1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, source.Flags & 0x801u, 0);
    if (result != ZIP_OK)
      Fail("Cannot add '" + source.Name + "' to '" + m_file.Path() + "' (" + ZipErrorText(result) + ").");
    m_entry = source.Name;
  }

  void CZipWriter::Write(const void* data, size_t count)
  {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0)
    {
      // Data goes in pieces of at most 1 GiB because zipWriteInFileInZip takes an unsigned count.
      // For example, 3 GiB on a 64-bit size_t goes as three calls.
      const unsigned chunk = static_cast<unsigned>(std::min<size_t>(count, 1u << 30));
      const int result = zipWriteInFileInZip(Zip(m_zip), bytes, chunk);
      if (result != ZIP_OK)
        Fail("Cannot write '" + m_entry + "' into '" + m_file.Path() + "' (" + (result == ZIP_ERRNO ? ErrnoText(errno) : ZipErrorText(result)) +
             ").");
      bytes += chunk;
      count -= chunk;
    }
  }

  void CZipWriter::EndEntry()
  {
    const int result = zipCloseFileInZip(Zip(m_zip));
    if (result != ZIP_OK)
      Fail("Cannot finish '" + m_entry + "' in '" + m_file.Path() + "' (" + (result == ZIP_ERRNO ? ErrnoText(errno) : ZipErrorText(result)) + ").");
  }

  void CZipWriter::EndRawEntry(const ZipEntryInfo& info)
  {
    // The uncompressed size and CRC come from the source directory, because a raw entry never
    // passes its decoded bytes through the writer.
    const int result = zipCloseFileInZipRaw64(Zip(m_zip), info.UncompressedSize, info.Crc);
    if (result != ZIP_OK)
      Fail("Cannot finish '" + m_entry + "' in '" + m_file.Path() + "' (" + (result == ZIP_ERRNO ? ErrnoText(errno) : ZipErrorText(result)) + ").");
  }

  void CZipWriter::Finish()
  {
    // m_zip is cleared before zipClose, so the destructor does not close the archive again after a
    // failed Finish.
    void* zip = m_zip;
    m_zip = nullptr;
    const int result = zipClose(Zip(zip), nullptr);
    if (result != ZIP_OK)
      Fail("Cannot finish the zip archive '" + m_file.Path() + "' (" + (result == ZIP_ERRNO ? ErrnoText(errno) : ZipErrorText(result)) + ").");
  }
}
