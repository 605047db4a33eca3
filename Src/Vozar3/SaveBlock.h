#pragma once
// Little-endian packing of a device's save block. A block is built whole in memory and
// written in one go; on load it is read whole and checked before any field reaches the
// device, so that a short or damaged block leaves the device as it was.

#include "Core/BlockFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CSaveBlockWriter
{
public:
  void U8(uint8_t value) { m_bytes.push_back(value); }
  void U16(uint16_t value)
  {
    U8(uint8_t(value));
    U8(uint8_t(value >> 8));
  }
  void U32(uint32_t value)
  {
    U16(uint16_t(value));
    U16(uint16_t(value >> 16));
  }
  void Bytes(const void* data, size_t count)
  {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
  }
  size_t Size() const { return m_bytes.size(); }

  void WriteBlock(CNamedBlockFile* file, const std::string& name, const std::string& comment) const
  {
    file->StartBlock(name, comment);
    file->WriteBytes(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
  }

private:
  std::vector<uint8_t> m_bytes;
};

class CSaveBlockReader
{
public:
  // Seeks the block and reads exactly size bytes of it; false when the block is missing
  // or shorter than that.
  bool Load(CNamedBlockFile* file, const std::string& name, size_t size)
  {
    m_bytes.assign(size, 0);
    m_position = 0;
    if (file->SeekBlock(name) != 0)
      return false;
    return file->ReadBytes(m_bytes.data(), static_cast<uint32_t>(size)) == size;
  }

  uint8_t U8() { return m_position < m_bytes.size() ? m_bytes[m_position++] : 0; }
  uint16_t U16()
  {
    uint16_t low = U8();
    return uint16_t(low | (uint16_t(U8()) << 8));
  }
  uint32_t U32()
  {
    uint32_t low = U16();
    return low | (uint32_t(U16()) << 16);
  }
  void Bytes(void* out, size_t count)
  {
    size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    size_t taken = count < available ? count : available;
    std::memcpy(out, m_bytes.data() + m_position, taken);
    std::memset(static_cast<uint8_t*>(out) + taken, 0, count - taken);
    m_position += taken;
  }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
};
