#pragma once
// The names and values a settings file can hold. A section line "[ a, b ]" names sections by
// a list cut at ",", and a line "name = value" names a setting by a path of keys joined by
// "/"; the reader, the line editor and the whole-tree writer refuse alike every name that
// such a line would not give back as itself, so that no save turns a name into another one.
// Every writer puts a value on its line in the one form below, so that no save turns a value
// into another one either.

#include "IniRules/IniValues.h"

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

    // Every writer puts a value on its line in the one form of the rule both the program and
    // the host-core library follow.
    using IniRules::IniValueFault;
    using IniRules::IniValueText;
  }
}
