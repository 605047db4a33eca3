#include "Games/ParseInteger.h"
#include "Core/TextUtil.h"

#include <sstream>


int64_t ParseInteger(const std::string& text)
{
  size_t digits = 0;
  bool negative = false;
  bool hex = false;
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
      accumulator = (accumulator << 4) | static_cast<uint64_t>(digit);
    }
    if (valid)
      return static_cast<int64_t>(negative ? (0 - accumulator) : accumulator);
  }

  std::istringstream stream(text);
  int64_t value = 0;
  stream >> value;
  return value;
}
