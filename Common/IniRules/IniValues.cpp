/*
 * Keeps one rule for a settings value. The reader strips white space and one outer pair of quotes.
 * The writer tries the plain and the quoted form and keeps the first that the reader's rule gives
 * back unchanged. ReadIniValue asks the writer what it would have made of a value that still holds
 * a quote, and IniValueFault turns the writer's refusal into a reason.
 */
#include "IniRules/IniValues.h"

#include <utility>

namespace
{
  bool Wrapped(std::string_view text)
  {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
  }

  std::string_view Unquoted(std::string_view text)
  {
    return Wrapped(text) ? text.substr(1, text.size() - 2) : text;
  }

  // What the reader makes of a text after a line's '=': the text before its comment (the
  // name before the '=' holds no quote, so the text starts outside them), then the value.
  std::string_view ValueReadBack(std::string_view text)
  {
    const size_t comment = IniRules::IniCommentStart(text);
    return Unquoted(IniRules::StripIniSpaces(comment == std::string_view::npos ? text : text.substr(0, comment)));
  }

  // An even count of '"' leaves IniCommentStart's toggle outside quotes at the text's end, so a
  // ';' written after the text still begins a comment.
  bool ClosesItsQuotes(std::string_view text)
  {
    size_t quotes = 0;
    for (char c : text)
      quotes += c == '"' ? 1 : 0;
    return quotes % 2 == 0;
  }
}

namespace IniRules
{
  bool IsIniSpace(char c)
  {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

  std::string_view StripIniSpaces(std::string_view text)
  {
    while (!text.empty() && IsIniSpace(text.front()))
      text.remove_prefix(1);
    while (!text.empty() && IsIniSpace(text.back()))
      text.remove_suffix(1);
    return text;
  }

  size_t IniCommentStart(std::string_view line)
  {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++)
    {
      // Quotes toggle with no escape: in 'a "x;y" ; z' the ';' at index 4 is inside quotes and
      // skipped, and 8 is returned.
      if (line[i] == '"')
        quoted = !quoted;
      else if (line[i] == ';' && !quoted)
        return i;
    }
    return std::string_view::npos;
  }

  IniValueRead ReadIniValue(std::string_view text)
  {
    const std::string_view stripped = StripIniSpaces(text);
    IniValueRead read;
    read.value = std::string(Unquoted(stripped));
    // Only a value still holding a quote is checked. Text "a"b" unquotes to a"b, and the writer
    // gives "a"b" back, so nothing is flagged. Text a"b also reads as a"b, but the writer would
    // give "a"b", so extraneousQuotes is set.
    if (read.value.find('"') != std::string::npos)
    {
      const std::optional<std::string> written = IniValueText(read.value);
      read.extraneousQuotes = !written || *written != stripped;
    }
    return read;
  }

  std::optional<std::string> IniValueText(const std::string& value, bool quoted, bool beforeComment)
  {
    // A line feed ends the line, so no text on one line can carry it.
    if (value.find('\n') != std::string::npos)
      return std::nullopt;
    // The plain form leads unless quotes are asked for or the value holds a quote, in which case
    // the quoted form is tried first.
    std::string forms[2] = { value, "\"" + value + "\"" };
    if (quoted || value.find('"') != std::string::npos)
      std::swap(forms[0], forms[1]);
    for (const std::string& text : forms)
    {
      // A form is kept only when the reader's own rule returns the value: " a" written plain
      // strips to "a", so the quoted form '" a"' is taken.
      if (ValueReadBack(text) == value && (!beforeComment || ClosesItsQuotes(text)))
        return text;
    }
    return std::nullopt;
  }

  std::string IniValueFault(const std::string& value)
  {
    if (value.find('\n') != std::string::npos)
      return "its value holds a line break";
    // The quoted form starts and ends with a quote, so stripping leaves it whole; with no line
    // feed, only a ';' that a quote in the value leaves outside the quotes can make it fail.
    if (!IniValueText(value))
      return "its value holds a ';' that no double quotes keep out of a comment";
    return {};
  }
}
