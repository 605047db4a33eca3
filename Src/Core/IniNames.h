#pragma once
// The names and values a settings file can hold. A section line "[ a, b ]" names sections by
// a list cut at ",", and a line "name = value" names a setting by a path of keys joined by
// "/"; the reader, the line editor and the whole-tree writer refuse alike every name that
// such a line would not give back as itself, so that no save turns a name into another one.
// Every writer puts a value on its line in the one form below, so that no save turns a value
// into another one either.

#include <optional>
#include <string>

namespace Util
{
  namespace Config
  {
    // Why the key (one node's key) cannot stand in a settings file, or the empty text when it
    // can: it must not be empty, begin or end with a blank, or hold any of = ; " [ ] , / or a
    // line break or zero byte.
    std::string IniKeyFault(const std::string& key);

    // The same for a section's name, which is one key other than "Global" (the root).
    std::string IniSectionNameFault(const std::string& name);

    // The same for a setting's name as a line gives it: keys joined by "/", none of them
    // empty, and not beginning with the key "Global" when it has more than one.
    std::string IniSettingNameFault(const std::string& name);

    // The text after a line's "name = " that the reader gives back as the value: the value as
    // it is when the reader takes it so, else between double quotes (blanks at either end, a
    // ';' that would begin a comment, a pair of outer quotes the reader would take off). With
    // quoted, the quoted form when it reads back too, so that a quoted line stays quoted. With
    // beforeComment, only a text that leaves the quotes closed, so that the comment after it
    // stays one: a value with an odd count of '"' has no such text. Nothing when no text gives
    // the value back there.
    std::optional<std::string> IniValueText(const std::string& value, bool quoted = false, bool beforeComment = false);

    // Why no line can give the value back as itself, or the empty text when one can: a line
    // break ends the line, and double quotes (toggled, with no escape) cannot keep a ';' out of
    // a comment on both sides of a quote inside the value.
    std::string IniValueFault(const std::string& value);
  }
}
