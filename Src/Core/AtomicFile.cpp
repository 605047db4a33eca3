/*
 * Writes whole files through CWholeFileWriter, whose Open, Write and Commit are called in that
 * order, and converts text to CR LF line ends. ReplaceFileAtomically chains the three calls.
 * CopyFileWhole streams a source file in 64 KiB chunks into the writer after copying its
 * permission bits, and commits only when neither the reads nor the writes failed.
 */
#include "Core/AtomicFile.h"

#include "Core/WholeFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* error)
{
  CWholeFileWriter writer;
  // The calls short-circuit, so a failed Open skips Write and Commit and Error() holds the first
  // failure's reason.
  if (writer.Open(path) && writer.Write(bytes.data(), bytes.size()) && writer.Commit())
    return true;
  if (error)
    *error = writer.Error();
  return false;
}

bool CopyFileWhole(const std::string& from, const std::string& to, std::string* error)
{
  FILE* source = std::fopen(from.c_str(), "rbe");
  struct stat info;
  if (!source || ::fstat(::fileno(source), &info) != 0)
  {
    if (error)
      *error = std::strerror(errno);
    if (source)
      std::fclose(source);
    return false;
  }
  CWholeFileWriter writer;
  bool copied = writer.Open(to);
  if (copied)
    (void)::fchmod(::fileno(writer.Stream()), info.st_mode & 07777);
  char buffer[64 * 1024];
  while (copied)
  {
    const size_t got = std::fread(buffer, 1, sizeof(buffer), source);
    if (got == 0)
      break;
    copied = writer.Write(buffer, got);
  }
  // ferror says only that a read failed, not why, so EIO supplies the message.
  const int readError = std::ferror(source) ? EIO : 0;
  std::fclose(source);
  if (copied && readError != 0)
  {
    if (error)
      *error = std::strerror(readError);
    return false;
  }
  if (copied && writer.Commit())
    return true;
  if (error)
    *error = writer.Error();
  return false;
}

std::string ToCrLfLineEnds(const std::string& text)
{
  std::string result;
  // Leaves room for one added CR per 16 characters before the string must grow; 160 characters
  // reserve 170.
  result.reserve(text.size() + text.size() / 16);
  for (char c : text)
  {
    if (c == '\n')
      result.push_back('\r');
    result.push_back(c);
  }
  return result;
}
