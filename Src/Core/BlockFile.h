#pragma once
// The named-block container of save states and NVRAM files: blocks follow one another,
// each a little-endian header (total length, name length, comment length), the
// zero-terminated name and comment, then the writer's data.

#include "Core/WholeFileWriter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CNamedBlockFile
{
public:
  CNamedBlockFile() = default;
  ~CNamedBlockFile();
  CNamedBlockFile(const CNamedBlockFile&) = delete;
  CNamedBlockFile& operator=(const CNamedBlockFile&) = delete;

  // Writing goes to a temporary file of this writer's own beside the target, which
  // replaces the target only when CloseFile finds that every byte reached the disk.
  int OpenForWriting(const std::string& path, const std::string& name, const std::string& comment);
  int OpenForReading(const std::string& path);
  // The same in memory, for states that are handed on as bytes and need no file: written
  // into bytes (replacing what they held; emptied again when the write fails), or read from
  // bytes, which must outlive the reading.
  int OpenForWriting(std::vector<uint8_t>& bytes, const std::string& name, const std::string& comment);
  int OpenForReading(const std::vector<uint8_t>& bytes);
  // 0 when the file was closed cleanly (for a written file: completely written and in
  // place); 1 after an error, which leaves an older file at the path untouched and no
  // temporary file behind.
  int CloseFile();
  // Why the last OpenForWriting or CloseFile failed, in the system's words; the caller
  // reports it with the file it was writing.
  const std::string& Error() const { return m_error; }

  void StartBlock(const std::string& name, const std::string& comment);
  void WriteBytes(const void* data, uint32_t count);
  void WriteText(const std::string& text);
  void WriteFlag(bool value);

  int SeekBlock(const std::string& name);
  uint32_t ReadBytes(void* buffer, uint32_t count);
  uint32_t ReadFlag(bool* out);

  int Mode() const { return m_mode; }

private:
  bool IsOpen() const { return m_mode != 0; }
  void BeginWriting(const std::string& name, const std::string& comment);
  // The stream's or the bytes' own position, writes, reads and seeks.
  int64_t Position() const;
  bool SeekTo(int64_t offset);
  bool SeekToEnd();
  bool Put(const void* data, size_t count);
  size_t Get(void* buffer, size_t count);
  void EmitBlockHeader(const std::string& name, const std::string& comment);
  void PatchBlockLength();
  void WriteRaw(const void* data, size_t count);
  void MarkWriteFailed();
  void WriteWord(uint32_t value);
  bool ReadWord(uint32_t* value);

  FILE* m_file = nullptr;
  std::vector<uint8_t>* m_written = nullptr;  // the bytes written into, in memory
  const uint8_t* m_read = nullptr;             // the bytes read from, in memory
  size_t m_position = 0;                       // in memory
  int m_mode = 0;
  int32_t m_fileSize = 0;
  int32_t m_blockStart = 0;
  int32_t m_dataStart = 0;
  bool m_writeFailed = false;
  int m_writeErrno = 0;  // the first write failure's reason
  std::string m_error;
  CWholeFileWriter m_writer;
};
