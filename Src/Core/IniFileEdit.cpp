#include "Core/IniFileEdit.h"

#include "Core/IniFile.h"
#include "Core/IniFileLock.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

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

  // The sections a section line selects, as the reader names them: "Global" is the root
  // (the empty name too), others are taken stripped.
  using Selection = std::vector<std::string>;

  Selection SelectionOf(const std::string& names)
  {
    Selection selection;
    std::istringstream stream(names);
    for (const std::string& piece : SplitStreamText(stream, ','))
    {
      std::string name = Util::StripSpaces(piece);
      if (name.empty())
        name = "Global";
      if (std::find(selection.begin(), selection.end(), name) == selection.end())
        selection.push_back(std::move(name));
    }
    return selection;
  }

  bool Selects(const Selection& selection, const std::string& section)
  {
    return std::find(selection.begin(), selection.end(), section) != selection.end();
  }

  bool SelectsOnly(const Selection& selection, const std::string& section)
  {
    return selection.size() == 1 && selection.front() == section;
  }

  // One line of the file as the reader sees it.
  struct LineRole
  {
    bool section = false;
    bool setting = false;
    std::string name;     // a setting's name
    std::string value;    // a setting's value as the reader stores it
    Selection selection;  // the sections in force on this line (after it, for a section line)
  };

  std::vector<LineRole> Classify(const std::vector<std::string>& lines)
  {
    std::vector<LineRole> roles(lines.size());
    Selection current{ "Global" };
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
          // The reader takes a name as a path, which ends at a NUL byte: the line of a
          // damaged name counts for the setting the reader stores it under.
          role.name = role.name.substr(0, role.name.find('\0'));
          role.value = Util::StripSpaces(content.substr(equals + 1));
          if (role.value.size() >= 2 && role.value.front() == '"' && role.value.back() == '"')
            role.value = role.value.substr(1, role.value.size() - 2);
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
    const bool needsQuotes = (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) ||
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

  std::string SectionLine(const std::string& section)
  {
    return "[ " + section + " ]";
  }

  // True when it changed the lines (the roles are then out of date).
  bool EditOne(std::vector<std::string>& lines, const std::vector<LineRole>& roles, const Util::Config::IniSetting& setting)
  {
    const std::string& section = setting.section;
    const std::string& name = setting.name;
    size_t last = std::string::npos;
    for (size_t i = 0; i < roles.size(); i++)
    {
      if (roles[i].setting && Selects(roles[i].selection, section) && roles[i].name == name)
        last = i;
    }
    if (last != std::string::npos && roles[last].value == setting.value)
      return false;
    const std::string added = name + " = " + ValueText(setting.value, false);
    if (last != std::string::npos && SelectsOnly(roles[last].selection, section))
    {
      lines[last] = ReplaceValue(lines[last], setting.value);
      return true;
    }
    if (last == std::string::npos)
    {
      // After the last setting of the first block that belongs to the section alone, or
      // right under its section line when it has none yet.
      size_t after = std::string::npos;
      for (size_t i = 0; i < roles.size(); i++)
      {
        if (roles[i].section && after != std::string::npos)
          break;
        if (!SelectsOnly(roles[i].selection, section))
          continue;
        if (roles[i].setting || (roles[i].section && after == std::string::npos))
          after = i;
      }
      if (after != std::string::npos)
      {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, added);
        return true;
      }
    }
    // The section's last word stands in a shared block, or it has no block of its own: a
    // block of its own at the end says the new word last.
    const bool sectionAtEnd = roles.empty() ? section == "Global" : SelectsOnly(roles.back().selection, section);
    if (!sectionAtEnd)
    {
      if (!lines.empty() && !Util::StripSpaces(lines.back()).empty())
        lines.push_back("");
      lines.push_back(SectionLine(section));
      lines.push_back("");
    }
    lines.push_back(added);
    return true;
  }

  bool StartsWith(const std::string& text, const std::string& prefix)
  {
    return text.compare(0, prefix.size(), prefix) == 0;
  }

  bool EndsWith(const std::string& text, const std::string& suffix)
  {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  // A header the program wrote (";;", the title line, its reason and time lines, ";;") gets
  // the new reason and time, and the title of this program. A file without one (written by
  // hand) gets the short form of it above its first line, so that it says who wrote it last
  // and when; none of its own lines changes.
  void UpdateHeader(std::vector<std::string>& lines, const std::string& headerLines)
  {
    if (headerLines.empty())
      return;
    std::vector<std::string> stamp;
    std::istringstream stream(headerLines);
    for (std::string line; std::getline(stream, line);)
      stamp.push_back(line);
    size_t end = 2;
    bool stamped = lines.size() >= 3 && lines[0] == ";;" && StartsWith(lines[1], ";; ") &&
                   EndsWith(lines[1], " Configuration File");
    if (stamped)
    {
      while (end < lines.size() && lines[end] != ";;" && StartsWith(lines[end], ";; "))
        end++;
      stamped = end < lines.size() && lines[end] == ";;";
    }
    if (stamped)
    {
      lines[1] = IniTitleLine();
      lines.erase(lines.begin() + 2, lines.begin() + static_cast<std::ptrdiff_t>(end));
      lines.insert(lines.begin() + 2, stamp.begin(), stamp.end());
      return;
    }
    stamp.insert(stamp.begin(), { ";;", IniTitleLine() });
    stamp.insert(stamp.end(), { ";;", "" });
    lines.insert(lines.begin(), stamp.begin(), stamp.end());
  }

  // The whole file into text; the system's error number, 0 when it was read.
  int ReadWholeText(const std::string& path, std::string& text)
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    char buffer[64 * 1024];
    int code = 0;
    for (;;)
    {
      const ssize_t got = read(fd, buffer, sizeof(buffer));
      if (got > 0)
        text.append(buffer, static_cast<size_t>(got));
      else if (got == 0)
        break;
      else if (errno != EINTR)
      {
        code = errno;
        break;
      }
    }
    close(fd);
    return code;
  }

  // Read and written while the caller holds the file's lock, so that the file read is the
  // one replaced.
  Util::Config::IniSaveResult EditLockedIniFile(const std::string& path,
                                                const std::vector<Util::Config::IniSetting>& settings,
                                                const std::string& headerLines)
  {
    std::string text;
    if (const int code = ReadWholeText(path, text); code != 0)
    {
      Util::Config::IniSaveResult result;
      result.file = Util::Config::IniRealFile(path);
      result.reason = std::strerror(code);
      LogError("Unable to open '%s': %s. Configuration will not be saved.", result.file.c_str(),
               result.reason.c_str());
      return result;
    }
    return Util::Config::WriteIniText(path, Util::Config::EditIniText(text, settings, headerLines));
  }
}

namespace Util
{
  namespace Config
  {
    std::string EditIniText(const std::string& file, const std::vector<IniSetting>& settings,
                            const std::string& headerLines)
    {
      // A byte-order mark stays the first thing in the file, ahead of any header; the lines
      // are edited as the reader sees them, without it.
      const bool marked = file.compare(0, kIniByteOrderMark.size(), kIniByteOrderMark) == 0;
      const std::string text = marked ? file.substr(kIniByteOrderMark.size()) : file;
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
      // Most settings of a whole tree already stand in the file as they are: the lines are
      // looked at again only after a change.
      std::vector<LineRole> roles = Classify(lines);
      for (const IniSetting& setting : settings)
      {
        if (EditOne(lines, roles, setting))
          roles = Classify(lines);
      }
      const size_t editedCount = lines.size();
      UpdateHeader(lines, headerLines);

      const char* const lineEnd = crlf ? "\r\n" : "\n";
      std::string result = marked ? std::string(kIniByteOrderMark) : std::string();
      for (size_t i = 0; i < lines.size(); i++)
      {
        result += lines[i];
        // The last line keeps the file's own ending; added lines always end.
        if (i + 1 < lines.size() || endsWithBreak || editedCount > originalCount)
          result += lineEnd;
      }
      return result;
    }

    IniSaveResult EditIniFile(const std::string& path, const std::vector<IniSetting>& settings,
                              const std::string& headerLines, const IniLockWait& wait)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      return EditLockedIniFile(path, settings, headerLines);
    }

    std::vector<IniSetting> IniSettingsOf(const Node& root)
    {
      std::vector<IniSetting> settings;
      auto add = [&settings](const std::string& section, const Node& node) {
        for (const Node& child : node)
        {
          if (child.IsLeaf() && child.HasValue())
            settings.emplace_back(section, child.Key(), child.GetValue()->ConvertTo<std::string>());
        }
      };
      add("Global", root);
      for (const Node& child : root)
      {
        if (child.HasChildren())
          add(child.Key(), child);
      }
      return settings;
    }

    IniSaveResult SaveIniChanges(const std::string& path, const Node& root, const std::string& reason,
                                 const IniLockWait& wait)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      std::error_code error;
      if (!std::filesystem::exists(path, error))
        return WriteIniText(path, ComposeIniText(root, ComposeIniHeader(reason)));
      return EditLockedIniFile(path, IniSettingsOf(root), ComposeIniHeaderLines(reason));
    }

    IniSaveResult ReplaceIniFile(const std::string& path, const Node& root, const std::string& reason,
                                 const IniLockWait& wait)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      return WriteIniText(path, ComposeIniText(root, ComposeIniHeader(reason)));
    }
  }
}
