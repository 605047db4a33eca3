#include "Core/IniFileEdit.h"

#include "Core/IniFile.h"
#include "Core/IniFileLock.h"
#include "Core/IniNames.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace
{
  bool IsBlank(char c)
  {
    return IniRules::IsIniSpace(c);
  }

  // Where the comment of a line begins, else npos.
  size_t CommentStart(const std::string& line)
  {
    return IniRules::IniCommentStart(line);
  }

  // The sections a section line selects, as the reader names them: "Global" is the root
  // (the empty name too), others are taken stripped, and a name the reader refuses selects
  // nothing.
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
      else if (name != "Global" && !Util::Config::IniSectionNameFault(name).empty())
        continue;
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

  // The path of the node a setting of the section names.
  std::string PathOf(const std::string& section, const std::string& name)
  {
    return section == "Global" ? name : section + "/" + name;
  }

  // One line of the file as the reader sees it.
  struct LineRole
  {
    bool section = false;
    bool setting = false;  // a setting the reader stores (its name is one a file can hold)
    std::string name;     // a setting's name
    std::string value;    // a setting's value as the reader stores it
    // The sections in force on this line (after it, for a section line), shared by the lines
    // of one block.
    std::shared_ptr<const Selection> selection;
  };

  std::shared_ptr<const Selection> GlobalSelection()
  {
    static const auto global = std::make_shared<const Selection>(Selection{ "Global" });
    return global;
  }

  // The role of a line under the sections in force before it; a section line puts its own
  // sections in force.
  LineRole RoleOf(const std::string& line, std::shared_ptr<const Selection>& current)
  {
    LineRole role;
    const size_t comment = CommentStart(line);
    const std::string content = Util::StripSpaces(comment == std::string::npos ? line : line.substr(0, comment));
    if (content.size() >= 2 && content.front() == '[' && content.back() == ']')
    {
      current = std::make_shared<const Selection>(SelectionOf(content.substr(1, content.size() - 2)));
      role.section = true;
    }
    else if (!content.empty())
    {
      const size_t equals = content.find('=');
      if (equals != std::string::npos)
      {
        role.name = Util::StripSpaces(content.substr(0, equals));
        // The reader takes a name as a path, which ends at a NUL byte: the line of a
        // damaged name counts for the setting the reader stores it under.
        role.name = role.name.substr(0, role.name.find('\0'));
        role.setting = Util::Config::IniSettingNameFault(role.name).empty();
        role.value = IniRules::ReadIniValue(std::string_view(content).substr(equals + 1)).value;
      }
    }
    role.selection = current;
    return role;
  }

  // The file's lines and their roles, kept in step as settings change: a change looks at
  // the line it makes, not at the whole file again.
  struct IniLines
  {
    std::vector<std::string> lines;
    std::vector<LineRole> roles;

    explicit IniLines(std::vector<std::string> text)
      : lines(std::move(text))
    {
      roles.reserve(lines.size());
      auto current = GlobalSelection();
      for (const std::string& line : lines)
        roles.push_back(RoleOf(line, current));
    }

    // A setting line or an empty one anywhere, a section line only at the end: no line
    // after it changes its sections.
    void Insert(size_t at, std::string line)
    {
      auto current = at == 0 ? GlobalSelection() : roles[at - 1].selection;
      roles.insert(roles.begin() + static_cast<std::ptrdiff_t>(at), RoleOf(line, current));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }

    void Append(std::string line) { Insert(lines.size(), std::move(line)); }

    // A setting line by another setting line of the same block.
    void Replace(size_t at, std::string line)
    {
      auto current = roles[at].selection;
      roles[at] = RoleOf(line, current);
      lines[at] = std::move(line);
    }
  };

  // The line with a new value between its '=' and its comment; the spacing around the
  // value, its quotes when it had them, and the comment stay. A value that would open quotes
  // over the comment (an odd count of '"') leaves the comment to a line of its own, given
  // back in movedComment, to go above it.
  std::string ReplaceValue(const std::string& line, const std::string& value, std::string& movedComment)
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
    movedComment.clear();
    if (comment != std::string::npos)
    {
      if (const std::optional<std::string> text = Util::Config::IniValueText(value, wasQuoted, true))
      {
        std::string gap = line.substr(last, comment - last);
        if (gap.empty())
          gap = " ";
        return before + *text + gap + line.substr(comment);
      }
      size_t indent = 0;
      while (indent < line.size() && IsBlank(line[indent]))
        indent++;
      movedComment = line.substr(0, indent) + line.substr(comment);
    }
    return before + Util::Config::IniValueText(value, wasQuoted).value_or(old);
  }

  std::string SectionLine(const std::string& section)
  {
    return "[ " + section + " ]";
  }

  // True when the line stores the node at the path (in one of its sections).
  bool SetsPath(const LineRole& role, const std::string& path)
  {
    if (!role.setting)
      return false;
    for (const std::string& section : *role.selection)
    {
      if (section == "Global" ? path == role.name
                              : path.size() == section.size() + 1 + role.name.size() &&
                                  path.compare(0, section.size(), section) == 0 && path[section.size()] == '/' &&
                                  path.compare(section.size() + 1, std::string::npos, role.name) == 0)
        return true;
    }
    return false;
  }

  // A section that holds nothing is in the file once a section line names it; else it gets
  // a line at the end.
  void EnsureSection(IniLines& file, const std::string& section)
  {
    if (section == "Global")
      return;
    for (const LineRole& role : file.roles)
    {
      if (role.section && Selects(*role.selection, section))
        return;
    }
    if (!file.lines.empty() && !Util::StripSpaces(file.lines.back()).empty())
      file.Append("");
    file.Append(SectionLine(section));
  }

  // Nothing is written for a setting no line can hold: it goes into leftOut, when given.
  void EditOne(IniLines& file, const Util::Config::IniSetting& setting, std::vector<std::string>* leftOut)
  {
    const std::vector<LineRole>& roles = file.roles;
    const std::string& section = setting.section;
    const std::string& name = setting.name;
    // A name the reader would refuse, or take for another one, is not written at all.
    if (const std::string fault = section == "Global" ? std::string() : Util::Config::IniSectionNameFault(section);
        !fault.empty())
    {
      LogError("Section '%s' cannot be written to a settings file: %s. Its settings are left out.", section.c_str(),
               fault.c_str());
      if (leftOut)
        leftOut->push_back(name.empty() ? section : PathOf(section, name));
      return;
    }
    if (name.empty())
      return EnsureSection(file, section);
    if (const std::string fault = Util::Config::IniSettingNameFault(name); !fault.empty())
    {
      LogError("Setting '%s' cannot be written to a settings file: %s. It is left out.",
               PathOf(section, name).c_str(), fault.c_str());
      if (leftOut)
        leftOut->push_back(PathOf(section, name));
      return;
    }
    // A value no line gives back would be read as another one.
    const std::string path = PathOf(section, name);
    if (const std::string fault = Util::Config::IniValueFault(setting.value); !fault.empty())
    {
      LogError("Setting '%s' cannot be written to a settings file: %s. It is left out.", path.c_str(), fault.c_str());
      if (leftOut)
        leftOut->push_back(path);
      return;
    }
    // The reader's last word on the node: a line of the section, or one that reaches the
    // node by a longer name from the root ("scud/PostCRT" under [ Global ]).
    size_t last = std::string::npos;
    for (size_t i = 0; i < roles.size(); i++)
    {
      if (SetsPath(roles[i], path))
        last = i;
    }
    if (last != std::string::npos && roles[last].value == setting.value)
      return;
    std::string added = name + " = " + *Util::Config::IniValueText(setting.value);
    // A line of one section stores only this node: it takes the new value where it stands.
    if (last != std::string::npos && roles[last].selection->size() == 1)
    {
      std::string movedComment;
      file.Replace(last, ReplaceValue(file.lines[last], setting.value, movedComment));
      if (!movedComment.empty())
        file.Insert(last, std::move(movedComment));
      return;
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
        if (!SelectsOnly(*roles[i].selection, section))
          continue;
        if (roles[i].setting || (roles[i].section && after == std::string::npos))
          after = i;
      }
      if (after != std::string::npos)
      {
        file.Insert(after + 1, std::move(added));
        return;
      }
    }
    // The section's last word stands in a shared block, or it has no block of its own: a
    // block of its own at the end says the new word last.
    const bool sectionAtEnd = roles.empty() ? section == "Global" : SelectsOnly(*roles.back().selection, section);
    if (!sectionAtEnd)
    {
      if (!file.lines.empty() && !Util::StripSpaces(file.lines.back()).empty())
        file.Append("");
      file.Append(SectionLine(section));
      file.Append("");
    }
    file.Append(std::move(added));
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

  // Every setting below the node, named by its path from the section's node.
  void AddSectionSettings(const std::string& section, const Util::Config::Node& node, const std::string& prefix,
                          std::vector<Util::Config::IniSetting>& settings, std::vector<std::string>* leftOut)
  {
    for (const Util::Config::Node& child : node)
    {
      const std::string name = prefix + child.Key();
      if (const std::string fault = Util::Config::IniKeyFault(child.Key()); !fault.empty())
      {
        LogError("Setting '%s/%s' cannot be written to a settings file: %s. It is left out.", section.c_str(),
                 name.c_str(), fault.c_str());
        if (leftOut)
          leftOut->push_back(section + "/" + name);
        continue;
      }
      if (child.HasValue())
      {
        std::string value = child.GetValue()->ConvertTo<std::string>();
        // A name that begins with "Global/" would reach the root from a shared section line.
        std::string fault = Util::Config::IniSettingNameFault(name);
        if (fault.empty())
          fault = Util::Config::IniValueFault(value);
        if (!fault.empty())
        {
          LogError("Setting '%s/%s' cannot be written to a settings file: %s. It is left out.", section.c_str(),
                   name.c_str(), fault.c_str());
          if (leftOut)
            leftOut->push_back(section + "/" + name);
        }
        else
          settings.emplace_back(section, name, std::move(value));
      }
      AddSectionSettings(section, child, name + "/", settings, leftOut);
    }
  }

  // A file's lines as the reader sees them (without a byte-order mark, which stays the first
  // thing in the file, ahead of any header), and what joining them again needs.
  struct IniText
  {
    bool marked = false;
    bool crlf = false;
    bool endsWithBreak = false;
    std::vector<std::string> lines;
  };

  IniText SplitIniText(const std::string& file)
  {
    IniText result;
    result.marked = file.compare(0, kIniByteOrderMark.size(), kIniByteOrderMark) == 0;
    const std::string text = result.marked ? file.substr(kIniByteOrderMark.size()) : file;
    result.crlf = text.find("\r\n") != std::string::npos;
    result.endsWithBreak = !text.empty() && text.back() == '\n';
    size_t start = 0;
    while (start < text.size())
    {
      size_t end = text.find('\n', start);
      if (end == std::string::npos)
        end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      result.lines.push_back(std::move(line));
      start = end + 1;
    }
    return result;
  }

  // Line ends follow the file's own; the last line keeps the file's own ending unless lines
  // were added after it (extended), which always end.
  std::string JoinIniText(const IniText& text, bool extended)
  {
    const char* const lineEnd = text.crlf ? "\r\n" : "\n";
    std::string result = text.marked ? std::string(kIniByteOrderMark) : std::string();
    for (size_t i = 0; i < text.lines.size(); i++)
    {
      result += text.lines[i];
      if (i + 1 < text.lines.size() || text.endsWithBreak || extended)
        result += lineEnd;
    }
    return result;
  }

  // Read and written while the caller holds the file's lock, so that the file read is the
  // one replaced.
  Util::Config::IniSaveResult EditLockedIniFile(const std::string& path,
                                                const std::vector<Util::Config::IniSetting>& settings,
                                                const std::string& headerLines,
                                                std::vector<std::string>* leftOut = nullptr,
                                                std::string_view said = kIniSavedWords)
  {
    std::string text;
    if (const int code = Util::Config::ReadIniText(path, text); code != 0)
    {
      Util::Config::IniSaveResult result;
      result.file = Util::Config::IniRealFile(path);
      result.reason = std::strerror(code);
      LogError("Unable to open '%s': %s. Configuration will not be saved.", result.file.c_str(),
               result.reason.c_str());
      return result;
    }
    return Util::Config::WriteIniText(path, Util::Config::EditIniText(text, settings, headerLines, leftOut), &text,
                                      said);
  }
}

namespace Util
{
  namespace Config
  {
    std::string EditIniText(const std::string& file, const std::vector<IniSetting>& settings,
                            const std::string& headerLines, std::vector<std::string>* leftOut)
    {
      IniText text = SplitIniText(file);
      const size_t originalCount = text.lines.size();
      IniLines edited(text.lines);
      for (const IniSetting& setting : settings)
        EditOne(edited, setting, leftOut);
      // A save that changes no setting leaves the file as it is, header and time included:
      // saving the same settings twice gives the same bytes.
      if (edited.lines == text.lines)
        return file;
      text.lines = std::move(edited.lines);
      const bool extended = text.lines.size() > originalCount;
      UpdateHeader(text.lines, headerLines);
      return JoinIniText(text, extended);
    }

    IniSaveResult EditIniFile(const std::string& path, const std::vector<IniSetting>& settings,
                              const std::string& headerLines, const IniLockWait& wait)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      std::vector<std::string> leftOut;
      IniSaveResult result = EditLockedIniFile(path, settings, headerLines, &leftOut);
      return WithLeftOut(std::move(result), std::move(leftOut));
    }

    IniSaveResult EditIniFileWith(const std::string& path, const IniChangesUnderLock& changes,
                                  const std::string& headerLines, const IniLockWait& wait, std::string_view said)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      const std::vector<IniSetting> settings = changes();
      if (settings.empty())
        return IniSavedAsItIs(path);
      std::vector<std::string> leftOut;
      IniSaveResult result = EditLockedIniFile(path, settings, headerLines, &leftOut, said);
      return WithLeftOut(std::move(result), std::move(leftOut));
    }

    std::vector<IniSetting> IniSettingsOf(const Node& root, std::vector<std::string>* leftOut)
    {
      std::vector<IniSetting> settings;
      for (const Node& child : root)
      {
        if (!child.HasValue())
          continue;
        std::string value = child.GetValue()->ConvertTo<std::string>();
        std::string fault = IniKeyFault(child.Key());
        if (fault.empty())
          fault = IniValueFault(value);
        if (!fault.empty())
        {
          LogError("Setting '%s' cannot be written to a settings file: %s. It is left out.", child.Key().c_str(),
                   fault.c_str());
          if (leftOut)
            leftOut->push_back(child.Key());
          continue;
        }
        settings.emplace_back("Global", child.Key(), std::move(value));
      }
      for (const Node& child : root)
      {
        if (!child.HasChildren() && !child.IsSection())
          continue;
        const std::string& section = child.Key();
        if (const std::string fault = IniSectionNameFault(section); !fault.empty())
        {
          LogError("Section '%s' cannot be written to a settings file: %s. Its settings are left out.", section.c_str(),
                   fault.c_str());
          if (leftOut)
            leftOut->push_back(section);
          continue;
        }
        const size_t first = settings.size();
        AddSectionSettings(section, child, "", settings, leftOut);
        if (settings.size() == first)
          settings.emplace_back(section, "", "");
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
      std::vector<std::string> leftOut;
      IniSaveResult result =
        std::filesystem::exists(path, error)
          ? EditLockedIniFile(path, IniSettingsOf(root, &leftOut), ComposeIniHeaderLines(reason))
          : WriteIniText(path, ComposeIniText(root, ComposeIniHeader(reason), &leftOut));
      return WithLeftOut(std::move(result), std::move(leftOut));
    }

    IniSaveResult ReplaceIniFile(const std::string& path, const Node& root, const std::string& reason,
                                 const IniLockWait& wait)
    {
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      const std::string headerLines = ComposeIniHeaderLines(reason);
      std::vector<std::string> leftOut;
      const std::string text = ComposeIniText(root, ComposeIniPreamble(headerLines), &leftOut);
      // A file that holds this very tree already differs at most in its header's reason and
      // time: it is left as it is, as a save that changes nothing leaves the player's file.
      std::error_code error;
      std::string current;
      if (std::filesystem::is_regular_file(path, error) && ReadIniText(path, current) == 0)
      {
        IniText old = SplitIniText(current);
        UpdateHeader(old.lines, headerLines);
        if (JoinIniText(old, false) == text)
          return WithLeftOut(WriteIniText(path, current, &current), std::move(leftOut));
        return WithLeftOut(WriteIniText(path, text, &current), std::move(leftOut));
      }
      return WithLeftOut(WriteIniText(path, text), std::move(leftOut));
    }
  }
}
