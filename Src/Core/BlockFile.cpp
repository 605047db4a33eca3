/*
 * Reads and writes the named-block container through either a FILE stream or an in-memory byte
 * vector; Position, SeekTo, Put and Get hide which one is in use by testing whether m_file is set.
 * After every write, PatchBlockLength seeks back to m_blockStart and rewrites the block's total
 * length, then returns to the end. Write failures are only recorded with the first errno, and
 * surface in CloseFile, which then abandons the stream writer or empties the vector instead of
 * committing. Reading walks blocks by their length words in SeekBlock, and ReadBytes and ReadFlag
 * continue from the data after the found header.
 */
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
  // Three 4-byte words: total block length, name length and comment length.
  constexpr uint32_t kHeaderSize = 12;
}

CNamedBlockFile::~CNamedBlockFile()
{
  CloseFile();
}

int CNamedBlockFile::OpenForWriting(const std::string& path, const std::string& name, const std::string& comment)
{
  // Returns 1 when an open file or buffer is already in use, 0 on success.
  if (IsOpen())
    return 1;
  if (!m_writer.Open(path))
  {
    m_error = m_writer.Error();
    return 1;
  }
  // The stream belongs to m_writer: CloseFile commits or abandons it through the writer and never
  // fcloses it in write mode.
  m_file = m_writer.Stream();
  BeginWriting(name, comment);
  return 0;
}

int CNamedBlockFile::OpenForWriting(std::vector<uint8_t>& bytes, const std::string& name, const std::string& comment)
{
  if (IsOpen())
    return 1;
  // m_file stays null, so the byte helpers write into m_written.
  bytes.clear();
  m_written = &bytes;
  m_position = 0;
  BeginWriting(name, comment);
  return 0;
}

void CNamedBlockFile::BeginWriting(const std::string& name, const std::string& comment)
{
  m_error.clear();
  m_mode = 'w';
  m_writeFailed = false;
  m_writeErrno = 0;
  m_fileSize = 0;
  EmitBlockHeader(name, comment);
}

int CNamedBlockFile::OpenForReading(const std::string& path)
{
  if (IsOpen())
    return 1;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return 1;
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0)
    size = ftell(file);
  // Sizes beyond INT32_MAX are refused because m_fileSize and the block offsets are int32_t.
  if (size < 0 || size > INT32_MAX || fseek(file, 0, SEEK_SET) != 0)
  {
    fclose(file);
    return 1;
  }
  m_file = file;
  m_mode = 'r';
  m_fileSize = static_cast<int32_t>(size);
  m_blockStart = 0;
  m_dataStart = 0;
  return 0;
}

int CNamedBlockFile::OpenForReading(const std::vector<uint8_t>& bytes)
{
  if (IsOpen() || bytes.size() > size_t(INT32_MAX))
    return 1;
  static const uint8_t kNothing = 0;
  // An empty vector's data() may be null; the static byte keeps m_read non-null while reading from
  // memory.
  m_read = bytes.empty() ? &kNothing : bytes.data();
  m_position = 0;
  m_mode = 'r';
  m_fileSize = static_cast<int32_t>(bytes.size());
  m_blockStart = 0;
  m_dataStart = 0;
  return 0;
}

int CNamedBlockFile::CloseFile()
{
  if (!IsOpen())
    return 0;
  int result = 0;
  // Memory writes have nothing to commit; a failed one empties the caller's vector.
  if (m_mode == 'w' && m_written)
  {
    if (m_writeFailed)
    {
      m_written->clear();
      // When no errno was recorded for the failure, EIO supplies the message.
      m_error = strerror(m_writeErrno != 0 ? m_writeErrno : EIO);
      result = 1;
    }
  }
  else if (m_mode == 'w')
  {
    if (m_writeFailed)
    {
      m_writer.Abandon();
      m_error = strerror(m_writeErrno != 0 ? m_writeErrno : EIO);
      result = 1;
    }
    else if (!m_writer.Commit())
    {
      m_error = m_writer.Error();
      result = 1;
    }
  }
  else if (m_file)
  {
    fclose(m_file);
  }
  // Resetting the mode lets the same object be opened again.
  m_file = nullptr;
  m_written = nullptr;
  m_read = nullptr;
  m_mode = 0;
  return result;
}

int64_t CNamedBlockFile::Position() const
{
  if (m_file)
    return ftell(m_file);
  return int64_t(m_position);
}

bool CNamedBlockFile::SeekTo(int64_t offset)
{
  if (m_file)
    return offset >= 0 && offset <= INT64_C(0x7FFFFFFF) && fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0;
  // While writing to memory the limit is the vector's current size; while reading, the size of the
  // input bytes.
  const size_t size = m_written ? m_written->size() : size_t(m_fileSize);
  if (offset < 0 || uint64_t(offset) > size)
    return false;
  m_position = size_t(offset);
  return true;
}

bool CNamedBlockFile::SeekToEnd()
{
  if (m_file)
    return fseek(m_file, 0, SEEK_END) == 0;
  return SeekTo(int64_t(m_written ? m_written->size() : size_t(m_fileSize)));
}

bool CNamedBlockFile::Put(const void* data, size_t count)
{
  if (m_file)
    return fwrite(data, 1, count, m_file) == count;
  // The vector grows only for writes past its end; the length patch after a seek back overwrites
  // in place.
  if (m_position + count > m_written->size())
    m_written->resize(m_position + count);
  memcpy(m_written->data() + m_position, data, count);
  m_position += count;
  return true;
}

size_t CNamedBlockFile::Get(void* buffer, size_t count)
{
  if (m_file)
    return fread(buffer, 1, count, m_file);
  // The position is clamped to the size before subtracting, so the remaining count cannot
  // underflow; with size 10, position 8 and count 4, 2 bytes are copied.
  const size_t got = std::min(count, size_t(m_fileSize) - std::min(m_position, size_t(m_fileSize)));
  if (got != 0)
    memcpy(buffer, m_read + m_position, got);
  m_position += got;
  return got;
}

void CNamedBlockFile::MarkWriteFailed()
{
  // The first failure's reason is the one worth telling; later ones follow from it.
  if (!m_writeFailed)
    m_writeErrno = errno;
  m_writeFailed = true;
}

void CNamedBlockFile::WriteRaw(const void* data, size_t count)
{
  if (count && !Put(data, count))
    MarkWriteFailed();
}

void CNamedBlockFile::WriteWord(uint32_t value)
{
  // Little-endian: 0x12345678 is stored as 78 56 34 12.
  uint8_t bytes[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
  WriteRaw(bytes, 4);
}

bool CNamedBlockFile::ReadWord(uint32_t* value)
{
  uint8_t bytes[4];
  if (Get(bytes, 4) != 4)
    return false;
  *value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return true;
}

void CNamedBlockFile::PatchBlockLength()
{
  // The block's length is the distance from m_blockStart to the current position; a block at 100
  // with the 12-byte header, name "ab" and an empty comment ends at 116, so 16 is written.
  const int64_t position = Position();
  if (position < 0 || position > INT32_MAX)
  {
    if (position > INT32_MAX)
      errno = EFBIG;  // beyond what the format's lengths can say
    MarkWriteFailed();
    return;
  }
  if (!SeekTo(m_blockStart))
  {
    MarkWriteFailed();
    return;
  }
  WriteWord(static_cast<uint32_t>(position - m_blockStart));
  if (!SeekTo(position))
    MarkWriteFailed();
}

void CNamedBlockFile::EmitBlockHeader(const std::string& name, const std::string& comment)
{
  if (!IsOpen())
    return;
  // Each header is appended after everything already written.
  if (!SeekToEnd())
    MarkWriteFailed();
  m_blockStart = static_cast<int32_t>(Position());
  // A zero placeholder that the following patch replaces at once.
  WriteWord(0);
  PatchBlockLength();
  WriteWord(static_cast<uint32_t>(name.size() + 1));
  PatchBlockLength();
  WriteWord(static_cast<uint32_t>(comment.size() + 1));
  PatchBlockLength();
  if (m_mode == 'w')
  {
    WriteRaw(name.c_str(), name.size() + 1);
    PatchBlockLength();
    WriteRaw(comment.c_str(), comment.size() + 1);
    PatchBlockLength();
  }
  // Where the block's own data begins, after both zero-terminated strings.
  m_dataStart = static_cast<int32_t>(Position());
}

void CNamedBlockFile::StartBlock(const std::string& name, const std::string& comment)
{
  if (m_mode != 'w')
    return;
  EmitBlockHeader(name, comment);
}

void CNamedBlockFile::WriteBytes(const void* data, uint32_t count)
{
  if (m_mode != 'w')
    return;
  WriteRaw(data, count);
  PatchBlockLength();
}

void CNamedBlockFile::WriteText(const std::string& text)
{
  if (m_mode != 'w')
    return;
  // The terminator is written too, so empty text takes one byte.
  WriteRaw(text.c_str(), text.size() + 1);
  PatchBlockLength();
}

void CNamedBlockFile::WriteFlag(bool value)
{
  if (m_mode != 'w')
    return;
  uint8_t byte = value ? 1 : 0;
  WriteRaw(&byte, 1);
  PatchBlockLength();
}

int CNamedBlockFile::SeekBlock(const std::string& name)
{
  if (m_mode != 'r')
    return 1;
  if (!SeekTo(0))
    return 1;
  int64_t offset = 0;
  std::string found;
  while (offset < m_fileSize)
  {
    if (!SeekTo(offset))
      return 1;
    uint32_t total = 0, nameLength = 0, commentLength = 0;
    if (!ReadWord(&total) || !ReadWord(&nameLength) || !ReadWord(&commentLength))
      return 1;
    // A zero length ends the walk; a length that points backwards or names and comments
    // longer than the block or the file mark a corrupt file, and the walk ends there
    // instead of reading gigabytes of "name".
    if (total == 0 || total > static_cast<uint32_t>(INT32_MAX))
      return 1;
    // Cannot underflow, since the loop runs only while offset is below m_fileSize.
    uint64_t remaining = static_cast<uint64_t>(m_fileSize) - static_cast<uint64_t>(offset);
    uint64_t headerAndStrings = uint64_t(kHeaderSize) + nameLength + commentLength;
    // With total 16, name length 3 and comment length 1, header and strings take 16 bytes, which
    // fits exactly.
    if (headerAndStrings > total || headerAndStrings > remaining)
    {
      LogDebug("Block file is corrupt at offset %lld: name and comment overrun the block.\n", static_cast<long long>(offset));
      return 1;
    }
    found.assign(nameLength, '\0');
    if (nameLength && Get(found.data(), nameLength) != nameLength)
      return 1;
    // The name is cut at its first zero byte, so bytes after the terminator do not affect the
    // match.
    found.resize(strnlen(found.data(), found.size()));
    if (found == name)
    {
      m_blockStart = static_cast<int32_t>(offset);
      // The comment is skipped unread; data starts after header, name and comment.
      m_dataStart = static_cast<int32_t>(offset + headerAndStrings);
      if (!SeekTo(m_dataStart))
        return 1;
      return 0;
    }
    // total is at least 1 and at most INT32_MAX here, so each step moves forward without
    // overflowing the 64-bit offset.
    offset += total;
  }
  return 1;
}

uint32_t CNamedBlockFile::ReadBytes(void* buffer, uint32_t count)
{
  if (m_mode != 'r')
    return 0;
  // Returns how many bytes were read; it stops only at the end of the data, not at the end of the
  // current block.
  return static_cast<uint32_t>(Get(buffer, count));
}

uint32_t CNamedBlockFile::ReadFlag(bool* out)
{
  if (m_mode != 'r')
    return 0;
  uint8_t byte;
  // Returns 1 after reading a byte and 0 at the end of the data; any nonzero byte reads as true.
  if (Get(&byte, 1) != 1)
    return 0;
  *out = byte != 0;
  return 1;
}
