/*
 * Checks names against what a settings line gives back unchanged: each check returns the first
 * reason it finds as text, or empty text when the name may stand. Keys and section names share one
 * character check, while a setting name allows '/' and then checks each part between the slashes.
 */
#include "Core/IniNames.h"

#include <string_view>

namespace
{
  bool IsBlank(char c)
  {
    return IniRules::IsIniSpace(c);
  }

  // '=' ends a name, ';' begins a comment, '"' hides one, brackets make a line a section
  // line, ',' separates sections and '/' descends into a path.
  std::string CharacterFault(const std::string& text, std::string_view forbidden)
  {
    for (char c : text)
    {
      if (c == '\0')
        return "it holds a zero byte";
      if (c == '\n')
        return "it holds a line break";
      if (forbidden.find(c) != std::string_view::npos)
        return std::string("it holds '") + c + "'";
    }
    return {};
  }
}

namespace Util
{
  namespace Config
  {
    std::string IniKeyFault(const std::string& key)
    {
      if (key.empty())
        return "it is empty";
      if (std::string fault = CharacterFault(key, "=;\"[],/"); !fault.empty())
        return fault;
      if (IsBlank(key.front()) || IsBlank(key.back()))
        return "it begins or ends with a blank";
      return {};
    }

    std::string IniSectionNameFault(const std::string& name)
    {
      if (name == "Global")
        return "it is the global section's name";
      return IniKeyFault(name);
    }

    std::string IniSettingNameFault(const std::string& name)
    {
      if (name.empty())
        return "it is empty";
      if (std::string fault = CharacterFault(name, "=;\"[],"); !fault.empty())
        return fault;
      if (name.front() == '/' || name.back() == '/')
        return "it begins or ends with '/'";
      if (name.find("//") != std::string::npos)
        return "it has an empty part between two '/'";
      // The checks above leave every part between slashes non-empty, so name[start] and name[end -
      // 1] lie within it; for "a/b" the parts are [0,1) and [2,3), and start reaching 4 ends the
      // loop.
      size_t start = 0;
      for (size_t end = name.find('/'); start <= name.size(); end = name.find('/', start))
      {
        if (end == std::string::npos)
          end = name.size();
        if (IsBlank(name[start]) || IsBlank(name[end - 1]))
          return end == name.size() && start == 0 ? "it begins or ends with a blank"
                                                  : "a part of it begins or ends with a blank";
        // Only a first part of exactly "Global" that has more parts after it is refused; a lone
        // "Global" passes.
        if (start == 0 && end < name.size() && name.compare(0, end, "Global") == 0)
          return "it begins with 'Global/'";
        start = end + 1;
      }
      return {};
    }
  }
}
