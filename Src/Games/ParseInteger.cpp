/*
 * Turns text from the definitions into integers. ParseInteger is lenient and falls back to stream
 * extraction; ParseStrictU32 accepts only a whole unsigned 32-bit number.
 */
#include "Games/ParseInteger.h"
#include "Core/TextUtil.h"

#include <sstream>


int64_t ParseInteger(const std::string& text)
{
  size_t digits = 0;
  bool negative = false;
  bool hex = false;
  // At least one character must follow the prefix; "0x" alone goes to the decimal path and gives
  // 0.
  if (text.size() >= 3 && Util::HasHexPrefix(text, 0))
  {
    hex = true;
    digits = 2;
  }
  else if (text.size() >= 4 && (text[0] == '-' || text[0] == '+') && Util::HasHexPrefix(text, 1))
  {
    hex = true;
    negative = text[0] == '-';
    digits = 3;
  }

  if (hex)
  {
    uint64_t accumulator = 0;
    bool valid = true;
    for (size_t i = digits; i < text.size(); i++)
    {
      const int digit = Util::HexDigitValue(text[i]);
      if (digit < 0)
      {
        valid = false;
        break;
      }
      // Each digit shifts in four bits, so the oldest digits fall off the top: 0x1234 builds 0x1,
      // 0x12, 0x123 and then 0x1234.
      accumulator = (accumulator << 4) | static_cast<uint64_t>(digit);
    }
    if (valid)
      return static_cast<int64_t>(negative ? (0 - accumulator) : accumulator);
  }

  // Reached for decimal text and for hex text with a bad digit; in the second case the stream
  // reads the leading 0 and stops, so "0x1G" gives 0.
  std::istringstream stream(text);
  int64_t value = 0;
  stream >> value;
  return value;
}

bool ParseStrictU32(const std::string& text, uint32_t& value)
{
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return false;
  const size_t last = text.find_last_not_of(" \t\r\n");
  std::string digits = text.substr(first, last - first + 1);
  unsigned base = 10;
  // The prefix needs at least one character after it; a sign is refused, since it is not a digit.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
  {
    base = 16;
    digits = digits.substr(2);
  }
  uint64_t result = 0;
  for (char c : digits)
  {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    result = result * base + digit;
    // Tested after every digit, so the accumulator stays below 2^36 and cannot itself overflow.
    if (result > 0xFFFFFFFFu)
      return false;
  }
  value = static_cast<uint32_t>(result);
  return !digits.empty();
}
