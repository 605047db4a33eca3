#include "FixedText.h"

#include <cstring>

namespace KestrelHostCore::FixedText
{
  size_t CutLength(std::string_view text, size_t limit)
  {
    if (text.size() <= limit)
      return text.size();
    size_t length = limit;
    // Back off over continuation bytes so that the first byte left out starts a
    // character; a character has at most three of them, so text that is not UTF-8
    // is cut at the byte count.
    for (int step = 0; step < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++step)
      --length;
    if ((static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      return limit;
    return length;
  }

  void Write(char* buffer, int64_t size, std::string_view text)
  {
    if (buffer == nullptr || size <= 0)
      return;
    std::memset(buffer, 0, static_cast<size_t>(size));
    const size_t length = CutLength(text, static_cast<size_t>(size - 1));
    if (length > 0)
      std::memcpy(buffer, text.data(), length);
  }

  std::string Read(const char* buffer, int64_t size)
  {
    if (buffer == nullptr || size <= 0)
      return std::string();
    const void* nul = std::memchr(buffer, 0, static_cast<size_t>(size));
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : static_cast<size_t>(size);
    return std::string(buffer, length);
  }
}
