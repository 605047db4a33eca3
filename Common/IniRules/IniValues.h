#pragma once
// A value on a settings line, read and written by one rule wherever the file is read or
// written. A line ends at a line feed; the text after its "name =" is taken up to its
// comment (a ';' outside double quotes, which toggle and have no escape), stripped of white
// space, and out of one pair of outer double quotes. A writer puts a value on its line in
// the one form below, so that every reader gives it back as itself.

#include <optional>
#include <string>
#include <string_view>

namespace IniRules
{
  // The white space a line and its parts are stripped of: blank, tab, and the line, vertical
  // tab, form feed and carriage return controls. A carriage return of a CR LF line end is
  // stripped with it.
  bool IsIniSpace(char c);
  std::string_view StripIniSpaces(std::string_view text);

  // Where a line's comment begins: its first ';' outside double quotes, else npos.
  size_t IniCommentStart(std::string_view line);

  struct IniValueRead
  {
    std::string value;
    // Quotes no writer would have written so: a double quote is left in the value and the
    // text is not the form IniValueText gives the value.
    bool extraneousQuotes = false;
  };

  // The value of the text after a line's "=" (up to its comment): stripped and taken out of
  // one pair of outer double quotes.
  IniValueRead ReadIniValue(std::string_view text);

  // The text after a line's "name = " that the reader gives back as the value: the value as
  // it is when the reader takes it so, else between double quotes (blanks at either end, a
  // ';' that would begin a comment, a pair of outer quotes the reader would take off). A
  // value holding a double quote stands between quotes whenever that reads back, so that
  // the reader tells the writers' quotes from a slip of the hand. With quoted, the quoted
  // form when it reads back too, so that a quoted line stays quoted. With beforeComment,
  // only a text that leaves the quotes closed, so that the comment after it stays one: a
  // value with an odd count of '"' has no such text. Nothing when no text gives the value
  // back there.
  std::optional<std::string> IniValueText(const std::string& value, bool quoted = false, bool beforeComment = false);

  // Why no line can give the value back as itself, or the empty text when one can: a line
  // feed ends the line, and double quotes (toggled, with no escape) cannot keep a ';' out of
  // a comment when the plain form cannot stand either.
  std::string IniValueFault(const std::string& value);
}
