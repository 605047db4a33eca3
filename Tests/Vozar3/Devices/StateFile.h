#pragma once
// Save and load one device's blocks through a real block file in a temporary folder.

#include "Core/BlockFile.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

class CStateFile
{
public:
  template <typename Save>
  void Write(Save save)
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForWriting(m_path, "Header", ""));
    save(&file);
    ASSERT_EQ(0, file.CloseFile());
  }

  template <typename Load>
  void Read(Load load)
  {
    CNamedBlockFile file;
    ASSERT_EQ(0, file.OpenForReading(m_path));
    load(&file);
    file.CloseFile();
  }

  void WriteEmpty()
  {
    Write([](CNamedBlockFile*) {});
  }

  std::string Bytes() const { return ReadWholeFile(m_path); }
  void SetBytes(const std::string& bytes) { WriteWholeFile(m_path, bytes); }

  // Offset of a block's data: after its name and its comment.
  size_t DataOffset(const std::string& name, const std::string& comment) const
  {
    std::string key = name + std::string(1, '\0') + comment + std::string(1, '\0');
    size_t at = Bytes().find(key);
    return at == std::string::npos ? at : at + key.size();
  }

  // The length of a block's data (from its header's total length).
  size_t DataSize(const std::string& name, const std::string& comment) const
  {
    std::string bytes = Bytes();
    std::string key = name + std::string(1, '\0') + comment + std::string(1, '\0');
    size_t at = bytes.find(key);
    if (at == std::string::npos || at < 12)
      return 0;
    size_t start = at - 12;
    uint32_t total = uint8_t(bytes[start]) | (uint8_t(bytes[start + 1]) << 8) | (uint8_t(bytes[start + 2]) << 16) |
                     (uint32_t(uint8_t(bytes[start + 3])) << 24);
    return total - 12 - key.size();
  }

  // Cuts the file short inside a block's data, keeping count bytes of it.
  void Truncate(const std::string& name, const std::string& comment, size_t count)
  {
    std::string bytes = Bytes();
    bytes.resize(DataOffset(name, comment) + count);
    SetBytes(bytes);
  }

  void Patch(const std::string& name, const std::string& comment, size_t offset, const std::string& with)
  {
    std::string bytes = Bytes();
    bytes.replace(DataOffset(name, comment) + offset, with.size(), with);
    SetBytes(bytes);
  }

private:
  CTempDir m_dir;
  std::string m_path = m_dir.File("device.st");
};
