#include "IniConfig.h"

#include "FileIo.h"
#include "FixedText.h"
#include "HostError.h"
#include "IniRules/IniFolderLock.h"
#include "IniRules/IniValues.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace KestrelHostCore::IniConfig
{
  namespace
  {
    char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool EqualsNoCase(std::string_view a, std::string_view b)
    {
      if (a.size() != b.size())
        return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
          return false;
      return true;
    }

    // The program's white space, stripped as its reader strips it.
    std::string_view Trim(std::string_view text) { return IniRules::StripIniSpaces(text); }

    bool IsBlank(std::string_view text) { return Trim(text).empty(); }

    // Optional white space, an optional sign, decimal digits, optional white space;
    // the value must fit 32 signed bits.
    std::optional<int32_t> ParseInteger(std::string_view text)
    {
      text = Trim(text);
      bool negative = false;
      if (!text.empty() && (text.front() == '+' || text.front() == '-'))
      {
        negative = text.front() == '-';
        text.remove_prefix(1);
      }
      if (text.empty())
        return std::nullopt;
      int64_t value = 0;
      for (char c : text)
      {
        if (c < '0' || c > '9')
          return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
          return std::nullopt;
      }
      if (negative)
        value = -value;
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return static_cast<int32_t>(value);
    }

    // What a trimmed line means to the reader.
    enum class LineKind
    {
      Ignored,
      Section,
      Assignment
    };

    struct LineMeaning
    {
      LineKind Kind = LineKind::Ignored;
      bool Global = false;       // for a section header
      std::string_view Key;      // for an assignment
      std::string Value;
      bool DoubleQuoted = false; // the value stood between double quotes
    };

    bool Wrapped(std::string_view text, char quote) { return text.size() >= 2 && text.front() == quote && text.back() == quote; }

    LineMeaning Interpret(std::string_view raw)
    {
      LineMeaning meaning;
      // A comment begins at a ';' outside double quotes, as the program reads it: a line the
      // program's writers keep a comment on is read as they wrote it.
      const std::string_view line = Trim(raw.substr(0, IniRules::IniCommentStart(raw)));
      if (line.empty() || line.front() == '#')
        return meaning;
      if (line.front() == '[')
      {
        const size_t close = line.find(']');
        if (close == std::string_view::npos || close == 1)
          return meaning;
        meaning.Kind = LineKind::Section;
        meaning.Global = EqualsNoCase(Trim(line.substr(1, close - 1)), "global");
        return meaning;
      }
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos || equals == 0)
        return meaning;
      meaning.Key = Trim(line.substr(0, equals));
      // The value by the one rule of the program's reader and every writer.
      meaning.Value = IniRules::ReadIniValue(line.substr(equals + 1)).value;
      meaning.DoubleQuoted = Wrapped(Trim(line.substr(equals + 1)), '"');
      if (!meaning.Key.empty())
        meaning.Kind = LineKind::Assignment;
      return meaning;
    }

    // A line ends at a line feed, as the program's reader takes it, and a carriage return
    // before it belongs to the line end: a value may hold any other control or separator,
    // which the program writes as it is. Returns the break's length.
    size_t BreakAt(std::string_view text, size_t i)
    {
      if (text[i] == '\n')
        return 1;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        return 2;
      return 0;
    }

    std::string ReadWhole(const std::string& path)
    {
      CFile file = CFile::OpenRead(path);
      std::string text;
      char chunk[16 * 1024];
      for (;;)
      {
        const size_t got = file.ReadSome(chunk, sizeof(chunk));
        if (got == 0)
          break;
        text.append(chunk, got);
      }
      return text;
    }

    std::string_view SkipBom(std::string_view text)
    {
      if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
          static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
      return text;
    }

    const char* const kOwnedKeys[] = {"XResolution", "YResolution",    "MSAA",        "VSync",      "VRREnabled",          "PostCRT",
                                      "CrtShaderName", "MousePollingHz", "MouseFilter", "RecenterKey", "SteamDeckBackButtons"};
    constexpr size_t kOwnedCount = sizeof(kOwnedKeys) / sizeof(kOwnedKeys[0]);

    // The text the record's setting is written as; nothing for a shader name no line can hold.
    std::optional<std::string> OwnedValue(const HostCoreConfig& config, size_t index, bool quoted, bool beforeComment = false)
    {
      auto flag = [](int32_t value) { return std::string(value != 0 ? "1" : "0"); };
      switch (index)
      {
      case 0: return std::to_string(config.XResolution);
      case 1: return std::to_string(config.YResolution);
      case 2: return std::to_string(config.MSAA);
      case 3: return flag(config.VSync);
      case 4: return flag(config.VRREnabled);
      case 5: return flag(config.PostCRT);
      case 6: return IniRules::IniValueText(FixedText::Read(config.CrtShaderName, sizeof(config.CrtShaderName)), quoted, beforeComment);
      case 7: return std::to_string(config.MousePollingHz);
      case 8: return flag(config.MouseFilter);
      case 9: return std::to_string(config.RecenterKey);
      default: return flag(config.SteamDeckBackButtons);
      }
    }

    std::optional<std::string> OwnedLine(const HostCoreConfig& config, size_t index)
    {
      if (const std::optional<std::string> value = OwnedValue(config, index, false))
        return std::string(kOwnedKeys[index]) + " = " + *value;
      return std::nullopt;
    }

    // The record's setting as text, to tell whether two records agree on it.
    std::string FieldText(const HostCoreConfig& config, size_t index)
    {
      if (index == 6)
        return FixedText::Read(config.CrtShaderName, sizeof(config.CrtShaderName));
      return *OwnedValue(config, index, false);
    }

    std::optional<size_t> OwnedIndex(std::string_view key)
    {
      for (size_t i = 0; i < kOwnedCount; ++i)
        if (EqualsNoCase(key, kOwnedKeys[i]))
          return i;
      return std::nullopt;
    }

    // The record of the settings file whose global part the map holds.
    HostCoreConfig FromMap(const KeyMap& map)
    {
      HostCoreConfig config {};
      config.StructSize = kConfigStructSize;
      config.Version = kConfigVersion;
      config.XResolution = GetInt(map, "XResolution", 496);
      config.YResolution = GetInt(map, "YResolution", 384);
      config.MSAA = GetInt(map, "MSAA", 1);
      config.VSync = GetBool(map, "VSync", true) ? 1 : 0;
      const auto exclusive = map.find("ExclusiveRefreshRate");
      const std::optional<int32_t> refresh = exclusive == map.end() ? std::nullopt : ParseInteger(exclusive->second);
      config.VRREnabled = GetBool(map, "VRREnabled", refresh && *refresh > 0) ? 1 : 0;
      config.PostCRT = GetBool(map, "PostCRT", false) ? 1 : 0;
      config.MousePollingHz = GetInt(map, "MousePollingHz", 1000);
      config.MouseFilter = GetBool(map, "MouseFilter", true) ? 1 : 0;
      config.RecenterKey = GetInt(map, "RecenterKey", 0);
      config.SteamDeckBackButtons = GetBool(map, "SteamDeckBackButtons", false) ? 1 : 0;

      std::string shader = "crt.cfg";
      if (const auto older = map.find("PostShader"); older != map.end() && !IsBlank(older->second))
        shader = older->second;
      if (const auto current = map.find("CrtShaderName"); current != map.end() && !IsBlank(current->second))
        shader = current->second;
      FixedText::Write(config.CrtShaderName, sizeof(config.CrtShaderName), shader);
      return config;
    }

    // Whether Load gives the same setting from a line of the key with this value (read
    // as the last one) as from the line Save would write: then the line stays as it is,
    // in the player's own form, with whatever follows the value.
    bool ReadsAlike(const KeyMap& map, size_t index, std::string_view value, std::string_view written)
    {
      KeyMap line = map;
      KeyMap saved = map;
      line[kOwnedKeys[index]] = std::string(value);
      saved[kOwnedKeys[index]] = IniRules::ReadIniValue(written).value;
      return FieldText(FromMap(line), index) == FieldText(FromMap(saved), index);
    }

    // A key's line with its new value. A comment after the old value stays after the new one;
    // when the value would open quotes over it (closed: nothing), it goes on a line of its
    // own above.
    std::string ChangedLine(std::string_view line, const char* key, const std::string& value,
                            const std::optional<std::string>& closed, const std::string& newline)
    {
      const size_t comment = IniRules::IniCommentStart(line);
      if (comment == std::string_view::npos)
        return std::string(key) + " = " + value;
      size_t gap = comment;
      while (gap > 0 && IniRules::IsIniSpace(line[gap - 1]))
        --gap;
      std::string tail(line.substr(gap));
      if (gap == comment)
        tail.insert(0, " ");
      if (closed)
        return std::string(key) + " = " + *closed + tail;
      return std::string(line.substr(comment)) + newline + key + " = " + value;
    }

    std::string MergeInto(std::string_view original, const HostCoreConfig& config)
    {
      std::string_view body = original;
      std::string result;
      if (body.size() != SkipBom(body).size())
      {
        result.append(body.substr(0, 3));
        body = SkipBom(body);
      }
      const std::vector<Line> lines = SplitLines(body);
      const KeyMap map = ParseGlobal(body);
      std::string newline = "\r\n";
      if (!lines.empty() && !lines.front().Break.empty())
        newline = std::string(lines.front().Break);

      bool seen[kOwnedCount] = {};
      bool global = true;
      for (const Line& line : lines)
      {
        const LineMeaning meaning = Interpret(line.Text);
        if (meaning.Kind == LineKind::Section)
          global = meaning.Global;
        else if (meaning.Kind == LineKind::Assignment && global)
          if (const auto index = OwnedIndex(meaning.Key))
            seen[*index] = true;
      }

      std::string missing;
      for (size_t i = 0; i < kOwnedCount; ++i)
        if (const std::optional<std::string> line = OwnedLine(config, i); line && !seen[i])
          missing += *line + newline;

      // Missing keys go at the end of the first [Global] section, after its last
      // non-blank line; without one, a new [Global] section is added at the end.
      std::optional<size_t> insertAfter;
      bool inFirstGlobal = false;
      bool firstGlobalDone = false;
      for (size_t i = 0; i < lines.size(); ++i)
      {
        const LineMeaning meaning = Interpret(lines[i].Text);
        if (meaning.Kind == LineKind::Section)
        {
          if (inFirstGlobal)
          {
            inFirstGlobal = false;
            firstGlobalDone = true;
          }
          else if (meaning.Global && !firstGlobalDone)
          {
            inFirstGlobal = true;
            insertAfter = i;
          }
          continue;
        }
        if (inFirstGlobal && !IsBlank(lines[i].Text))
          insertAfter = i;
      }

      global = true;
      for (size_t i = 0; i < lines.size(); ++i)
      {
        const Line& line = lines[i];
        const LineMeaning meaning = Interpret(line.Text);
        if (meaning.Kind == LineKind::Section)
          global = meaning.Global;
        std::optional<size_t> owned;
        if (meaning.Kind == LineKind::Assignment && global)
          owned = OwnedIndex(meaning.Key);
        const std::optional<std::string> value = owned ? OwnedValue(config, *owned, meaning.DoubleQuoted) : std::nullopt;
        if (value && !ReadsAlike(map, *owned, meaning.Value, *value))
          result += ChangedLine(line.Text, kOwnedKeys[*owned], *value,
                                OwnedValue(config, *owned, meaning.DoubleQuoted, true), newline);
        else
          result.append(line.Text);
        if (insertAfter && *insertAfter == i && !missing.empty())
        {
          result += line.Break.empty() ? newline : std::string(line.Break);
          result += missing;
          missing.clear();
          continue;
        }
        result.append(line.Break);
      }
      if (!missing.empty())
      {
        if (!result.empty() && lines.back().Break.empty())
          result += newline;
        result += "[Global]" + newline + missing;
      }
      return result;
    }
  }

  bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
  {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
    {
      const char x = Lower(a[i]);
      const char y = Lower(b[i]);
      if (x != y)
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
  }

  std::vector<Line> SplitLines(std::string_view text)
  {
    std::vector<Line> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size())
    {
      const size_t length = BreakAt(text, i);
      if (length == 0)
      {
        ++i;
        continue;
      }
      lines.push_back({text.substr(start, i - start), text.substr(i, length)});
      i += length;
      start = i;
    }
    if (start < text.size())
      lines.push_back({text.substr(start), std::string_view()});
    return lines;
  }

  KeyMap ParseGlobal(std::string_view text)
  {
    KeyMap map;
    bool global = true;
    for (const Line& line : SplitLines(text))
    {
      const LineMeaning meaning = Interpret(line.Text);
      if (meaning.Kind == LineKind::Section)
        global = meaning.Global;
      else if (meaning.Kind == LineKind::Assignment && global)
        map[std::string(meaning.Key)] = std::string(meaning.Value);
    }
    return map;
  }

  bool GetBool(const KeyMap& map, const std::string& key, bool fallback)
  {
    const auto found = map.find(key);
    if (found == map.end())
      return fallback;
    const std::string_view value = Trim(found->second);
    if (EqualsNoCase(value, "true") || EqualsNoCase(value, "yes") || EqualsNoCase(value, "on"))
      return true;
    if (EqualsNoCase(value, "false") || EqualsNoCase(value, "no") || EqualsNoCase(value, "off"))
      return false;
    if (const auto number = ParseInteger(value))
      return *number != 0;
    return fallback;
  }

  int32_t GetInt(const KeyMap& map, const std::string& key, int32_t fallback)
  {
    const auto found = map.find(key);
    if (found == map.end())
      return fallback;
    return ParseInteger(found->second).value_or(fallback);
  }

  HostCoreConfig Load(const std::string& path)
  {
    const std::string text = ReadWhole(path);
    return FromMap(ParseGlobal(SkipBom(text)));
  }

  std::string ComposeNewFile(const HostCoreConfig& config)
  {
    std::string text = ";;\r\n;; Kestrel configuration\r\n;; Pure Vulkan / SDL3 settings managed by KestrelHostCore.\r\n;;\r\n[Global]\r\n\r\n";
    for (size_t i = 0; i < kOwnedCount; ++i)
      if (const std::optional<std::string> line = OwnedLine(config, i))
        text += *line + "\r\n";
    return text;
  }

  void Save(const std::string& path, const HostCoreConfig& config)
  {
    if (path.empty())
      Fail("The settings file path is empty.");
    // The program's writers hold the same lock from reading the file to replacing it.
    const IniRules::CIniFolderLock lock(path, IniRules::kIniLockLimit);
    if (!lock.MayWrite())
      Fail("Another copy of Kestrel is using the settings file '" + path + "'. The settings were not saved.");

    std::string text;
    std::string original;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
    {
      original = ReadWhole(path);
      // An empty file holds nothing to keep.
      text = IsBlank(SkipBom(original)) ? ComposeNewFile(config) : MergeInto(original, config);
    }
    else if (errno == ENOENT)
      text = ComposeNewFile(config);
    else
      Fail("Cannot open '" + path + "': " + ErrnoText(errno) + ".");

    // A save that changes nothing leaves the file itself in place, with its hard links.
    if (text == original)
      return;
    CReplacingFile output(path);
    output.File().Write(text.data(), text.size());
    output.Commit();
  }
}
