#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <cerrno>
#include <cstring>

namespace
{
  constexpr uint32_t kHeaderSize = 12;
}

CNamedBlockFile::~CNamedBlockFile()
{
  CloseFile();
}

int CNamedBlockFile::OpenForWriting(const std::string& path, const std::string& name, const std::string& comment)
{
  if (m_file)
    return 1;
  if (!m_writer.Open(path))
  {
    m_error = m_writer.Error();
    return 1;
  }
  m_error.clear();
  m_file = m_writer.Stream();
  m_mode = 'w';
  m_writeFailed = false;
  m_writeErrno = 0;
  m_fileSize = 0;
  EmitBlockHeader(name, comment);
  return 0;
}

int CNamedBlockFile::OpenForReading(const std::string& path)
{
  if (m_file)
    return 1;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return 1;
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0)
    size = ftell(file);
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

int CNamedBlockFile::CloseFile()
{
  if (!m_file)
  {
    m_mode = 0;
    return 0;
  }
  int result = 0;
  if (m_mode == 'w')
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
  else
  {
    fclose(m_file);
  }
  m_file = nullptr;
  m_mode = 0;
  return result;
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
  if (count && fwrite(data, 1, count, m_file) != count)
    MarkWriteFailed();
}

void CNamedBlockFile::WriteWord(uint32_t value)
{
  uint8_t bytes[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
  WriteRaw(bytes, 4);
}

bool CNamedBlockFile::ReadWord(uint32_t* value)
{
  uint8_t bytes[4];
  if (fread(bytes, 1, 4, m_file) != 4)
    return false;
  *value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return true;
}

void CNamedBlockFile::PatchBlockLength()
{
  long position = ftell(m_file);
  if (position < 0 || position > INT32_MAX)
  {
    if (position > INT32_MAX)
      errno = EFBIG;  // beyond what the format's lengths can say
    MarkWriteFailed();
    return;
  }
  if (fseek(m_file, m_blockStart, SEEK_SET) != 0)
  {
    MarkWriteFailed();
    return;
  }
  WriteWord(static_cast<uint32_t>(position - m_blockStart));
  if (fseek(m_file, position, SEEK_SET) != 0)
    MarkWriteFailed();
}

void CNamedBlockFile::EmitBlockHeader(const std::string& name, const std::string& comment)
{
  if (!m_file)
    return;
  if (fseek(m_file, 0, SEEK_END) != 0)
    MarkWriteFailed();
  m_blockStart = static_cast<int32_t>(ftell(m_file));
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
  m_dataStart = static_cast<int32_t>(ftell(m_file));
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
  if (fseek(m_file, 0, SEEK_SET) != 0)
    return 1;
  int64_t offset = 0;
  std::string found;
  while (offset < m_fileSize)
  {
    if (fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
      return 1;
    uint32_t total = 0, nameLength = 0, commentLength = 0;
    if (!ReadWord(&total) || !ReadWord(&nameLength) || !ReadWord(&commentLength))
      return 1;
    // A zero length ends the walk; a length that points backwards or names and comments
    // longer than the block or the file mark a corrupt file, and the walk ends there
    // instead of reading gigabytes of "name".
    if (total == 0 || total > static_cast<uint32_t>(INT32_MAX))
      return 1;
    uint64_t remaining = static_cast<uint64_t>(m_fileSize) - static_cast<uint64_t>(offset);
    uint64_t headerAndStrings = uint64_t(kHeaderSize) + nameLength + commentLength;
    if (headerAndStrings > total || headerAndStrings > remaining)
    {
      LogDebug("Block file is corrupt at offset %lld: name and comment overrun the block.\n", static_cast<long long>(offset));
      return 1;
    }
    found.assign(nameLength, '\0');
    if (nameLength && fread(found.data(), 1, nameLength, m_file) != nameLength)
      return 1;
    found.resize(strnlen(found.data(), found.size()));
    if (found == name)
    {
      m_blockStart = static_cast<int32_t>(offset);
      m_dataStart = static_cast<int32_t>(offset + headerAndStrings);
      if (fseek(m_file, m_dataStart, SEEK_SET) != 0)
        return 1;
      return 0;
    }
    offset += total;
  }
  return 1;
}

uint32_t CNamedBlockFile::ReadBytes(void* buffer, uint32_t count)
{
  if (m_mode != 'r')
    return 0;
  return static_cast<uint32_t>(fread(buffer, 1, count, m_file));
}

uint32_t CNamedBlockFile::ReadFlag(bool* out)
{
  if (m_mode != 'r')
    return 0;
  uint8_t byte;
  if (fread(&byte, 1, 1, m_file) != 1)
    return 0;
  *out = byte != 0;
  return 1;
}
