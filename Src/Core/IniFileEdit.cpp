#include "Core/IniFileEdit.h"

#include "Core/AtomicFile.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <fstream>
#include <sstream>

namespace
{
  bool IsBlank(char c)
  {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  }

  // Where the comment of a line begins: the first ';' outside double quotes, else npos.
  size_t CommentStart(const std::string& line)
  {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++)
    {
      if (line[i] == '"')
        quoted = !quoted;
      else if (line[i] == ';' && !quoted)
        return i;
    }
    return std::string::npos;
  }

  // What a section line selects: whether the root is among its sections, and whether the
  // root is all it selects.
  struct Selection
  {
    bool root = true;
    bool onlyRoot = true;
  };

  Selection SelectionOf(const std::string& names)
  {
    Selection selection{ false, true };
    std::istringstream stream(names);
    for (const std::string& piece : SplitStreamText(stream, ','))
    {
      const std::string name = Util::StripSpaces(piece);
      if (name.empty() || name == "Global")
        selection.root = true;
      else
        selection.onlyRoot = false;
    }
    // "[ ]" names the root too (its one name is empty).
    if (!selection.root && selection.onlyRoot)
      selection.root = true;
    selection.onlyRoot = selection.onlyRoot && selection.root;
    return selection;
  }

  // One line of the file as the reader sees it.
  struct LineRole
  {
    bool section = false;
    bool setting = false;
    std::string name;     // a setting's name
    Selection selection;  // the sections in force on this line (after it, for a section line)
  };

  std::vector<LineRole> Classify(const std::vector<std::string>& lines)
  {
    std::vector<LineRole> roles(lines.size());
    Selection current;
    for (size_t i = 0; i < lines.size(); i++)
    {
      const std::string& line = lines[i];
      const size_t comment = CommentStart(line);
      const std::string content = Util::StripSpaces(comment == std::string::npos ? line : line.substr(0, comment));
      LineRole& role = roles[i];
      if (content.size() >= 2 && content.front() == '[' && content.back() == ']')
      {
        current = SelectionOf(content.substr(1, content.size() - 2));
        role.section = true;
      }
      else if (!content.empty())
      {
        const size_t equals = content.find('=');
        if (equals != std::string::npos)
        {
          role.name = Util::StripSpaces(content.substr(0, equals));
          role.setting = !role.name.empty();
        }
      }
      role.selection = current;
    }
    return roles;
  }

  // The value as the reader gives it back: quoted when stripping would change it, when it
  // holds a comment character, or when the old value was quoted.
  std::string ValueText(const std::string& value, bool wasQuoted)
  {
    const bool needsQuotes = value.empty() || IsBlank(value.front()) || IsBlank(value.back()) ||
                             value.find(';') != std::string::npos;
    if ((wasQuoted || needsQuotes) && value.find('"') == std::string::npos)
      return "\"" + value + "\"";
    return value;
  }

  // The line with a new value between its '=' and its comment; the spacing around the
  // value and the comment stay.
  std::string ReplaceValue(const std::string& line, const std::string& value)
  {
    const size_t equals = line.find('=');
    const size_t comment = CommentStart(line);
    const size_t end = comment == std::string::npos ? line.size() : comment;
    size_t first = equals + 1;
    while (first < end && IsBlank(line[first]))
      first++;
    size_t last = end;
    while (last > first && IsBlank(line[last - 1]))
      last--;
    const std::string old = line.substr(first, last - first);
    const bool wasQuoted = old.size() >= 2 && old.front() == '"' && old.back() == '"';
    std::string before = line.substr(0, first);
    if (first == equals + 1)
      before += ' ';
    if (comment == std::string::npos)
      return before + ValueText(value, wasQuoted);
    std::string gap = line.substr(last, comment - last);
    if (gap.empty())
      gap = " ";
    return before + ValueText(value, wasQuoted) + gap + line.substr(comment);
  }

  void EditOne(std::vector<std::string>& lines, const Util::Config::IniSetting& setting)
  {
    const std::vector<LineRole> roles = Classify(lines);
    const std::string& name = setting.first;
    size_t lastForRoot = std::string::npos;
    for (size_t i = 0; i < roles.size(); i++)
    {
      if (roles[i].setting && roles[i].selection.root && roles[i].name == name)
        lastForRoot = i;
    }
    const std::string added = name + " = " + ValueText(setting.second, false);
    if (lastForRoot != std::string::npos && roles[lastForRoot].selection.onlyRoot)
    {
      lines[lastForRoot] = ReplaceValue(lines[lastForRoot], setting.second);
      return;
    }
    if (lastForRoot == std::string::npos)
    {
      // After the last setting of the first block that belongs to the root alone, or right
      // under its section line when it has none yet.
      size_t after = std::string::npos;
      for (size_t i = 0; i < roles.size(); i++)
      {
        if (roles[i].section && after != std::string::npos)
          break;
        if (!roles[i].selection.onlyRoot)
          continue;
        if (roles[i].setting || (roles[i].section && after == std::string::npos))
          after = i;
      }
      if (after != std::string::npos)
      {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, added);
        return;
      }
    }
    // The root's last word stands in a shared section (or the root has no block of its own):
    // a block of its own at the end says the new word last.
    const bool rootAtEnd = roles.empty() || roles.back().selection.onlyRoot;
    if (!rootAtEnd)
    {
      if (!lines.empty() && !Util::StripSpaces(lines.back()).empty())
        lines.push_back("");
      lines.push_back("[ Global ]");
      lines.push_back("");
    }
    lines.push_back(added);
  }
}

namespace Util
{
  namespace Config
  {
    std::string EditIniText(const std::string& text, const std::vector<IniSetting>& settings)
    {
      const bool crlf = text.find("\r\n") != std::string::npos;
      const bool endsWithBreak = !text.empty() && text.back() == '\n';
      std::vector<std::string> lines;
      size_t start = 0;
      while (start < text.size())
      {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
          end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
      }
      const size_t originalCount = lines.size();
      for (const IniSetting& setting : settings)
        EditOne(lines, setting);

      const char* const lineEnd = crlf ? "\r\n" : "\n";
      std::string result;
      for (size_t i = 0; i < lines.size(); i++)
      {
        result += lines[i];
        // The last line keeps the file's own ending; added lines always end.
        if (i + 1 < lines.size() || endsWithBreak || lines.size() > originalCount)
          result += lineEnd;
      }
      return result;
    }

    bool EditIniFile(const std::string& path, const std::vector<IniSetting>& settings)
    {
      std::ifstream file(path, std::ios::binary);
      if (!file)
      {
        LogError("Unable to open '%s'. Configuration will not be saved.", path.c_str());
        return false;
      }
      std::ostringstream text;
      text << file.rdbuf();
      file.close();
      std::string reason;
      if (!ReplaceFileAtomically(path, EditIniText(text.str(), settings), &reason))
      {
        LogError("Unable to write to '%s'. Configuration will not be saved.", path.c_str());
        LogDebug("Writing '%s' failed: %s\n", path.c_str(), reason.c_str());
        return false;
      }
      return true;
    }
  }
}
