#include "Core/IniNames.h"

#include "Core/TextUtil.h"

#include <string_view>
#include <utility>

namespace
{
  bool IsBlank(char c)
  {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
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

  // What the reader makes of the text after a line's '=': the text before its comment (a ';'
  // outside double quotes; the name before the '=' holds no quote, so the text starts
  // outside them), stripped, and taken out of a pair of outer quotes.
  std::string ValueReadBack(const std::string& text)
  {
    bool quoted = false;
    size_t end = text.size();
    for (size_t i = 0; i < text.size(); i++)
    {
      if (text[i] == '"')
        quoted = !quoted;
      else if (text[i] == ';' && !quoted)
      {
        end = i;
        break;
      }
    }
    std::string value = Util::StripSpaces(text.substr(0, end));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }

  bool ClosesItsQuotes(const std::string& text)
  {
    size_t quotes = 0;
    for (char c : text)
      quotes += c == '"' ? 1 : 0;
    return quotes % 2 == 0;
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
      size_t start = 0;
      for (size_t end = name.find('/'); start <= name.size(); end = name.find('/', start))
      {
        if (end == std::string::npos)
          end = name.size();
        if (IsBlank(name[start]) || IsBlank(name[end - 1]))
          return end == name.size() && start == 0 ? "it begins or ends with a blank"
                                                  : "a part of it begins or ends with a blank";
        if (start == 0 && end < name.size() && name.compare(0, end, "Global") == 0)
          return "it begins with 'Global/'";
        start = end + 1;
      }
      return {};
    }

    std::optional<std::string> IniValueText(const std::string& value, bool quoted, bool beforeComment)
    {
      if (value.find('\n') != std::string::npos)
        return std::nullopt;
      std::string forms[2] = { value, "\"" + value + "\"" };
      if (quoted)
        std::swap(forms[0], forms[1]);
      for (const std::string& text : forms)
      {
        if (ValueReadBack(text) == value && (!beforeComment || ClosesItsQuotes(text)))
          return text;
      }
      return std::nullopt;
    }

    std::string IniValueFault(const std::string& value)
    {
      if (value.find('\n') != std::string::npos)
        return "its value holds a line break";
      if (!IniValueText(value))
        return "its value holds a ';' that no double quotes keep out of a comment";
      return {};
    }
  }
}
