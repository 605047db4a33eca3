#pragma once
// Small text helpers shared by the settings tree, the settings-file reader and the logger.
// They work on bytes with the C library's ASCII character classes; no character set is assumed.

#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace Util
{
  // Compares two zero-terminated texts without regard to letter case. The walk ends at the
  // first pair that differs or at the end of a; the result is the lower-cased character of a
  // minus that of b.
  int CaseFoldCompare(const char* a, const char* b);

  std::string LowerCaseCopy(const std::string& text);

  // Without leading and trailing white space (space, \t, \n, \v, \f, \r).
  std::string StripSpaces(const std::string& text);

  // "0x"/"0X" after an optional sign reads the rest as hexadecimal (only the last eight digits
  // count); anything else is read as a decimal number, 0 when no digit can be read.
  // The value of one hexadecimal digit (either case), or -1 for any other character.
  int HexDigitValue(char c);
  // True when text has "0x" or "0X" at the given position.
  bool HasHexPrefix(const std::string& text, size_t at);

  // printf into a string as long as the text needs.
  std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

  int ParseInt(const std::string& text);
  unsigned ParseUInt(const std::string& text);

  // A message builder: appends return the builder so that a message is one chained expression.
  class TextBuilder : public std::ostringstream
  {
  public:
    TextBuilder& operator<<(const char* text);
    TextBuilder& operator<<(const std::string& text);
    TextBuilder& operator<<(unsigned value);
    // Without it a negative int would be taken as unsigned.
    TextBuilder& operator<<(int value);
    std::string Text() const { return str(); }
    operator std::string() const { return str(); }
  };
}

// The stream's text cut at every delimiter. Empty pieces count, including a last one after a
// trailing delimiter; an empty text gives one empty piece. The walk ends at the first zero byte.
std::vector<std::string> SplitStreamText(std::istream& stream, char delimiter);

// The text cut at every ',' with the rules of SplitStreamText.
std::vector<std::string> SplitCommaList(const std::string& text);
