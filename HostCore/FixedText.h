#pragma once
// NUL-terminated UTF-8 text in a fixed-size byte field of a record or an error buffer.

#include <cstdint>
#include <string>
#include <string_view>

namespace KestrelHostCore::FixedText
{
  // Clears all size bytes, then copies as much of the text as fits before a NUL.
  // A cut never splits a UTF-8 sequence, so the reader never sees a broken tail.
  void Write(char* buffer, int64_t size, std::string_view text);

  // The bytes up to the first NUL, or all size bytes when there is none.
  std::string Read(const char* buffer, int64_t size);

  // How many leading bytes of text fit into limit bytes without splitting a character.
  size_t CutLength(std::string_view text, size_t limit);
}
