/*
 * Implements the shared text helpers. ParseInt and ParseUInt try ParseHex first and fall back to a
 * decimal stream read. SplitCommaList feeds SplitStreamText. FormatText measures its text with one
 * vsnprintf pass and writes it with a second.
 */
#include "Core/TextUtil.h"

#include "IniRules/IniValues.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdint>

namespace
{

  // The hexadecimal form: true with the 32-bit result when the text is a prefix, an optional
  // sign and nothing but hex digits after it.
  bool ParseHex(const std::string& text, uint32_t* result)
  {
    size_t start;
    bool negative = false;
    // At least one character must follow the prefix, so "0x" alone goes to the decimal reading,
    // which gives 0.
    if (text.size() >= 3 && Util::HasHexPrefix(text, 0))
      start = 2;
    else if (text.size() >= 4 && (text[0] == '-' || text[0] == '+') && Util::HasHexPrefix(text, 1))
    {
      start = 3;
      negative = text[0] == '-';
    }
    else
      return false;
    // A negative sign wraps modulo 2^32: "-0x1" gives 0xFFFFFFFF, which ParseInt turns into -1.
    uint32_t accumulator = 0;
    for (size_t i = start; i < text.size(); i++)
    {
      int digit = Util::HexDigitValue(text[i]);
      if (digit < 0)
        return false;
      // Earlier digits shift out past 32 bits: 0x123456789 gives 0x23456789.
      accumulator = (accumulator << 4) | uint32_t(digit);
    }
    *result = negative ? 0u - accumulator : accumulator;
    return true;
  }

  template <typename T>
  T ReadDecimal(const std::string& text)
  {
    std::istringstream stream(text);
    // Starting at 0 keeps "abc" at 0. Leading spaces are skipped and the read stops at the first
    // non-digit, so "12ab" gives 12.
    T value = 0;
    stream >> value;
    return value;
  }
}

namespace Util
{
  int CaseFoldCompare(const char* a, const char* b)
  {
    for (;; a++, b++)
    {
      int ca = std::tolower(static_cast<unsigned char>(*a));
      int cb = std::tolower(static_cast<unsigned char>(*b));
      // Stopping when ca is 0 also covers b ending first, since ca then differs from cb. For
      // example, "abc" against "ABD" gives 'c' - 'd' = -1.
      if (ca != cb || ca == 0)
        return ca - cb;
    }
  }

  std::string LowerCaseCopy(const std::string& text)
  {
    std::string copy(text);
    for (char& c : copy)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return copy;
  }

  std::string StripSpaces(const std::string& text)
  {
    // The settings file's own white space, which the host-core library strips alike.
    return std::string(IniRules::StripIniSpaces(text));
  }

  int ParseInt(const std::string& text)
  {
    uint32_t hex;
    // A hex value above INT_MAX wraps negative: "0xFFFFFFFF" gives -1.
    if (ParseHex(text, &hex))
      return static_cast<int>(hex);
    return ReadDecimal<int>(text);
  }

  unsigned ParseUInt(const std::string& text)
  {
    uint32_t hex;
    if (ParseHex(text, &hex))
      return hex;
    return ReadDecimal<unsigned>(text);
  }

  TextBuilder& TextBuilder::operator<<(const char* text)
  {
    // The cast reaches the base stream's operator, and the builder itself is returned so that a
    // chain stays a TextBuilder.
    static_cast<std::ostringstream&>(*this) << text;
    return *this;
  }

  TextBuilder& TextBuilder::operator<<(const std::string& text)
  {
    static_cast<std::ostringstream&>(*this) << text;
    return *this;
  }

  TextBuilder& TextBuilder::operator<<(unsigned value)
  {
    static_cast<std::ostringstream&>(*this) << value;
    return *this;
  }

  TextBuilder& TextBuilder::operator<<(int value)
  {
    static_cast<std::ostringstream&>(*this) << value;
    return *this;
  }
}

std::vector<std::string> SplitStreamText(std::istream& stream, char delimiter)
{
  // Starting with one empty piece lets every delimiter open the next piece: "a,,b," gives four
  // pieces.
  std::vector<std::string> pieces(1);
  std::istreambuf_iterator<char> it(stream), end;
  for (; it != end; ++it)
  {
    char c = *it;
    if (c == '\0')
      break;
    if (c == delimiter)
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  return pieces;
}

std::vector<std::string> SplitCommaList(const std::string& text)
{
  std::istringstream stream(text);
  return SplitStreamText(stream, ',');
}

int Util::HexDigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool Util::HasHexPrefix(const std::string& text, size_t at)
{
  return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

std::string Util::FormatText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The call with no buffer only measures. It uses a copy because args is walked again below.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length, which marks a format error, gives an empty text.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}
