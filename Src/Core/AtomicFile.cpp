#include "Core/AtomicFile.h"

#include "Core/WholeFileWriter.h"

#include <string>

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* error)
{
  CWholeFileWriter writer;
  if (writer.Open(path) && writer.Write(bytes.data(), bytes.size()) && writer.Commit())
    return true;
  if (error)
    *error = writer.Error();
  return false;
}

std::string ToCrLfLineEnds(const std::string& text)
{
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (char c : text)
  {
    if (c == '\n')
      result.push_back('\r');
    result.push_back(c);
  }
  return result;
}
